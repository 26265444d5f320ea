#pragma once
// Who listens to which event: native listeners (plugins, tests) and page
// listeners, each of which belongs to one document of one web view. Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "json.hpp"

namespace orv::fw {

class event_hub {
public:
    using native_handler = std::function<void(const json&)>;

    std::uint32_t listen(std::string event, native_handler handler);
    void unlisten(std::uint32_t id);
    std::uint32_t listen_page(std::string event, page_callback target);
    void unlisten_page(std::uint32_t id);
    // A new document replaced the page of `webview`: its listeners went with the old one.
    void drop_page(std::string_view webview);

    struct listeners {
        std::vector<native_handler> natives;
        std::vector<std::pair<std::uint32_t, page_callback>> pages;  // listener id, target
    };
    // A copy, so handlers run without the lock.
    listeners of(std::string_view event) const;

private:
    struct native_listener {
        std::string event;
        native_handler handler;
    };
    struct page_listener {
        std::string event;
        page_callback target;
    };
    mutable std::mutex mutex_;
    std::map<std::uint32_t, native_listener> natives_;
    std::map<std::uint32_t, page_listener> pages_;
    std::uint32_t next_ = 1;
};

}  // namespace orv::fw
