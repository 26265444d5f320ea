// Linked into the shipped executable: nothing outside may drive its web view.
#include "lib/shell_app.hpp"

bool orv::automation_allowed() { return false; }
