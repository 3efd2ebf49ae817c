# Local page: dist/index.html, Brotli-compressed at build time and decoded
# with libbrotlidec when served.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
find_program(BROTLI_EXECUTABLE brotli REQUIRED)
set(_page_br "${CMAKE_CURRENT_BINARY_DIR}/index.html.br")
add_custom_command(
  OUTPUT "${_page_br}"
  COMMAND "${BROTLI_EXECUTABLE}" -f -q 11 -w 22 -o "${_page_br}" "${PROJECT_SOURCE_DIR}/dist/index.html"
  DEPENDS "${PROJECT_SOURCE_DIR}/dist/index.html"
  COMMENT "Compressing the local page")
velto_embed_file(velto_context "${_page_br}" index_html_br)
target_link_libraries(velto_context PRIVATE PkgConfig::BROTLIDEC)

# Default window icon: icons/32x32.png as raw RGBA.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_icon_rgba "${CMAKE_CURRENT_BINARY_DIR}/window_icon.rgba")
add_custom_command(
  OUTPUT "${_icon_rgba}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/png_to_rgba.py"
          "${PROJECT_SOURCE_DIR}/icons/32x32.png" "${_icon_rgba}" 32x32
  DEPENDS "${PROJECT_SOURCE_DIR}/icons/32x32.png" "${PROJECT_SOURCE_DIR}/cmake/png_to_rgba.py"
  COMMENT "Decoding the window icon")
velto_embed_file(velto_context "${_icon_rgba}" window_icon_rgba)
target_link_libraries(velto_context PUBLIC velto_update)
