# Checks and C forms of the deployment settings, shared by the sync and
# account libraries.
include_guard(GLOBAL)

# Fails the configuration unless each named setting is a decimal number.
function(quillo_require_decimal)
  foreach(name ${ARGN})
    if(NOT ${name} MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${name} must be a decimal number")
    endif()
  endforeach()
endfunction()

# The body of a C string literal holding text: every byte as \xNN, so that
# any character is safe in C.
function(quillo_c_literal out text)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" literal "${hex}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()
