// Boards: none yet (the board-notification feed has its own file).
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

std::span<const route> board_routes() { return {}; }

} // namespace svc::routes
