// Placeholder plugins: registered by name, no commands yet. Each real plugin
// replaces its factory here with its own file.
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
