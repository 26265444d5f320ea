# Plugins: sql, fs, dialog, upload, notification, opener and secrets against their
# real backends (SQLite files, a temporary folder, a loopback HTTP server) through
# the real permission authority, with a fake platform for the desktop's services.
include(GoogleTest)
file(GLOB ORV_PLUGIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(plugin_tests ${ORV_PLUGIN_TESTS})
target_link_libraries(plugin_tests PRIVATE orvendal_core GTest::gtest_main orvendal_warnings)
gtest_discover_tests(plugin_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS plugins)
