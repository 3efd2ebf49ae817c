# The application identifier is the one setting that decides the variant:
# an identifier ending in ".dev" is the development build. What the variant
# changes at build time (the deep-link scheme of the plugin settings and of
# the desktop file) is derived from it again at every configure, so a
# reconfigure with another identifier leaves nothing of the old one behind,
# and the scheme always matches the two fixed texts the program compares
# sign-in addresses with.
#
# VELTO_VARIANT survives only as a checked shorthand: on a new build folder
# -DVELTO_VARIANT=development picks the development identifier; anywhere it
# must agree with the identifier, or configure stops. It is consumed on each
# run, never kept in the cache, so a stale value cannot contradict a later
# identifier.

set(_velto_variant_given "")
if(DEFINED VELTO_VARIANT)
  set(_velto_variant_given "${VELTO_VARIANT}")
  unset(VELTO_VARIANT CACHE)
  unset(VELTO_VARIANT)
  if(NOT _velto_variant_given MATCHES "^(production|development)$")
    message(FATAL_ERROR
      "VELTO_VARIANT must be \"production\" or \"development\", not \"${_velto_variant_given}\". "
      "The application identifier decides the variant; set VELTO_APP_IDENTIFIER instead.")
  endif()
endif()

if(NOT DEFINED CACHE{VELTO_APP_IDENTIFIER} AND _velto_variant_given STREQUAL "development")
  set(_velto_default_identifier "com.velto.desk.dev")
else()
  set(_velto_default_identifier "com.velto.desk")
endif()
set(VELTO_APP_IDENTIFIER "${_velto_default_identifier}" CACHE STRING
  "Application identifier; one ending in \".dev\" makes the development variant")

# The same test as the program's: the last 4 bytes are ".dev", case-sensitively.
string(LENGTH "${VELTO_APP_IDENTIFIER}" _velto_identifier_length)
set(_velto_identifier_tail "")
if(_velto_identifier_length GREATER_EQUAL 4)
  math(EXPR _velto_tail_start "${_velto_identifier_length} - 4")
  string(SUBSTRING "${VELTO_APP_IDENTIFIER}" ${_velto_tail_start} 4 _velto_identifier_tail)
endif()
if(_velto_identifier_tail STREQUAL ".dev")
  set(VELTO_VARIANT_NAME "development")
  set(_velto_scheme "veltodesk-dev")
else()
  set(VELTO_VARIANT_NAME "production")
  set(_velto_scheme "veltodesk")
endif()

if(NOT _velto_variant_given STREQUAL "" AND NOT _velto_variant_given STREQUAL VELTO_VARIANT_NAME)
  message(FATAL_ERROR
    "VELTO_VARIANT=${_velto_variant_given} contradicts VELTO_APP_IDENTIFIER=\"${VELTO_APP_IDENTIFIER}\", "
    "which makes the ${VELTO_VARIANT_NAME} variant. The identifier alone decides the variant "
    "(one ending in \".dev\" is the development build): configure with "
    "-DVELTO_APP_IDENTIFIER=<identifier> and without VELTO_VARIANT.")
endif()

# The scheme is not a setting. A value in the cache (given with -D, or left
# by an older build folder) is dropped; one that disagrees stops configure.
if(DEFINED CACHE{VELTO_DEEP_LINK_SCHEME})
  set(_velto_scheme_given "$CACHE{VELTO_DEEP_LINK_SCHEME}")
  unset(VELTO_DEEP_LINK_SCHEME CACHE)
  if(NOT _velto_scheme_given STREQUAL _velto_scheme)
    message(FATAL_ERROR
      "VELTO_DEEP_LINK_SCHEME=\"${_velto_scheme_given}\" is not a setting: the deep-link scheme follows "
      "from the application identifier (\"${_velto_scheme}\" for \"${VELTO_APP_IDENTIFIER}\"). "
      "Configure again without it.")
  endif()
endif()
set(VELTO_DEEP_LINK_SCHEME "${_velto_scheme}")

message(STATUS "Velto Desk ${VELTO_VARIANT_NAME} variant: identifier ${VELTO_APP_IDENTIFIER}, "
               "deep-link scheme ${VELTO_DEEP_LINK_SCHEME}")
