# The update prompt, install and restart in the real shell against the stand-in's
# update host (any free port: the shell fetches updates itself, not the page).
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(updater)
