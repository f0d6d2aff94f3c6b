# cmake -DCOMPILER=... -DROOT=<source root> -DSOURCE=<file> -P check_short_error.cmake
# Compiles SOURCE, which must fail with one error of at most 12 lines that names the event's
# parameter list (its Event<...> type, down to vcl::TStream).
set(includes)
foreach(layer kernel user vcl inet winthread winhttp)
  list(APPEND includes -I${ROOT}/${layer}/include)
endforeach()
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${includes} ${SOURCE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "a handler of the wrong shape compiled")
endif()
string(REGEX MATCHALL "\n" lines "${output}")
list(LENGTH lines line_count)
string(REGEX MATCHALL "error:" errors "${output}")
list(LENGTH errors error_count)
message(STATUS "${line_count} lines, ${error_count} error(s):\n${output}")
if(NOT error_count EQUAL 1 OR line_count GREATER 12)
  message(FATAL_ERROR "the error is not short: ${line_count} lines, ${error_count} errors")
endif()
if(NOT output MATCHES "parameters expected" OR NOT output MATCHES "vcl::TStream")
  message(FATAL_ERROR "the error does not name the parameter list expected")
endif()
