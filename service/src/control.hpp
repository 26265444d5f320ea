// The test control API under /_control/ (enabled by --control, loopback peers only):
// reset to the seed, authenticator codes, acting as another user, raw frames, faults.
#pragma once

#include "router.hpp"
#include "service.hpp"

namespace svc {

outcome handle_control(const raw_request& req, service& svc, std::int64_t now);

} // namespace svc
