/*
 * Picks the validator a partial output file keeps for If-Range, stores it as a file tag under one
 * fixed name, and reads it back. Writing and reading apply the same Usable test, so a tag that
 * fails it is treated as absent.
 */
#include "resume_validator.h"

#include <algorithm>
#include <string_view>

#include "kernel/file_tags.h"

namespace winhttp {
namespace {

constexpr std::string_view kTagName = "resume-validator";
constexpr std::size_t kMaxValidator = 1024;

bool Usable(const std::string& text) {
  return !text.empty() && text.size() <= kMaxValidator &&
         std::all_of(text.begin(), text.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           // Control bytes, CR and LF included, and DEL are refused; bytes from 0x80 up pass.
           return byte >= 0x20 && byte != 0x7F;
         });
}

}  // namespace

std::optional<std::string> ResumeValidator(const std::string& etag,
                                           const std::string& last_modified) {
  // rfind from position 0 is a prefix test: "W/\"a\"" is weak and falls through to Last-Modified.
  if (Usable(etag) && etag.rfind("W/", 0) != 0) return etag;
  if (Usable(last_modified)) return last_modified;
  return std::nullopt;
}

void KeepResumeValidator(const std::string& path, const std::optional<std::string>& validator) {
  if (validator) {
    kernel::SetFileTag(path.c_str(), kTagName, *validator);
  } else {
    kernel::RemoveFileTag(path.c_str(), kTagName);
  }
}

std::optional<std::string> StoredResumeValidator(const std::string& path) {
  std::optional<std::string> stored = kernel::GetFileTag(path.c_str(), kTagName);
  if (stored && !Usable(*stored)) return std::nullopt;  // not ours, or damaged
  return stored;
}

}  // namespace winhttp
