# Libraries of the updater component: HTTP (libsoup 3 over GIO, for the
# system's trust store and proxy settings), signatures (libsodium) and the
# package archive (libarchive); and the privileged exchange helper.
pkg_check_modules(UPDATE_SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(UPDATE_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(UPDATE_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(velto_update PRIVATE PkgConfig::UPDATE_SOUP PkgConfig::UPDATE_SODIUM
  PkgConfig::UPDATE_ARCHIVE PkgConfig::GIO)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/exchange_helper ${CMAKE_CURRENT_BINARY_DIR}/exchange_helper)
