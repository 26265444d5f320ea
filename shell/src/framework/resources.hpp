/*
 * Pairs a polymorphic base with a table that shares ownership of its objects; a typed lookup
 * copies the pointer under the lock and casts it afterwards.
 */
#pragma once
// Objects the page holds by id (open files, ...), closed by
// "plugin:resources|close" or at exit. Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "error.hpp"

namespace orv::fw {

class resource {
public:
    virtual ~resource() = default;  // closing = destroying
};

class resource_table {
public:
    std::uint32_t add(std::shared_ptr<resource> r);
    template <typename T>
    result<std::shared_ptr<T>> get(std::uint32_t id) const {
        auto r = find(id);
        if (!r) return fail("resource id " + std::to_string(id) + " is invalid");
        // Relies on resource being polymorphic: the cast gives null for an object of another type,
        // which becomes an error.
        auto typed = std::dynamic_pointer_cast<T>(r);
        if (!typed) return fail("resource id " + std::to_string(id) + " has another type");
        return typed;
    }
    result<void> close(std::uint32_t id);
    void clear();

private:
    std::shared_ptr<resource> find(std::uint32_t id) const;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<resource>> items_;
    // Counts up and does not go back on close, so a closed id fails the lookup until the counter
    // wraps.
    std::uint32_t next_ = 1;
};

}  // namespace orv::fw
