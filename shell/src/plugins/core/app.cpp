// The application's identity as the page may ask for it.
#include "core_plugin.hpp"

namespace orv::plugins::core {
namespace {

fw::command_handler config_text(std::string fw::app_config::*field) {
    return fw::sync([field](const fw::request& r) -> fw::result<fw::response> {
        return fw::json(app_of(r).ctx().config.*field);
    });
}

}  // namespace

handlers app_commands() {
    return {
        {"name", config_text(&fw::app_config::product_name)},
        {"version", config_text(&fw::app_config::version)},
        {"identifier", config_text(&fw::app_config::identifier)},
    };
}

}  // namespace orv::plugins::core
