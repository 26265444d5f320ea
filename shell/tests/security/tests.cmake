# Security: scopes, the permission authority, the policies, the resolved
# capability and the core plugins' commands.
include(GoogleTest)
file(GLOB ORV_SECURITY_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(security_tests ${ORV_SECURITY_TESTS})
target_link_libraries(security_tests PRIVATE orvendal_core GTest::gtest_main orvendal_warnings)
gtest_discover_tests(security_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS security)

# The router fuzzer (-DORVENDAL_FUZZ=ON; needs clang-16 and libclang-rt-16-dev):
# built apart with clang, run for 20 seconds from the checked-in seeds. New
# inputs it finds go to the build folder, never into the source tree.
if(ORVENDAL_FUZZ)
  include(ExternalProject)
  set(ORV_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
  ExternalProject_Add(orvendal_router_fuzz
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/shell/fuzz
    BINARY_DIR ${ORV_FUZZ_DIR}
    CMAKE_ARGS -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DORV_GENERATED=${CMAKE_BINARY_DIR}/shell/generated
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  add_test(NAME fuzz_router
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh -c "mkdir -p '${ORV_FUZZ_DIR}/found' && exec '${ORV_FUZZ_DIR}/router_fuzz' -max_total_time=20 -max_len=8192 -timeout=5 '${ORV_FUZZ_DIR}/found' '${CMAKE_SOURCE_DIR}/shell/fuzz/corpus'")
  set_tests_properties(fuzz_router PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

# End to end: the same checks from the real page in the real binary.
add_test(NAME security_e2e
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-display node --test --test-reporter=spec
          ${CMAKE_SOURCE_DIR}/tests/shell-e2e/security.test.mjs)
set_tests_properties(security_e2e PROPERTIES
  ENVIRONMENT "ORVENDAL_SHELL_BINARY=$<TARGET_FILE:orvendal-automated>" LABELS "security;e2e" TIMEOUT 300)
