# Saving a team file through the desktop's save dialog in the real shell, against
# the stand-in service on the port the front end is built for.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(files)
set_tests_properties(shell_e2e_files PROPERTIES RESOURCE_LOCK service_port_8080)
