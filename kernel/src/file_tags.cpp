/*
 * Stores, reads and removes small named tags on a file as Linux extended attributes whose names
 * carry the "user.ou." prefix. Each call first builds the full attribute name in a 256-byte stack
 * buffer with AttributeName, rejecting empty or overlong names, and then makes one xattr call on
 * the path. The setter and remover neither allocate nor throw; the getter allocates a
 * kMaxFileTagSize buffer and shrinks it to the stored length.
 */
#include "kernel/file_tags.h"

#include <sys/xattr.h>

#include <cerrno>

namespace kernel {
namespace {

// "user.ou." + name, in a fixed buffer: the calls that can't throw must not allocate.
bool AttributeName(std::string_view name, char (&out)[256]) noexcept {
  constexpr std::string_view kPrefix = "user.ou.";
  // The ">=" leaves room for the terminator: with the 8-byte prefix, a 247-byte name fills 255
  // bytes and fits, while a 248-byte name needs 256 and is refused.
  if (name.empty() || name.size() + kPrefix.size() >= sizeof out) return false;
  kPrefix.copy(out, kPrefix.size());
  name.copy(out + kPrefix.size(), name.size());
  out[kPrefix.size() + name.size()] = '\0';
  return true;
}

}  // namespace

bool SetFileTag(const char* path, std::string_view name, std::string_view value) noexcept {
  char attribute[256];
  if (path == nullptr || value.size() > kMaxFileTagSize || !AttributeName(name, attribute))
    return false;
  return ::setxattr(path, attribute, value.data(), value.size(), 0) == 0;
}

std::optional<std::string> GetFileTag(const char* path, std::string_view name) {
  char attribute[256];
  if (path == nullptr || !AttributeName(name, attribute)) return std::nullopt;
  std::string value(kMaxFileTagSize, '\0');
  // A stored value larger than the buffer makes getxattr fail, so it reads as no tag.
  const ssize_t n = ::getxattr(path, attribute, value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(n));
  return value;
}

bool RemoveFileTag(const char* path, std::string_view name) noexcept {
  char attribute[256];
  if (path == nullptr || !AttributeName(name, attribute)) return false;
  // A missing attribute or missing file counts as removed; errno is only read when removexattr
  // failed, since "||" stops at the first true operand.
  return ::removexattr(path, attribute) == 0 || errno == ENODATA || errno == ENOENT;
}

}  // namespace kernel
