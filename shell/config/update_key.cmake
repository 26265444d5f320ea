# The development build's updater key: a minisign public key generated once for
# development (its secret half was discarded, so nothing it "verifies" can be
# signed). Release builds pass the publisher's key as ORVENDAL_UPDATE_PUBKEY.
set(ORVENDAL_DEV_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREJCMTUxNzBBNTg3RUM1NQpSV1JWN0llbGNGR3gyNG92RjByWFlOdlc0RUFpU0NJVTVRLzFhOGtWSjB0YnJUdytDbG14VDNVYQo="
  CACHE STRING "Development minisign public key, used when ORVENDAL_UPDATE_PUBKEY is empty")
if(NOT ORVENDAL_UPDATE_PUBKEY)
  set(ORVENDAL_UPDATE_PUBKEY "${ORVENDAL_DEV_UPDATE_PUBKEY}")
endif()
