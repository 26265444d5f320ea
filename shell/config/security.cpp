// The page's content-security policies and the asset-protocol scope. The
// service's origins are deployment settings; the localhost:8080 sources name the
// locally running stand-in and stay in both policies.
#include "security.hpp"

#include <string>
#include <string_view>

#include "build_settings.hpp"

namespace orv::config {
namespace {

// "http://host:port/anything" -> "host:port" (the scheme and any path dropped).
std::string authority_of(std::string_view origin) {
    if (auto p = origin.find("://"); p != std::string_view::npos) origin.remove_prefix(p + 3);
    if (auto p = origin.find('/'); p != std::string_view::npos) origin = origin.substr(0, p);
    return std::string(origin);
}

fw::csp_policy production_policy() {
    const std::string api = authority_of(orv::build::api_origin);
    const std::string media = authority_of(orv::build::media_origin);
    const std::string errors = authority_of(orv::build::error_reporting_domain);
    const std::string images = "'self' asset: http://asset.localhost data: blob: https: http://localhost:8080";
    return {
        {"default-src", "'self'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"connect-src", "'self' ipc: http://ipc.localhost http://localhost:8080 ws://localhost:8080 https://" + api +
                            " wss://" + api + " https://" + media + " https://*." + errors},
        {"img-src", images},
        {"media-src", images},
        {"font-src", "'self' data:"},
    };
}

fw::csp_policy development_policy() {
    fw::csp_policy p = production_policy();
    const std::string anchor = "ws://localhost:8080";
    auto& connect = p["connect-src"];
    connect.insert(connect.find(anchor) + anchor.size(), " ws://localhost:7880 http://localhost:7880");
    const std::string images = "'self' asset: http://asset.localhost data: blob: https: http:";
    p["img-src"] = images;
    p["media-src"] = images;
    p["script-src"] = "'self' 'unsafe-inline'";
    return p;
}

}  // namespace

fw::security_config make_security_config() {
    return fw::security_config{
        .csp = production_policy(),
        .dev_csp = development_policy(),
        .asset_scope_allow = {"$APPLOCALDATA/orvendal/downloads/*"},
        .asset_scope_deny = {},
    };
}

}  // namespace orv::config
