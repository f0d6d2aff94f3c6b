# The in-tree examples: small programs under examples/<name>/main.cpp that use the transfer
# component as any program would (they include "winhttp/winhttp.h" and link `winhttp`, nothing of
# the test support). Each is built as examples/<name>/<name> and run by ctest (test
# "example.<name>", label "example") through example_driver, which starts a local scripted server,
# passes the example its URL and checks what it printed, returned and wrote.
set(OU_EXAMPLES get_into_memory download_with_resume post_form own_poll_loop)

add_executable(example_driver ${PROJECT_SOURCE_DIR}/examples/test_driver/example_driver.cpp)
target_link_libraries(example_driver PRIVATE testsupport)

foreach(example IN LISTS OU_EXAMPLES)
  add_executable(example_${example} ${PROJECT_SOURCE_DIR}/examples/${example}/main.cpp)
  target_link_libraries(example_${example} PRIVATE winhttp)
  set_target_properties(example_${example} PROPERTIES
    OUTPUT_NAME ${example}
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/examples/${example})
  add_test(NAME example.${example}
    COMMAND example_driver ${example} $<TARGET_FILE:example_${example}>)
  set_tests_properties(example.${example} PROPERTIES TIMEOUT 60 LABELS example)
endforeach()

# The README shows the first two examples; they must stay the code above.
add_test(NAME example.readme_shows_examples
  COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md
    "-DEXAMPLES=${PROJECT_SOURCE_DIR}/examples/get_into_memory/main.cpp;${PROJECT_SOURCE_DIR}/examples/download_with_resume/main.cpp"
    -P ${PROJECT_SOURCE_DIR}/examples/test_driver/readme_shows_examples.cmake)
set_tests_properties(example.readme_shows_examples PROPERTIES LABELS example)
