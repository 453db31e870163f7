# Deployment settings of the account client and the launch and update tasks:
# the hosts of the account service, the device service and the account web
# application, and the limits of their HTTPS exchanges.
include(${PROJECT_SOURCE_DIR}/cmake/DeploymentSettings.cmake)

set(QUILLO_ACCOUNT_HOST "account.quillo.example" CACHE STRING
    "Host (and optional :port) of the account service")
set(QUILLO_DEVICE_HOST "device.quillo.example" CACHE STRING
    "Host (and optional :port) of the device service")
set(QUILLO_WEB_HOST "www.quillo.example" CACHE STRING
    "Host of the account web application (registration and password pages)")
set(QUILLO_HTTPS_CA_BUNDLE "" CACHE STRING
    "PEM file of trusted certificate authorities for these services; empty uses the system's")
set(QUILLO_HTTPS_CONNECT_TIMEOUT_MS "8000" CACHE STRING
    "Connect time-out of every account, device and update request (ms)")
set(QUILLO_HTTPS_REQUEST_TIMEOUT_MS "30000" CACHE STRING
    "Overall time-out of an account or device request (ms)")
set(QUILLO_ACCOUNT_READ_TIMEOUT_MS "8000" CACHE STRING
    "Read time-out of an account request (ms)")
set(QUILLO_UPDATE_TIMEOUT_MS "600000" CACHE STRING
    "Overall time-out of one update file download (ms)")
set(QUILLO_HTTPS_MAX_ANSWER_BYTES "4194304" CACHE STRING
    "Largest answer accepted from the account or device service (bytes)")
set(QUILLO_UPDATE_SIZE_MARGIN_BYTES "1048576" CACHE STRING
    "Bytes an update download may exceed the size its list names by")
set(QUILLO_UPDATE_UNSIZED_MAX_BYTES "536870912" CACHE STRING
    "Largest update download accepted for a file whose list names no size (bytes)")

foreach(_quillo_name QUILLO_ACCOUNT_HOST QUILLO_DEVICE_HOST QUILLO_WEB_HOST)
  if(NOT ${_quillo_name} MATCHES "^[A-Za-z0-9.:-]+$")
    message(FATAL_ERROR "${_quillo_name} must be a host name or address with an optional port")
  endif()
endforeach()
quillo_require_decimal(QUILLO_HTTPS_CONNECT_TIMEOUT_MS QUILLO_HTTPS_REQUEST_TIMEOUT_MS
  QUILLO_ACCOUNT_READ_TIMEOUT_MS QUILLO_UPDATE_TIMEOUT_MS QUILLO_HTTPS_MAX_ANSWER_BYTES
  QUILLO_UPDATE_SIZE_MARGIN_BYTES QUILLO_UPDATE_UNSIZED_MAX_BYTES)
quillo_c_literal(QUILLO_C_HTTPS_CA_BUNDLE "${QUILLO_HTTPS_CA_BUNDLE}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/LoginDeployment.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/LoginDeployment.h @ONLY)
