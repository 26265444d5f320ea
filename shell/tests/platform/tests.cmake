# The GTK platform's pieces that run without a display (the asset scheme's range
# stream, what window settings ask of GTK), and the benchmark of the main loop's
# stalls while assets stream.
include(GoogleTest)
add_executable(platform_tests ${CMAKE_CURRENT_LIST_DIR}/file_range_stream_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_settings_tests.cpp)
target_link_libraries(platform_tests PRIVATE orvendal_gtk PkgConfig::GTK PkgConfig::GIO GTest::gtest_main orvendal_warnings)
gtest_discover_tests(platform_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS platform)

add_executable(orvendal-asset-stream-bench ${CMAKE_SOURCE_DIR}/bench/bridge/asset_stream.cpp)
target_link_libraries(orvendal-asset-stream-bench PRIVATE orvendal_gtk PkgConfig::GIO orvendal_warnings)
