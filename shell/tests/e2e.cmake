# Registers tests/shell-e2e/<area>.test.mjs as a CTest test that drives the real
# binary under a private X server and session bus:  orvendal_add_e2e_test(<area>)
include_guard(GLOBAL)

find_program(ORV_NODE node REQUIRED)
function(orvendal_add_e2e_test area)
  add_test(NAME shell_e2e_${area}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-display ${ORV_NODE} --test --test-reporter=spec
            ${CMAKE_SOURCE_DIR}/tests/shell-e2e/${area}.test.mjs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(shell_e2e_${area} PROPERTIES
    ENVIRONMENT "ORVENDAL_SHELL_BINARY=$<TARGET_FILE:orvendal-automated>;ASAN_OPTIONS=detect_leaks=0"
    TIMEOUT 180
    LABELS "e2e")
endfunction()
