#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "inet/wininet.h"
#include "split_url_with.h"
#include "winhttp/url.h"

namespace winhttp {
namespace {

struct Pieces {
  std::string scheme = "old scheme", host = "old host", path = "old path", user = "old user",
              password = "old password", extra = "old extra";
  std::uint16_t port = 4711;
  bool operator==(const Pieces&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pieces& p) {
  return out << "{" << p.scheme << " | " << p.host << " | " << p.path << " | " << p.user << " | "
             << p.password << " | " << p.extra << " | " << p.port << "}";
}

bool Split(const std::string& url, Pieces& p) {
  return SplitURL(url, p.scheme, p.host, p.path, p.user, p.password, p.extra, p.port);
}

// ---- What SplitURL hands to the splitter and takes back (a recording splitter in its place).

struct Recorded {
  std::string url;
  std::uint32_t url_length = 0;
  std::uint32_t flags = 0;
  inet::URL_COMPONENTSA components{};
};
Recorded recorded;
bool succeed = true;

void Put(char* buffer, const char* text) {
  std::strcpy(buffer, text);
}

bool RecordingSplitter(const char* url, std::uint32_t url_length, std::uint32_t flags,
                       inet::URL_COMPONENTSA* c) {
  recorded.url = url;
  recorded.url_length = url_length;
  recorded.flags = flags;
  recorded.components = *c;
  // Fill the buffers even when failing: SplitURL must then still write no output.
  Put(c->lpszScheme, "http");
  Put(c->lpszHostName, "host");
  Put(c->lpszUrlPath, "/path");
  Put(c->lpszExtraInfo, "?q");
  c->nPort = 8080;
  return succeed;
}

bool SplitRecorded(const std::string& url, Pieces& p) {
  return detail::SplitURLWith(&RecordingSplitter, url, p.scheme, p.host, p.path, p.user, p.password,
                              p.extra, p.port);
}

TEST(SplitURLContract, PutsHttpInFrontOnlyWithoutSchemeSeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1/downloads/vpaywin7.exe", "http://127.0.0.1/downloads/vpaywin7.exe"},
      {"http://127.0.0.1/x", "http://127.0.0.1/x"},
      {"HTTPS://127.0.0.1/x", "HTTPS://127.0.0.1/x"},
      {"host/p?next=a://b", "host/p?next=a://b"},  // "://" anywhere: handed on unchanged
      {"https:/host", "http://https:/host"},       // exact search for all three characters
      {"", "http://"},
  };
  for (const auto& [url, handed] : cases) {
    Pieces p;
    const std::string original = url;
    ASSERT_TRUE(SplitRecorded(url, p));
    EXPECT_EQ(recorded.url, handed);
    EXPECT_EQ(recorded.url_length, handed.size());
    EXPECT_EQ(url, original);
  }
}

TEST(SplitURLContract, DescribesSixBuffersWithTheirCapacities) {
  Pieces p;
  ASSERT_TRUE(SplitRecorded("127.0.0.1/x", p));
  const inet::URL_COMPONENTSA& c = recorded.components;
  EXPECT_EQ(recorded.flags, 0x80000000u);
  EXPECT_EQ(c.dwStructSize, 60u);
  EXPECT_EQ(c.dwSchemeLength, 33u);
  EXPECT_EQ(c.dwHostNameLength, 257u);
  EXPECT_EQ(c.dwUserNameLength, 129u);
  EXPECT_EQ(c.dwPasswordLength, 129u);
  EXPECT_EQ(c.dwUrlPathLength, 2049u);
  EXPECT_EQ(c.dwExtraInfoLength, 2049u);
  for (const char* buffer : {c.lpszScheme, c.lpszHostName, c.lpszUserName, c.lpszPassword,
                             c.lpszUrlPath, c.lpszExtraInfo}) {
    EXPECT_NE(buffer, nullptr);
  }
  EXPECT_EQ(c.nScheme, inet::INTERNET_SCHEME_DEFAULT);
  EXPECT_EQ(c.nPort, 0);
}

TEST(SplitURLContract, SuccessCopiesEveryPieceFailureWritesNone) {
  succeed = true;
  Pieces p;
  ASSERT_TRUE(SplitRecorded("anything", p));
  EXPECT_EQ(p.scheme, "http");
  EXPECT_EQ(p.host, "host");
  EXPECT_EQ(p.path, "/path");
  EXPECT_EQ(p.user, "");  // absent pieces come back empty
  EXPECT_EQ(p.password, "");
  EXPECT_EQ(p.extra, "?q");
  EXPECT_EQ(p.port, 8080);

  succeed = false;
  Pieces untouched;
  EXPECT_FALSE(SplitRecorded("anything", untouched));
  EXPECT_EQ(untouched, Pieces{});
  succeed = true;
}

bool UnterminatedSplitter(const char*, std::uint32_t, std::uint32_t, inet::URL_COMPONENTSA* c) {
  std::memset(c->lpszHostName, 'h', c->dwHostNameLength);  // no NUL left anywhere
  return true;
}

TEST(SplitURLContract, APieceWithoutTerminatorStaysWithinItsBuffer) {
  Pieces p;
  ASSERT_TRUE(detail::SplitURLWith(&UnterminatedSplitter, "x", p.scheme, p.host, p.path, p.user,
                                   p.password, p.extra, p.port));
  EXPECT_EQ(p.host, std::string(257, 'h'));
}

// ---- The real splitter of the internet functions.

struct SplitCase {
  const char* url;
  Pieces pieces;
};

TEST(SplitURL, SplitsAndDecodesThePieces) {
  const SplitCase cases[] = {
      // No scheme: split as if "http://" stood in front.
      {"127.0.0.1/downloads/vpaywin7.exe",
       {"http", "127.0.0.1", "/downloads/vpaywin7.exe", "", "", "", 80}},
      {"http://127.0.0.1/a%20b.exe", {"http", "127.0.0.1", "/a b.exe", "", "", "", 80}},
      {"http://127.0.0.1:8080/x", {"http", "127.0.0.1", "/x", "", "", "", 8080}},
      {"https://127.0.0.1/x", {"https", "127.0.0.1", "/x", "", "", "", 443}},
      {"https://127.0.0.1:8443/x", {"https", "127.0.0.1", "/x", "", "", "", 8443}},
      {"http://us%65r:p%40ss@127.0.0.1/x", {"http", "127.0.0.1", "/x", "user", "p@ss", "", 80}},
      {"http://127.0.0.1/cgi?a=1&b=%41#top",
       {"http", "127.0.0.1", "/cgi", "", "", "?a=1&b=A#top", 80}},
  };
  for (const SplitCase& c : cases) {
    Pieces p;
    EXPECT_TRUE(Split(c.url, p)) << c.url;
    EXPECT_EQ(p.scheme, c.pieces.scheme) << c.url;
    EXPECT_EQ(p.host, c.pieces.host) << c.url;
    EXPECT_EQ(p.path, c.pieces.path) << c.url;
    EXPECT_EQ(p.user, c.pieces.user) << c.url;
    EXPECT_EQ(p.password, c.pieces.password) << c.url;
    EXPECT_EQ(p.extra, c.pieces.extra) << c.url;
    EXPECT_EQ(p.port, c.pieces.port) << c.url;
  }
}

TEST(SplitURL, PiecesUpToTheirCapacityFitOneMoreFails) {
  const std::string host256(252, 'h');  // + ".com" = 256 characters
  const std::string path2048 = "/" + std::string(2047, 'p');
  const std::string extra2048 = "?" + std::string(2047, 'e');
  const std::string user128(128, 'u');
  const std::string password128(128, 'w');
  const std::string fits[] = {
      "http://" + host256 + ".com/x",
      "http://127.0.0.1" + path2048,
      "http://127.0.0.1/x" + extra2048,
      "http://" + user128 + ":" + password128 + "@127.0.0.1/x",
  };
  const std::string too_long[] = {
      "http://h" + host256 + ".com/x",
      "http://127.0.0.1" + path2048 + "p",
      "http://127.0.0.1/x" + extra2048 + "e",
      "http://u" + user128 + ":pw@127.0.0.1/x",
      "http://user:w" + password128 + "@127.0.0.1/x",
  };
  for (const std::string& url : fits) {
    Pieces p;
    EXPECT_TRUE(Split(url, p)) << url.size();
  }
  for (const std::string& url : too_long) {
    Pieces p;
    EXPECT_FALSE(Split(url, p)) << url.size();
    EXPECT_EQ(p, Pieces{}) << url.size();
  }
}

TEST(SplitURL, RejectedURLsWriteNoOutput) {
  // "://" inside the query means no "http://" is put in front, so there is no scheme at all.
  for (const char* url : {"127.0.0.1/go?to=http://127.0.0.2/", "", "http://"}) {
    Pieces p;
    EXPECT_FALSE(Split(url, p)) << url;
    EXPECT_EQ(p, Pieces{}) << url;
  }
}

}  // namespace
}  // namespace winhttp
