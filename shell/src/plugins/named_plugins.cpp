// The updater and process plugins are registered by name so the plugin order is in
// place. They provide no commands in this build: the commands the capability grants
// them answer "... is not available in this build" (the framework's fallback).
#include <string>

#include "plugins.hpp"

namespace orv::plugins {
namespace {

class named_plugin final : public fw::plugin {
public:
    explicit named_plugin(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }

private:
    std::string name_;
};

}  // namespace

std::unique_ptr<fw::plugin> make_updater_plugin() { return std::make_unique<named_plugin>("updater"); }
std::unique_ptr<fw::plugin> make_process_plugin() { return std::make_unique<named_plugin>("process"); }

}  // namespace orv::plugins
