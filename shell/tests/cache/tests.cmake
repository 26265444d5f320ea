# The cache database survives the shell being killed mid-write.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(cache-crash)
