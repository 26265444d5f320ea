# Placing a call in the real shell, whose web view has no WebRTC: it fails clearly.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(calls)
set_tests_properties(shell_e2e_calls PROPERTIES RESOURCE_LOCK service_port_8080)
