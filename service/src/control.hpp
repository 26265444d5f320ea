// The test control API under /_control/ (enabled by --control, loopback peers only,
// never for a browser page): reset to the seed, authenticator codes, acting as another
// user, raw frames, fault switches.
#pragma once

#include "router.hpp"
#include "service.hpp"

namespace svc {

outcome handle_control(const raw_request& req, service& svc, std::int64_t now);

} // namespace svc
