# Security: scopes, the permission authority, the policies, the resolved
# capability and the core plugins' commands.
include(GoogleTest)
file(GLOB ORV_SECURITY_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(security_tests ${ORV_SECURITY_TESTS})
target_link_libraries(security_tests PRIVATE orvendal_core GTest::gtest_main orvendal_warnings)
gtest_discover_tests(security_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS security)
