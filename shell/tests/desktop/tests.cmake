# Desktop: single instance (message codec, lock and socket hand-over), tray and
# window handlers, and the notify_message command, against a fake application.
include(GoogleTest)
file(GLOB ORV_DESKTOP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(desktop_tests ${ORV_DESKTOP_TESTS})
target_link_libraries(desktop_tests PRIVATE orvendal_core GTest::gtest_main orvendal_warnings)
gtest_discover_tests(desktop_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS desktop)

# A close request for the end-to-end tests (the test display has no window manager).
find_package(X11 REQUIRED)
add_executable(x11_close_request ${CMAKE_CURRENT_LIST_DIR}/tools/x11_close_request.cpp)
target_link_libraries(x11_close_request PRIVATE X11::X11 orvendal_warnings)
# A drag of files from another window, for the dropped-files test.
add_executable(x11_drag_source ${CMAKE_CURRENT_LIST_DIR}/tools/x11_drag_source.cpp)
target_link_libraries(x11_drag_source PRIVATE PkgConfig::GTK orvendal_warnings)
# A window's picture as the X server shows it, for the screenshot scripts.
add_executable(x11_window_shot ${CMAKE_CURRENT_LIST_DIR}/tools/x11_window_shot.cpp)
target_link_libraries(x11_window_shot PRIVATE PkgConfig::GTK orvendal_warnings)

# End to end: the real binary under a private display and session bus (the
# close-request helper sits beside the binary).
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(desktop)
orvendal_add_e2e_test(drop)
# A dropped file attached and sent, against the stand-in on the port the front end is built for.
orvendal_add_e2e_test(drop-send)
set_tests_properties(shell_e2e_drop-send PROPERTIES RESOURCE_LOCK service_port_8080)
