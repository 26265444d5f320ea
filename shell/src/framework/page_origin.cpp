/*
 * Decides from the URL text alone whether a navigation stays in the window, goes to the desktop's
 * browser or is refused; own pages are tested first, and whatever no rule names is refused.
 */
#include "page_origin.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace orv::fw {
namespace {

std::string lower_scheme(std::string_view url) {
    const auto colon = url.find(':');
    std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

}  // namespace

bool is_own_page(std::string_view url) {
    if (!url.starts_with(own_page_origin)) return false;
    const auto rest = url.substr(own_page_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

navigation_verdict classify_navigation(std::string_view url, bool user_action) {
    if (is_own_page(url)) return navigation_verdict::allow;
    // Empty frames take the origin of the page that made them.
    if (url == "about:blank" || url == "about:srcdoc") return navigation_verdict::allow;
    const auto scheme = lower_scheme(url);
    if ((scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3 &&
        url.substr(scheme.size(), 3) == "://")
        return user_action ? navigation_verdict::open_external : navigation_verdict::refuse;
    return navigation_verdict::refuse;
}

}  // namespace orv::fw
