/*
 * Keeps shared objects under numeric ids behind one mutex, and drops the table's references to
 * removed ones after that mutex is released.
 */
#include "resources.hpp"

namespace orv::fw {

std::uint32_t resource_table::add(std::shared_ptr<resource> r) {
    std::scoped_lock lock(mutex_);
    const auto id = next_++;
    items_.emplace(id, std::move(r));
    return id;
}

std::shared_ptr<resource> resource_table::find(std::uint32_t id) const {
    std::scoped_lock lock(mutex_);
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

result<void> resource_table::close(std::uint32_t id) {
    std::shared_ptr<resource> closing;  // destroyed outside the lock
    {
        std::scoped_lock lock(mutex_);
        auto it = items_.find(id);
        if (it == items_.end()) return fail("resource id " + std::to_string(id) + " is invalid");
        // Gives up the table's own reference only: a caller still holding the pointer it got from
        // get keeps the object alive.
        closing = std::move(it->second);
        items_.erase(it);
    }
    return {};
}

void resource_table::clear() {
    // Swapped out whole, so a destructor that calls back into the table does not deadlock.
    std::unordered_map<std::uint32_t, std::shared_ptr<resource>> closing;
    {
        std::scoped_lock lock(mutex_);
        closing.swap(items_);
    }
}

}  // namespace orv::fw
