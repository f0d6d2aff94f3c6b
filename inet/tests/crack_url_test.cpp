// InternetCrackUrlA with caller buffers of the capacities the transfer component uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inet/wininet.h"
#include "kernel/last_error.h"

namespace {

using namespace inet;

struct Pieces {
  bool ok = false;
  std::uint32_t error = 0;
  std::string scheme, host, user, password, path, extra;
  INTERNET_PORT port = 0;
  INTERNET_SCHEME kind = INTERNET_SCHEME_DEFAULT;
};

// Splits like the transfer component: record zeroed, size 60, six buffers of fixed capacity.
Pieces Crack(const std::string& url, std::uint32_t flags = ICU_ESCAPE,
             std::uint32_t path_capacity = 2049) {
  char scheme[33], host[257], user[129], password[129];
  std::string path(path_capacity, 'x'), extra(2049, 'x');
  std::strcpy(scheme, "untouched");
  URL_COMPONENTSA parts;
  std::memset(&parts, 0, sizeof parts);
  parts.dwStructSize = kUrlComponentsLegacySize;
  parts.lpszScheme = scheme;
  parts.dwSchemeLength = sizeof scheme;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUserName = user;
  parts.dwUserNameLength = sizeof user;
  parts.lpszPassword = password;
  parts.dwPasswordLength = sizeof password;
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = path_capacity;
  parts.lpszExtraInfo = extra.data();
  parts.dwExtraInfoLength = 2049;
  Pieces pieces;
  pieces.ok = InternetCrackUrlA(url.c_str(), static_cast<std::uint32_t>(url.size()), flags, &parts);
  if (!pieces.ok) {
    pieces.error = kernel::GetLastError();
    pieces.scheme = scheme;  // must still be the caller's text
    return pieces;
  }
  pieces.scheme = scheme;
  pieces.host = host;
  pieces.user = user;
  pieces.password = password;
  pieces.path = path.c_str();
  pieces.extra = extra.c_str();
  pieces.port = parts.nPort;
  pieces.kind = parts.nScheme;
  EXPECT_EQ(parts.dwHostNameLength, pieces.host.size());
  EXPECT_EQ(parts.dwUrlPathLength, pieces.path.size());
  return pieces;
}

struct CrackCase {
  const char* url;
  const char* scheme;
  const char* host;
  INTERNET_PORT port;
  const char* user;
  const char* password;
  const char* path;
  const char* extra;
};

class CrackUrlTable : public ::testing::TestWithParam<CrackCase> {};

TEST_P(CrackUrlTable, SplitsIntoDecodedPieces) {
  const CrackCase& c = GetParam();
  const Pieces p = Crack(c.url);
  ASSERT_TRUE(p.ok) << c.url << " error " << p.error;
  EXPECT_EQ(p.scheme, c.scheme);
  EXPECT_EQ(p.host, c.host);
  EXPECT_EQ(p.port, c.port);
  EXPECT_EQ(p.user, c.user);
  EXPECT_EQ(p.password, c.password);
  EXPECT_EQ(p.path, c.path);
  EXPECT_EQ(p.extra, c.extra);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, CrackUrlTable,
    ::testing::Values(
        CrackCase{"http://example.com/downloads/vpaywin7.exe", "http", "example.com", 80, "", "",
                  "/downloads/vpaywin7.exe", ""},
        CrackCase{"https://example.com/a", "https", "example.com", 443, "", "", "/a", ""},
        CrackCase{"http://example.com:8080/a/b?x=1&y=2#top", "http", "example.com", 8080, "", "",
                  "/a/b", "?x=1&y=2#top"},
        CrackCase{"http://bob:s%40cret@example.com/", "http", "example.com", 80, "bob", "s@cret",
                  "/", ""},
        CrackCase{"http://example.com/my%20file.exe", "http", "example.com", 80, "", "",
                  "/my file.exe", ""},
        CrackCase{"http://example.com/p?q=a%20b", "http", "example.com", 80, "", "", "/p",
                  "?q=a b"},
        CrackCase{"http://[::1]:81/x", "http", "[::1]", 81, "", "", "/x", ""},
        CrackCase{"file:///tmp/some%20file.txt", "file", "", 0, "", "", "/tmp/some file.txt", ""}));

TEST(CrackUrl, SchemeKindsAndRawPiecesWithoutDecoding) {
  Pieces p = Crack("http://example.com/a%20b?c%41", 0);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.path, "/a%20b");
  EXPECT_EQ(p.extra, "?c%41");
  EXPECT_EQ(p.kind, INTERNET_SCHEME_HTTP);
  EXPECT_EQ(Crack("https://h/").kind, INTERNET_SCHEME_HTTPS);
  EXPECT_EQ(Crack("file:///x").kind, INTERNET_SCHEME_FILE);
}

TEST(CrackUrl, RejectsWhatCannotBeSplitAndWritesNothing) {
  // No scheme (the "://" only in the query), empty, no host, a path beyond its buffer.
  for (const std::string& url :
       {std::string("example.com/a?next=http://b"), std::string(""), std::string("http://"),
        "http://example.com/" + std::string(3000, 'a')}) {
    const Pieces p = Crack(url);
    EXPECT_FALSE(p.ok) << url;
    EXPECT_EQ(p.scheme, "untouched") << url;
  }
  EXPECT_EQ(Crack("example.com/a").error, ERROR_INTERNET_INVALID_URL);
  EXPECT_EQ(Crack("http://example.com/" + std::string(3000, 'a')).error,
            kernel::ERROR_INSUFFICIENT_BUFFER);
  // A path of exactly capacity - 1 characters still fits.
  EXPECT_TRUE(Crack("http://e/" + std::string(2047, 'a')).ok);
  EXPECT_FALSE(Crack("http://e/" + std::string(2048, 'a')).ok);
}

TEST(CrackUrl, RejectsBadRecords) {
  URL_COMPONENTSA parts{};
  parts.dwStructSize = 12;
  EXPECT_FALSE(InternetCrackUrlA("http://e/", 0, 0, &parts));
  EXPECT_EQ(kernel::GetLastError(), kernel::ERROR_INVALID_PARAMETER);
  parts.dwStructSize = sizeof parts;
  EXPECT_FALSE(InternetCrackUrlA(nullptr, 0, 0, &parts));
  // A length of 0 reads up to the NUL.
  char host[64];
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  EXPECT_TRUE(InternetCrackUrlA("http://nul.example/x", 0, 0, &parts));
  EXPECT_STREQ(host, "nul.example");
}

}  // namespace
