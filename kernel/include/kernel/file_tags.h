// Small named texts kept with a file, beside its attribute word: extended attributes in the "user."
// namespace (the name given is put under "user.ou."). They follow the file through renames and
// go with it when it is deleted; copying the file's bytes elsewhere does not take them along.
//
// Failures: a file system that refuses extended attributes, a missing file or a value that is too
// large makes SetFileTag return false (the tag is then not stored); GetFileTag gives nullopt for a
// missing tag as for any failure; RemoveFileTag returns true when no such tag remains. Values are
// at most kMaxFileTagSize bytes. Any thread; nothing here throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kernel {

inline constexpr std::size_t kMaxFileTagSize = 4096;

bool SetFileTag(const char* path, std::string_view name, std::string_view value) noexcept;
std::optional<std::string> GetFileTag(const char* path, std::string_view name);
bool RemoveFileTag(const char* path, std::string_view name) noexcept;

}  // namespace kernel
