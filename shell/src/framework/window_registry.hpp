#pragma once
// The application's windows by label. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "window.hpp"

namespace orv::fw {

class window_registry {
public:
    void add(std::shared_ptr<window> w) { windows_.insert_or_assign(w->label(), std::move(w)); }
    std::shared_ptr<window> get(std::string_view label) const {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second;
    }
    // Removes a destroyed window; true when it was the last one.
    bool remove(std::string_view label) {
        if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
        return windows_.empty();
    }

private:
    std::map<std::string, std::shared_ptr<window>, std::less<>> windows_;
};

}  // namespace orv::fw
