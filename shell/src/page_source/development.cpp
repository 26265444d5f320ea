// Linked into the development build: the page comes from the development page server
// (the front end's dev server) under the development policy, so nothing is embedded.
#include "lib/embedded_assets.hpp"
#include "lib/shell_app.hpp"

bool orv::development_build() { return true; }

orv::fw::asset_description orv::embedded_assets() { return {}; }
