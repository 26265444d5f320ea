# The compiled message catalogue renders under the production policy in each language.
include(${CMAKE_CURRENT_LIST_DIR}/../e2e.cmake)
orvendal_add_e2e_test(catalogue)
