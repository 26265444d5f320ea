# Signing in, restarting signed in and signing out in the real shell, against the
# stand-in service on the port the front end is built for.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(signin)
set_tests_properties(shell_e2e_signin PROPERTIES RESOURCE_LOCK service_port_8080)
