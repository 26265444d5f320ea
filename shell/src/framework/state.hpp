/*
 * Keeps shared values keyed by their static type, with one mutex guarding the map but not the use
 * of the values handed out.
 */
#pragma once
// Managed state: one value per type, owned by the application for its lifetime.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace orv::fw {

class state_registry {
public:
    template <typename T>
    T& manage(std::shared_ptr<T> value) {
        std::scoped_lock lock(mutex_);
        // A second value of the same type replaces the first, and references to the old one dangle
        // unless another owner keeps it alive. The value must not be null, since it is
        // dereferenced below.
        auto [it, _] = items_.insert_or_assign(std::type_index(typeid(T)), std::shared_ptr<void>(value));
        return *static_cast<T*>(it->second.get());
    }
    template <typename T>
    T* try_get() const {
        std::scoped_lock lock(mutex_);
        auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    void clear() {
        std::scoped_lock lock(mutex_);
        items_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace orv::fw
