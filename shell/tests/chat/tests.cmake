# Two people chatting in the real shell, each in a profile of their own, against the
# stand-in on the port the front end is built for; one restarts and reads from its cache.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(chat)
set_tests_properties(shell_e2e_chat PROPERTIES RESOURCE_LOCK service_port_8080)
# One signed-in shell's conversation screen: read when it comes back to the front,
# and the jump to the newest message.
orvendal_add_e2e_test(conversation)
set_tests_properties(shell_e2e_conversation PROPERTIES RESOURCE_LOCK service_port_8080)
