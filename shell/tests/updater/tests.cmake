# The update prompt, install and restart in the real shell against the stand-in's
# update host, and the manual check in the settings, which needs a signed-in session
# and so the stand-in on the port the front end is built for.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(updater)
set_tests_properties(shell_e2e_updater PROPERTIES RESOURCE_LOCK service_port_8080)
