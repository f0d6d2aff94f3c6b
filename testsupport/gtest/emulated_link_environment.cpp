#include "testsupport/emulated_link_environment.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/emulated_link.h"

namespace testsupport {
namespace {

// What went wrong when the link was entered; empty after success.
std::string& Failure() {
  static std::string failure = "the emulated link was not entered";
  return failure;
}

bool& Inside() {
  static bool inside = false;
  return inside;
}

class EmulatedLinkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Failure() = EnterEmulatedLink();
    Inside() = Failure().empty();
  }
};

// Makes each test skip (or, on CI, fail) with the reason before its body runs. A skip from the
// environment itself would leave the tests looking passed to ctest, so it is done per test.
class RequireEmulatedLink : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    if (Inside()) return;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") {
      GTEST_FAIL() << "no emulated link on CI: " << Failure();
    }
    GTEST_SKIP() << "no emulated link: " << Failure();
  }
};

// Registered before main runs; GoogleTest owns both objects from here on.
[[maybe_unused]] const bool registered = [] {
  ::testing::AddGlobalTestEnvironment(new EmulatedLinkEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new RequireEmulatedLink);
  return true;
}();

}  // namespace

bool InsideEmulatedLink() {
  return Inside();
}

}  // namespace testsupport
