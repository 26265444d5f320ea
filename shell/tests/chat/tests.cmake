# Two people chatting in the real shell, each in a profile of their own, against the
# stand-in on the port the front end is built for; one restarts and reads from its cache.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(chat)
set_tests_properties(shell_e2e_chat PROPERTIES RESOURCE_LOCK service_port_8080)
