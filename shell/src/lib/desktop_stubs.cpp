// Placeholder single instance, tray and notify_message until the desktop pieces land.
#include "shell_app.hpp"

namespace orv {
namespace {
class no_single_instance final : public fw::plugin {
public:
    std::string_view name() const override { return "single-instance"; }
};
}  // namespace

// The callback is dropped, so this plugin never reports a second instance.
std::unique_ptr<fw::plugin> init_single_instance(single_instance_callback) {
    return std::make_unique<no_single_instance>();
}
// Returns success, so start-up carries on without a tray.
fw::result<void> setup_tray(fw::app&) { return {}; }
void show_main_window(fw::app&) {}
void hide_on_close(fw::window&, fw::window_event&) {}
void on_second_instance(fw::app& application, std::vector<std::string>, std::string) { show_main_window(application); }
fw::command_handler notify_message_handler() {
    // Rejecting settles the request at once instead of leaving the page waiting for an answer.
    return [](fw::request, fw::responder r) { r.reject("notify_message is not available yet"); };
}
}  // namespace orv
