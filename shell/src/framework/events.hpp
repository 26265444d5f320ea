#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "json.hpp"

namespace orv::fw {

enum class run_event_kind { ready, exit_requested, exit };

struct run_event {
    run_event_kind kind;
    int exit_code = 0;  // for exit_requested / exit
};

enum class window_event_kind { close_requested, focused, unfocused, resized, moved, destroyed, files_dropped };

class window;

// Passed to window-event hooks. For close_requested a hook may prevent the close.
struct window_event {
    window_event_kind kind;
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
    std::vector<std::string> paths{};  // files_dropped: the local paths, as dropped
};

}  // namespace orv::fw
