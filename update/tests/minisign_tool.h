// The maker's side of signed installers, for tests: a key pair made with the real minisign tool
// ("minisign -G -W": no password) in a temporary folder of its own, and signatures made with it,
// through scripts/sign-installer.sh as a maker makes them or with minisign's other options.
//
// Threads: use one object from one thread. Failures: construction and signing throw
// std::runtime_error with minisign's output when the tool fails.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/process.h"

namespace updatetest {

class MinisignKeys {
 public:
  MinisignKeys();

  // The public key as "minisign -P" takes it (one line, no line end).
  const std::string& public_key() const noexcept { return public_key_; }
  // The signature file that scripts/sign-installer.sh makes for `content`.
  std::string Sign(const std::string& content) const;
  // The signature file of `content` made by "minisign -S" with `options` added (e.g. "-l" for a
  // legacy signature of the file itself, "-t" and a text for a trusted comment of one's own).
  std::string SignWith(const std::string& content, const std::vector<std::string>& options) const;

 private:
  testsupport::TempDir dir_{"ou-minisign"};
  std::string public_key_;
};

// A fixture base for suites that sign: the maker's key pair and a stranger's, made once per suite
// (each costs a run of minisign) and dropped after it.
class WithSuiteKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    maker_ = std::make_unique<MinisignKeys>();
    stranger_ = std::make_unique<MinisignKeys>();
  }
  static void TearDownTestSuite() {
    maker_.reset();
    stranger_.reset();
  }

  inline static std::unique_ptr<MinisignKeys> maker_;
  inline static std::unique_ptr<MinisignKeys> stranger_;
};

}  // namespace updatetest
