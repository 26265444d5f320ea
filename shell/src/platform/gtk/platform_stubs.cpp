// Minimal forms of the platform features other parts of the shell provide; each
// owner moves its method into its own file (platform_tray.cpp, ...) and deletes it here.
#include "gtk_platform.hpp"
#include "gtk_window.hpp"

namespace orv::gtk {

void gtk_platform::save_dialog(const fw::save_dialog_options&, fw::window*,
                               std::function<void(fw::result<std::optional<std::filesystem::path>>)> done) {
    done(fw::fail("the save dialog is not available yet"));
}

fw::result<void> gtk_platform::open_url(const std::string&) { return fw::fail("opening links is not available yet"); }

}  // namespace orv::gtk
