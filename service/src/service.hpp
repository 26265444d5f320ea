// The process-wide pieces every session reaches: configuration, state, fault switches
// and the hub. One I/O thread runs everything, so none of it needs a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api.hpp"
#include "store.hpp"

namespace svc {

class hub;

// Switches the control API turns on to provoke the client's failure paths.
struct faults {
    bool unauthorized_once = false;
    bool refuse_refresh = false;
    bool drop_pongs = false;
    bool close_after_open = false;
    std::int64_t delay_ms = 0;
    std::int64_t drop_frames = 0;
    std::int64_t fail_chunk = 0;

    json to_json() const;
    // Sets the switches present in `j`; an error text names the first mistyped one.
    std::string apply(const json& j);
};

struct service {
    config cfg;
    state st;
    faults flt;
    std::string seed_path;
    bool control_enabled = false;
    std::shared_ptr<svc::hub> hub;
};

} // namespace svc
