# Framework core, page serving and the embedded table.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)

add_executable(core_tests
  ${CMAKE_CURRENT_LIST_DIR}/page_protocol_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_table_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_set_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builder_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_origin_tests.cpp)
target_link_libraries(core_tests PRIVATE orvendal_assets orvendal_asset_table orvendal_core GTest::gtest_main
  orvendal_warnings)
gtest_discover_tests(core_tests DISCOVERY_TIMEOUT 60)

orvendal_add_e2e_test(core)
orvendal_add_e2e_test(media)
orvendal_add_e2e_test(window)

# A file to drag onto the window for the end-to-end tests (the test display has
# no file manager); built beside the shell.
add_executable(drag_file ${CMAKE_CURRENT_LIST_DIR}/tools/drag_file.cpp)
target_link_libraries(drag_file PRIVATE PkgConfig::GTK orvendal_warnings)
