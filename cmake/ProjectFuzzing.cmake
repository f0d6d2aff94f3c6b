# libFuzzer targets of the parsers that read server input and stored input. They live beside the
# layer they test (<layer>/fuzz/) and are built only with OU_BUILD_FUZZERS=ON, by clang (preset
# "fuzz": the libraries are compiled with -fsanitize=fuzzer-no-link,address,undefined; only the
# fuzz executables link libFuzzer's main). scripts/fuzz.sh builds and runs them.
option(OU_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

# One line per target for scripts/fuzz.sh: name, executable, seed corpus, max_len, dictionary.
set(OU_FUZZ_MANIFEST ${CMAKE_BINARY_DIR}/fuzz_targets.tsv)

if(OU_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OU_BUILD_FUZZERS needs clang (configure with the preset \"fuzz\")")
  endif()
  file(WRITE ${OU_FUZZ_MANIFEST} "")
  add_custom_target(fuzzers)
endif()

# ou_add_fuzzer(NAME name SOURCES ... LIBS ... CORPUS folder MAX_LEN bytes [DICT file])
# A libFuzzer executable and its entry in the manifest; it joins the target "fuzzers". CORPUS is
# the committed seed corpus (a folder beside the sources), DICT an optional libFuzzer dictionary.
function(ou_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;MAX_LEN;DICT" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  # testsupport/fuzz_require.h: REQUIRE for the targets' properties (header-only).
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/include)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${F_NAME})
  set(dict "-")
  if(F_DICT)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${F_DICT})
  endif()
  file(APPEND ${OU_FUZZ_MANIFEST}
       "${F_NAME}\t${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}\t"
       "${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}\t${F_MAX_LEN}\t${dict}\n")
endfunction()
