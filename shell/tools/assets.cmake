# The embedded front end: a build-time generator turns every file of the front-end
# build folder into a perfect-hash table of Brotli-compressed files (target
# `orvendal_assets`, providing orv::embedded_assets()). It reruns whenever a file
# of the folder is added, removed or changed.

add_library(orvendal_asset_table STATIC tools/asset_table.cpp src/framework/siphash.cpp)
target_include_directories(orvendal_asset_table PUBLIC tools src)
target_link_libraries(orvendal_asset_table PUBLIC orvendal_warnings PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

add_executable(orvendal_asset_gen tools/generate_assets.cpp)
target_link_libraries(orvendal_asset_gen PRIVATE orvendal_asset_table fmt::fmt orvendal_warnings)

set(ORV_ASSETS_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(GLOB_RECURSE ORV_DIST_FILES CONFIGURE_DEPENDS ${ORVENDAL_DIST_DIR}/*)
add_custom_command(
  OUTPUT ${ORV_ASSETS_DIR}/embedded_assets.cpp ${ORV_ASSETS_DIR}/embedded_assets.bin
  COMMAND orvendal_asset_gen ${ORVENDAL_DIST_DIR} ${ORV_ASSETS_DIR}/embedded_assets.cpp
          ${ORV_ASSETS_DIR}/embedded_assets.bin
  DEPENDS orvendal_asset_gen ${ORV_DIST_FILES}
  COMMENT "Embedding the front end from ${ORVENDAL_DIST_DIR}"
  VERBATIM)
set_source_files_properties(${ORV_ASSETS_DIR}/embedded_assets.cpp PROPERTIES
  OBJECT_DEPENDS ${ORV_ASSETS_DIR}/embedded_assets.bin)

add_library(orvendal_assets STATIC ${ORV_ASSETS_DIR}/embedded_assets.cpp)
target_link_libraries(orvendal_assets PUBLIC orvendal_framework)
