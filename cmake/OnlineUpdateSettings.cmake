# Checks of the Online Update program's build settings (update/CMakeLists.txt; tested by
# update/tests/build_settings_test.cmake). Each function sets <out> to an empty string when the
# value is good, otherwise to a sentence that says what is wrong and what is expected.

# OU_DOWNLOAD_HOST: "host[:port]" (http) or "https://host[:port]"; host a name, an IPv4 address
# or an IPv6 address in brackets; no other scheme, no path.
function(ou_check_download_host out value)
  set(expected "give host[:port] for http or https://host[:port] (no other scheme, no path)")
  set(rest "${value}")
  if(rest MATCHES "^https://(.*)$")
    set(rest "${CMAKE_MATCH_1}")
  endif()
  set(problem "")
  if(NOT rest MATCHES "^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:([0-9]+))?$")
    set(problem "OU_DOWNLOAD_HOST \"${value}\" is not a download host: ${expected}.")
  elseif(NOT "${CMAKE_MATCH_2}" STREQUAL "")
    set(port "${CMAKE_MATCH_3}")
    string(LENGTH "${port}" digits)
    if(digits GREATER 5 OR port LESS 1 OR port GREATER 65535)
      set(problem "OU_DOWNLOAD_HOST \"${value}\" has port ${port}; a port is 1 to 65535.")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# OU_UPDATE_PUBLIC_KEY: empty (installers are not checked), or a minisign public key in the
# one-line form "minisign -P" takes: the base64 of "Ed", an 8-byte key id and a 32-byte Ed25519
# key, which is 56 characters. Base64 of "Ed" followed by any byte begins with "RW" and one of
# Q, R, S, T, so the shape says all without decoding.
function(ou_check_update_public_key out value)
  set(expected "give the one line that \"minisign -P\" takes (the last line of the .pub file)")
  string(LENGTH "${value}" length)
  set(problem "")
  if(value STREQUAL "")
  elseif(NOT value MATCHES "^[A-Za-z0-9+/]+$")
    set(problem "holds characters that are not base64")
  elseif(NOT length EQUAL 56)
    set(problem "is ${length} characters long, a minisign public key 56")
  elseif(NOT value MATCHES "^RW[QRST]")
    set(problem "is not an Ed25519 key (its bytes do not begin with \"Ed\")")
  endif()
  if(NOT problem STREQUAL "")
    set(problem
        "OU_UPDATE_PUBLIC_KEY \"${value}\" is not a minisign public key: it ${problem}; ${expected}.")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
