// Closing what the page holds by id (open files, images).
#include "core_plugin.hpp"

namespace orv::plugins::core {

handlers resources_commands() {
    return {{"close", fw::sync([](const fw::request& r) -> fw::result<fw::response> {
                 auto rid = whole_number(r, "rid", UINT32_MAX);
                 if (!rid) return std::unexpected(rid.error());
                 if (auto closed = app_of(r).resources().close(static_cast<std::uint32_t>(*rid)); !closed)
                     return std::unexpected(closed.error());
                 return fw::json(nullptr);
             })}};
}

}  // namespace orv::plugins::core
