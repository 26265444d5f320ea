// The process-wide pieces every session reaches: configuration, state, fault switches
// and the hub. One I/O thread runs everything, so none of it needs a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // Upload bodies (files, chunks) read at the same time; more wait for a 503.
    static constexpr std::size_t max_large_bodies = 16;

    config cfg;
    state st;
    faults flt;
    std::string seed_path;
    bool control_enabled = false;
    std::shared_ptr<svc::hub> hub;
    std::size_t connections = 0;  // open HTTP connections and sockets
    std::size_t large_bodies = 0; // upload bodies being read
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

} // namespace svc
