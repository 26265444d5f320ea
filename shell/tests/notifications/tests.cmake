# The account screen's notification switch in the real shell, against the stand-in
# service on the port the front end is built for, with dunst as the desktop's
# notification server (the close-request helper of the desktop tests hides the window).
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(notifications)
set_tests_properties(shell_e2e_notifications PROPERTIES RESOURCE_LOCK service_port_8080)
