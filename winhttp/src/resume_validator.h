// The validator kept with a partial output file: the response's strong ETag, else its
// Last-Modified text. A later resume of that file sends it as If-Range, so that a server whose
// entity changed since answers with the whole new entity (200) instead of a range of it that
// would be spliced onto stale bytes. Worker thread (any thread, really); never throws beyond
// std::bad_alloc.
#pragma once

#include <optional>
#include <string>

namespace winhttp {

// What If-Range may carry from these response headers (empty texts: absent): a strong ETag
// first, else Last-Modified; a weak ETag never matches a range request, so it is skipped.
// Texts with control characters or over 1 KiB are not used. nullopt: no validator.
std::optional<std::string> ResumeValidator(const std::string& etag,
                                           const std::string& last_modified);

// Keeps `validator` with the file, or drops what the file kept when it is nullopt. Failures
// (no extended attributes here) are silent: the resume then works as it would without one.
void KeepResumeValidator(const std::string& path, const std::optional<std::string>& validator);

// The validator kept with the file, if any.
std::optional<std::string> StoredResumeValidator(const std::string& path);

}  // namespace winhttp
