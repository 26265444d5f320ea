# Voice notes recorded, sent and played from the cache in the real shell, against
# the stand-in service on the port the front end is built for.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(voice)
set_tests_properties(shell_e2e_voice PROPERTIES RESOURCE_LOCK service_port_8080)
