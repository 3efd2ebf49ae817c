# Test builds only: the certificates of VELTO_EXTRA_TRUSTED_CERT are compiled
# into the program (target velto::extra_trusted_cert, header
# velto_extra_trusted_cert.h), so the web view and the updater trust them
# without reading a file at run time. Only the CERTIFICATE blocks of the
# file are taken; a private key beside them never reaches the binary.
#
# The file is read when CMake configures. When a later configure finds it
# gone (a test build is made from a copy that is deleted afterwards), the
# certificate embedded from that same path is kept.

set(_velto_pem_dir "${CMAKE_CURRENT_BINARY_DIR}/generated/extra_trusted_cert")
set(_velto_pem_header "${_velto_pem_dir}/velto_extra_trusted_cert.h")

if(VELTO_EXTRA_TRUSTED_CERT STREQUAL "")
  set(_velto_pem "")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/extra_trusted_cert.h.in" "${_velto_pem_header}" @ONLY)
  set(VELTO_EXTRA_TRUSTED_CERT_FROM "" CACHE INTERNAL "")
elseif(EXISTS "${VELTO_EXTRA_TRUSTED_CERT}")
  file(READ "${VELTO_EXTRA_TRUSTED_CERT}" _velto_pem_file)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[A-Za-z0-9+/=\r\n]*-----END CERTIFICATE-----"
         _velto_pem_blocks "${_velto_pem_file}")
  if(NOT _velto_pem_blocks)
    message(FATAL_ERROR "VELTO_EXTRA_TRUSTED_CERT (${VELTO_EXTRA_TRUSTED_CERT}) holds no PEM certificate")
  endif()
  list(JOIN _velto_pem_blocks "\n" _velto_pem)
  string(REPLACE "\r" "" _velto_pem "${_velto_pem}")
  string(APPEND _velto_pem "\n")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/extra_trusted_cert.h.in" "${_velto_pem_header}" @ONLY)
  set(VELTO_EXTRA_TRUSTED_CERT_FROM "${VELTO_EXTRA_TRUSTED_CERT}" CACHE INTERNAL "")
elseif(EXISTS "${_velto_pem_header}" AND VELTO_EXTRA_TRUSTED_CERT_FROM STREQUAL VELTO_EXTRA_TRUSTED_CERT)
  message(STATUS "VELTO_EXTRA_TRUSTED_CERT is gone; keeping the certificate embedded from it earlier")
else()
  message(FATAL_ERROR "VELTO_EXTRA_TRUSTED_CERT: no such file: ${VELTO_EXTRA_TRUSTED_CERT}")
endif()

if(NOT VELTO_EXTRA_TRUSTED_CERT STREQUAL "")
  message(WARNING
    "This is a TEST build: it trusts the certificate of ${VELTO_EXTRA_TRUSTED_CERT} (compiled "
    "in) besides the system's trust store, in the web view and in the updater. Never ship it; "
    "production builds leave VELTO_EXTRA_TRUSTED_CERT empty.")
endif()

add_library(velto_extra_trusted_cert INTERFACE)
add_library(velto::extra_trusted_cert ALIAS velto_extra_trusted_cert)
target_include_directories(velto_extra_trusted_cert INTERFACE "${_velto_pem_dir}")
