// Linked into the test executable only: WebKitWebDriver drives it in the end-to-end tests and benchmarks.
#include "lib/shell_app.hpp"

bool orv::automation_allowed() { return true; }
