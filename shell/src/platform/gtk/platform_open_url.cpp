// Links leave the app through the desktop's default handler for their scheme.
#include "gtk_platform.hpp"

namespace orv::gtk {

fw::result<void> gtk_platform::open_url(const std::string& url) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        gerr error{raw};
        return fw::fail("could not open " + url + ": " + (error ? error->message : "no handler"));
    }
    return {};
}

}  // namespace orv::gtk
