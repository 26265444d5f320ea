# Desktop: single instance (message codec, lock and socket hand-over), tray and
# window handlers, and the notify_message command, against a fake application.
include(GoogleTest)
file(GLOB ORV_DESKTOP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(desktop_tests ${ORV_DESKTOP_TESTS})
target_link_libraries(desktop_tests PRIVATE orvendal_core GTest::gtest_main orvendal_warnings)
gtest_discover_tests(desktop_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS desktop)
