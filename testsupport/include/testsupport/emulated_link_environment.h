// The emulated link (emulated_link.h) for a whole GoogleTest executable: linking the library
// testsupport_emulated_link (ou_add_test(... EMULATED_LINK) does) registers a global test
// environment that enters the link once per test process, on the main thread, before the first
// test runs (and before any test's fixture starts a server or a thread).
//
// When the link can't be made (not root, no `tc`), every test of the executable is skipped with
// the reason; when the environment variable CI is "true", every test fails with it instead (CI
// runs as root and must run them). Listing the tests (--gtest_list_tests) never enters the link.
//
// Threads: the main thread of the test process.
#pragma once

namespace testsupport {

// True once the environment has moved the test process's main thread into the emulated link.
bool InsideEmulatedLink();

}  // namespace testsupport
