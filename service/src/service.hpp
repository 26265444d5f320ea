// The process-wide pieces every session reaches: configuration, state, fault switches
// and the hub. One I/O thread runs everything, so none of it needs a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "api.hpp"
#include "store.hpp"

namespace svc {

class hub;

// Switches the control API turns on to provoke the client's failure paths. A switch is
// a member here and a row in control.cpp's switch tables.
struct faults {
    bool unauthorized_once = false;
    bool refuse_refresh = false;
    bool drop_pongs = false;
    bool close_after_open = false;
    std::int64_t delay_ms = 0;
    std::int64_t history_delay_ms = 0; // added to the answers of message listings
    std::int64_t drop_frames = 0;
    std::int64_t fail_chunk = 0;
    bool translation = false;         // translation and transcription switched on
    std::int64_t translate_fail = 0;  // 422 or 503: every translate and transcribe request fails so

    json to_json() const;
    // Sets the switches present in `j`; an error text names the first mistyped one.
    std::string apply(const json& j);
};

struct service {
    // Connections beyond this are closed as soon as they are accepted.
    static constexpr std::size_t max_connections = 512;
    // Connections from one address: a few addresses leave most of them for everyone else.
    static constexpr std::size_t max_connections_per_address = 64;
    // Team sockets of one user, over all teams and devices: a person has a few devices.
    static constexpr std::size_t max_sockets_per_user = 16;
    // Upload bodies (files, chunks) read at the same time; more wait for a 503.
    static constexpr std::size_t max_large_bodies = 16;
    // Upload bodies one user sends at the same time, while more than `large_bodies_reserve`
    // slots are free; past that, one each.
    static constexpr std::size_t max_large_bodies_per_user = 4;
    static constexpr std::size_t large_bodies_reserve = 8;

    config cfg;
    state st;
    faults flt;
    std::string seed_path;
    bool control_enabled = false;
    std::shared_ptr<svc::hub> hub;
    std::size_t connections = 0;  // open HTTP connections and sockets
    std::map<std::string, std::size_t> connections_by_address;
    std::size_t large_bodies = 0; // upload bodies being read
    std::map<std::string, std::size_t> large_bodies_by_user;
};

// Holds one unit of a service counter while it lives (a connection, a body being read).
class counted {
public:
    counted() = default;
    explicit counted(std::size_t& counter) : counter_(&counter) { ++*counter_; }
    counted(counted&& o) noexcept : counter_(std::exchange(o.counter_, nullptr)) {}
    counted& operator=(counted&& o) noexcept {
        if (this != &o) {
            release();
            counter_ = std::exchange(o.counter_, nullptr);
        }
        return *this;
    }
    ~counted() { release(); }
    void release() {
        if (counter_) --*std::exchange(counter_, nullptr);
    }

private:
    std::size_t* counter_ = nullptr;
};

// The slots a connection holds while it lives: one of all connections, one of its address's.
struct connection_slot {
    counted total, address;
};

// Takes a unit of `counts[key]` unless it has reached `limit`; entries of nobody are
// dropped on the way, so the map holds only keys with something open.
inline std::optional<counted> take_unit(std::map<std::string, std::size_t>& counts, const std::string& key,
                                        std::size_t limit) {
    if (counts.size() > 256) std::erase_if(counts, [](const auto& e) { return e.second == 0; });
    auto& n = counts[key];
    if (n >= limit) return std::nullopt;
    return counted(n);
}

} // namespace svc
