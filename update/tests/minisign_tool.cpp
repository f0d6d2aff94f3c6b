/*
 * Builds key pairs with the real minisign tool and signs content with them. Each MinisignKeys
 * makes a passwordless pair in its own temporary folder. To sign, it writes the content to one
 * fixed file there and reads back the .minisig beside it. Commands run through the shell from that
 * folder, with every argument single-quoted.
 */
#include "minisign_tool.h"

#include <cstdlib>
#include <stdexcept>

namespace updatetest {
namespace {

// Each embedded quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
// 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void Run(const testsupport::TempDir& dir, const std::string& command) {
  // Input comes from /dev/null so no prompt can wait. Output goes to minisign.log, which is read
  // back into the exception on a nonzero status.
  const std::string full =
      "cd " + Quote(dir.path()) + " && " + command + " </dev/null >minisign.log 2>&1";
  if (std::system(full.c_str()) != 0) {
    throw std::runtime_error("failed: " + command + "\n" +
                             testsupport::ReadFile(dir.File("minisign.log")));
  }
}

}  // namespace

MinisignKeys::MinisignKeys() {
  Run(dir_, "minisign -G -W -p key.pub -s key.sec");
  const std::string pub = testsupport::ReadFile(dir_.File("key.pub"));
  // Two lines: the untrusted comment, then the key.
  const std::size_t start = pub.find('\n');
  const std::size_t end = pub.find('\n', start + 1);
  if (start == std::string::npos) throw std::runtime_error("minisign made no public key: " + pub);
  // The key is the second line, or the rest of the file when no second line end follows.
  public_key_ = pub.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

std::string MinisignKeys::Sign(const std::string& content) const {
  const std::string file = dir_.Write("signed", content);
  Run(dir_, "bash " + Quote(OU_SIGN_INSTALLER_SCRIPT) + " key.sec signed");
  return testsupport::ReadFile(file + ".minisig");
}

std::string MinisignKeys::SignWith(const std::string& content,
                                   const std::vector<std::string>& options) const {
  const std::string file = dir_.Write("signed", content);
  std::string command = "minisign -S -s key.sec -m signed -x signed.minisig";
  // Appended piecewise: GCC 12 at -O3 sees an overlap (-Wrestrict) in " " + std::string&&.
  for (const std::string& option : options) command.append(" ").append(Quote(option));
  Run(dir_, command);
  return testsupport::ReadFile(file + ".minisig");
}

}  // namespace updatetest
