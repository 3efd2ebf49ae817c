# Libraries of the updater component: HTTP (libsoup 3 over GIO, for the
# system's trust store and proxy settings), signatures (libsodium) and the
# package archive (libarchive); and the privileged exchange helper.
pkg_check_modules(UPDATE_SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(UPDATE_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(UPDATE_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(velto_update PRIVATE PkgConfig::UPDATE_SOUP PkgConfig::UPDATE_SODIUM
  PkgConfig::UPDATE_ARCHIVE PkgConfig::GIO)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/exchange_helper ${CMAKE_CURRENT_BINARY_DIR}/exchange_helper)

# The marker of the application folder: an update replaces only a folder
# that carries it, so the build tree and stray copies of the program never
# lose what lies beside them.
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/application-marker" "${PROJECT_VERSION}\n")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/application-marker"
  DESTINATION "${VELTO_INSTALL_APP_DIR}" RENAME ".velto-desk-application")

# The authorization prompt that runs the helper as the administrator. Test
# builds point it at a stand-in; the program never looks it up at run time.
set(VELTO_PKEXEC "/usr/bin/pkexec" CACHE FILEPATH "pkexec, which runs the update helper as the administrator")
target_compile_definitions(velto_update PRIVATE VELTO_PKEXEC_PATH="${VELTO_PKEXEC}")
