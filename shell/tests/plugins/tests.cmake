# Plugins: sql, fs, dialog, upload, notification, opener and secrets against their
# real backends (SQLite files, a temporary folder, a loopback HTTP server) through
# the real permission authority, with a fake platform for the desktop's services.
include(GoogleTest)
file(GLOB ORV_PLUGIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(plugin_tests ${ORV_PLUGIN_TESTS})
target_link_libraries(plugin_tests PRIVATE orvendal_core GTest::gtest_main orvendal_warnings)
gtest_discover_tests(plugin_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS plugins)


# End to end: the page's calls into these plugins in the real binary.
add_test(NAME plugins_e2e
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-display node --test --test-reporter=spec
          ${CMAKE_SOURCE_DIR}/tests/shell-e2e/plugins.test.mjs)
set_tests_properties(plugins_e2e PROPERTIES
  ENVIRONMENT "ORVENDAL_SHELL_BINARY=$<TARGET_FILE:orvendal-automated>"
  LABELS "plugins;e2e" TIMEOUT 300)

# The update signature check's benchmark (bench/updater).
add_executable(orvendal-update-verify-bench ${CMAKE_SOURCE_DIR}/bench/updater/verify.cpp)
target_link_libraries(orvendal-update-verify-bench PRIVATE orvendal_plugins orvendal_config orvendal_warnings)
