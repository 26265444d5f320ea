#pragma once
// The production and development content-security policies and the asset-protocol scope.
#include "framework/context.hpp"

#include <string>

namespace orv::config {

// The deployment's origins that the policies name.
struct deployment {
    std::string api_origin;
    std::string media_origin;
    std::string call_media_origin;       // the call media server; empty: none
    std::string error_reporting_domain;
    std::string error_reporting_dsn;     // empty: reporting is off and its origin is not allowed
};

// The build's own settings.
deployment built_deployment();

fw::security_config make_security_config(const deployment& d = built_deployment());

}  // namespace orv::config
