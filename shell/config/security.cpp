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

fw::csp_policy production_policy(const deployment& d) {
    const std::string api = authority_of(d.api_origin);
    const std::string media = authority_of(d.media_origin);
    std::string connect = "'self' ipc: http://ipc.localhost http://localhost:8080 ws://localhost:8080 https://" + api +
                          " wss://" + api + " https://" + media;
    // A call's media server lives on a host of its own: its signalling (wss) and
    // its HTTP side (https) are both reached from the page.
    if (const std::string calls = authority_of(d.call_media_origin); !calls.empty())
        connect += " wss://" + calls + " https://" + calls;
    // Reports leave the page only when the build has a reporting key.
    if (!d.error_reporting_dsn.empty()) connect += " https://*." + authority_of(d.error_reporting_domain);
    const std::string images = "'self' asset: http://asset.localhost data: blob: https: http://localhost:8080";
    return {
        {"default-src", "'self'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
        {"connect-src", connect},
        {"img-src", images},
        {"media-src", images},
        {"font-src", "'self' data:"},
    };
}

fw::csp_policy development_policy(const deployment& d) {
    fw::csp_policy p = production_policy(d);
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

deployment built_deployment() {
    return {
        .api_origin = orv::build::api_origin,
        .media_origin = orv::build::media_origin,
        .call_media_origin = orv::build::call_media_origin,
        .error_reporting_domain = orv::build::error_reporting_domain,
        .error_reporting_dsn = orv::build::error_reporting_dsn,
    };
}

fw::security_config make_security_config(const deployment& d) {
    return fw::security_config{
        .csp = production_policy(d),
        .dev_csp = development_policy(d),
        .asset_scope_allow = {"$APPLOCALDATA/orvendal/downloads/*"},
        .asset_scope_deny = {},
    };
}

}  // namespace orv::config
