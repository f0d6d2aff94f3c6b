# Fails when the README no longer shows an example program exactly as it is in the tree, so the
# code users copy from the README is the code the test command builds and runs.
#   cmake -DREADME=README.md -DEXAMPLES="a.cpp;b.cpp" -P readme_shows_examples.cmake
file(READ "${README}" readme)
foreach(example IN LISTS EXAMPLES)
  file(READ "${example}" code)
  string(FIND "${readme}" "${code}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not show ${example} as it stands: copy it in again")
  endif()
endforeach()
