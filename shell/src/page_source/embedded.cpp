// Linked into the packaged build: the front end is embedded (shell/tools makes the
// table from dist/) and served under the production policy.
#include "lib/shell_app.hpp"

bool orv::development_build() { return false; }
