/*
 * Keeps native and page listeners in two maps behind one mutex and hands out matches as copies, so
 * no handler is called while the mutex is held; both kinds draw ids from one counter, so an id
 * names at most one listener.
 */
#include "event_hub.hpp"

namespace orv::fw {

std::uint32_t event_hub::listen(std::string event, native_handler handler) {
    std::scoped_lock lock(mutex_);
    const auto id = next_++;
    natives_.emplace(id, native_listener{std::move(event), std::move(handler)});
    return id;
}

// Erasing an id that is not there does nothing. A handler already copied out by `of` can still run
// after this returns.
void event_hub::unlisten(std::uint32_t id) {
    std::scoped_lock lock(mutex_);
    natives_.erase(id);
}

std::uint32_t event_hub::listen_page(std::string event, page_callback target) {
    std::scoped_lock lock(mutex_);
    const auto id = next_++;
    pages_.emplace(id, page_listener{std::move(event), std::move(target)});
    return id;
}

void event_hub::unlisten_page(std::uint32_t id) {
    std::scoped_lock lock(mutex_);
    pages_.erase(id);
}

void event_hub::drop_page(std::string_view webview) {
    std::scoped_lock lock(mutex_);
    std::erase_if(pages_, [&](const auto& entry) { return entry.second.target.webview == webview; });
}

event_hub::listeners event_hub::of(std::string_view event) const {
    listeners out;
    std::scoped_lock lock(mutex_);
    for (const auto& [id, l] : natives_)
        if (l.event == event) out.natives.push_back(l.handler);
    for (const auto& [id, l] : pages_)
        if (l.event == event) out.pages.emplace_back(id, l.target);
    return out;
}

}  // namespace orv::fw
