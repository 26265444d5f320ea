// Linked into the shipped executable: nothing outside may drive its web view, and its
// window settings are the configuration's.
#include "lib/shell_app.hpp"

bool orv::automation_allowed() { return false; }

void orv::apply_test_window_settings(const std::vector<std::string>&, std::vector<fw::window_config>&) {}

void orv::apply_test_update_settings(fw::json&) {}

void orv::apply_test_page_server(std::string&) {}
