# The checks of the Online Update program's build settings (cmake/OnlineUpdateSettings.cmake),
# run as a script: cmake -P build_settings_test.cmake. Fails naming every case that went wrong.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/OnlineUpdateSettings.cmake)

set(failures "")

# expect(<check function> <value> <"" for a good value, else a piece of the expected problem>)
function(expect check value problem_part)
  cmake_language(CALL ${check} problem "${value}")
  if(problem_part STREQUAL "")
    if(NOT problem STREQUAL "")
      set(failures "${failures}\n  ${check}(\"${value}\"): refused: ${problem}" PARENT_SCOPE)
    endif()
  else()
    string(FIND "${problem}" "${problem_part}" at)
    if(at EQUAL -1)
      set(failures
          "${failures}\n  ${check}(\"${value}\"): wanted a problem with \"${problem_part}\", got \"${problem}\""
          PARENT_SCOPE)
    endif()
  endif()
endfunction()

set(host ou_check_download_host)
expect(${host} "download.example.com" "")
expect(${host} "127.0.0.1:8080" "")
expect(${host} "https://download.example.com" "")
expect(${host} "https://127.0.0.1:8443" "")
expect(${host} "[::1]:8080" "")
expect(${host} "localhost:1" "")
expect(${host} "host:65535" "")
expect(${host} "" "is not a download host")
expect(${host} "https://" "is not a download host")
expect(${host} "http://download.example.com" "is not a download host")
expect(${host} "ftp://download.example.com" "is not a download host")
expect(${host} "HTTPS://download.example.com" "is not a download host")
expect(${host} "download.example.com/downloads" "is not a download host")
expect(${host} "download example.com" "is not a download host")
expect(${host} "host:" "is not a download host")
expect(${host} "host:0" "a port is 1 to 65535")
expect(${host} "host:65536" "a port is 1 to 65535")
expect(${host} "host:99999999999999999999" "a port is 1 to 65535")

# A key made by "minisign -G" (a throwaway: its secret key was never kept).
set(real "RWSNpjO+5ucUPXe9N72YcA4usKrp2MlvF22JYgDMklQiJ55KT0nIGQgH")
set(key ou_check_update_public_key)
expect(${key} "" "")
expect(${key} "${real}" "")
expect(${key} "RWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" "")
expect(${key} "untrusted comment: minisign public key 3D14E7E6BE33A68D" "not base64")
expect(${key} "${real}=" "not base64")
expect(${key} "RWSNpjO+5ucUPXe9N72YcA4usKrp2MlvF22JYgDMklQiJ55KT0nIGQg" "55 characters long")
expect(${key} "${real}A" "57 characters long")
expect(${key} "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
       "72 characters long")
# Base64 of "ED..." (a signature's tag) and of "Eb...": the right length, not an Ed25519 key.
expect(${key} "RUSNpjO+5ucUPXe9N72YcA4usKrp2MlvF22JYgDMklQiJ55KT0nIGQgH" "not an Ed25519 key")
expect(${key} "RWKNpjO+5ucUPXe9N72YcA4usKrp2MlvF22JYgDMklQiJ55KT0nIGQgH" "not an Ed25519 key")
# Every problem says what to give instead.
expect(${key} "x" "the one line that \"minisign -P\" takes")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "build setting checks went wrong:${failures}")
endif()
message(STATUS "build setting checks: all cases as expected")
