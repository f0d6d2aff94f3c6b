// Minisign signatures made by the real minisign tool, verified by update/minisign.h: what holds,
// what every kind of change turns it into, and the strict reading of hostile signature files.

#include "update/minisign.h"

#include <sodium.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "minisign_tool.h"
#include "testsupport/process.h"

namespace update::minisign {

// Verdicts by name in the tests' failure messages.
void PrintTo(Verdict verdict, std::ostream* os) {
  // Indexed by the verdict's underlying value, so the names must stay in the order of Verdict's
  // enumerators.
  constexpr const char* kNames[] = {"valid",          "malformed key", "malformed signature",
                                    "other key",      "bad signature", "bad trusted comment",
                                    "no cryptography"};
  *os << kNames[static_cast<int>(verdict)];
}

}  // namespace update::minisign

namespace updatetest {
namespace {

using update::minisign::Algorithm;
using update::minisign::kMaxSignatureFileSize;
using update::minisign::ParsePublicKey;
using update::minisign::ParseSignatureFile;
using update::minisign::Verdict;
using update::minisign::Verify;
using update::minisign::VerifyFile;

// A view over the string's own storage with nothing copied, valid only while `text` lives; each
// call's string outlives the Verify call it feeds.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Splits at each '\n' and keeps empty lines. Text after the last '\n' is dropped, so
// Join(Lines(f)) gives back f only for an f that ends in '\n'.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(file.substr(start, end - start));
  return lines;
}

// Puts `end` after every line, the last one included; "\r\n" gives the CR LF form of a file.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string file;
  for (const std::string& line : lines) file += line + end;
  return file;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  // ENCODED_LEN counts the terminating NUL that sodium_bin2base64 writes, so the buffer is one
  // longer than the text.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminator
  return text;
}

std::vector<std::uint8_t> Unbase64(const std::string& text) {
  // Sized as the text, since decoding never grows it; a decoding failure becomes a test failure,
  // and the buffer is then cut to the decoded length.
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t size = 0;
  EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(size);
  return bytes;
}

// The maker's key (the one trusted) and a stranger's come from WithSuiteKeys.
class MinisignTest : public WithSuiteKeys {
 protected:
  // A 100000-byte pattern, so the change at index 50000 below falls in its middle.
  const std::string installer_ = testsupport::PatternBytes(0, 100000);
};

TEST_F(MinisignTest, SignaturesOfTheMinisignToolHold) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> options;
    Algorithm algorithm;
    std::string trusted_comment;  // empty: minisign's own, which names the file
  };
  const Case cases[] = {
      {"prehashed, minisign's default", installer_, {}, Algorithm::kPrehashed, ""},
      {"legacy, over the file itself", installer_, {"-l"}, Algorithm::kPlain, ""},
      {"own trusted comment",
       installer_,
       {"-t", "release 7.1\tfor everyone"},
       Algorithm::kPrehashed,
       "release 7.1\tfor everyone"},
      {"empty file", "", {}, Algorithm::kPrehashed, ""},
      {"empty file, legacy", "", {"-l"}, Algorithm::kPlain, ""},
  };
  // Parsed once: every case signs with the maker's key, so its key id must come back in each
  // signature.
  const auto key = ParsePublicKey(maker_->public_key());
  ASSERT_TRUE(key);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = maker_->SignWith(c.content, c.options);
    const auto signature = ParseSignatureFile(file);
    ASSERT_TRUE(signature) << file;
    EXPECT_EQ(signature->algorithm, c.algorithm);
    EXPECT_EQ(signature->key_id, key->key_id);
    // Only a comment the case sets is compared; minisign's default text is not fixed by the case.
    if (!c.trusted_comment.empty()) {
      EXPECT_EQ(signature->trusted_comment, c.trusted_comment);
    }
    // The two empty-file cases check that zero bytes verify under both algorithms.
    EXPECT_EQ(Verify(*key, *signature, Bytes(c.content)), Verdict::kValid);
  }
  // What the maker's script makes.
  EXPECT_EQ(VerifyFile(maker_->public_key(), maker_->Sign(installer_), Bytes(installer_)),
            Verdict::kValid);
}

TEST_F(MinisignTest, EveryChangeToTheFileOrItsSignatureIsRefusedForWhatItIs) {
  const std::string signed_file = maker_->Sign(installer_);
  const std::string legacy_file = maker_->SignWith(installer_, {"-l"});
  const std::string other_file = maker_->Sign(installer_ + "!");
  const std::string strangers_file = stranger_->Sign(installer_);
  std::string changed = installer_;
  // Flips the lowest bit of the middle byte: the length stays 100000 and only the content differs.
  changed[50000] ^= 1;
  const auto key = *ParsePublicKey(maker_->public_key());

  // The stranger's signature under the maker's key id: only the cryptography can tell.
  auto forged = *ParseSignatureFile(strangers_file);
  // With the maker's key id the id check passes, so the refusal must come from the signature
  // itself.
  forged.key_id = key.key_id;
  // A prehashed signature claimed to be over the file itself.
  auto relabelled = *ParseSignatureFile(signed_file);
  // Checking a prehashed signature as plain checks it over other bytes, so it must fail as a bad
  // signature.
  relabelled.algorithm = Algorithm::kPlain;
  // The trusted comment changed, its global signature kept.
  std::vector<std::string> lines = Lines(signed_file);
  // The third line, the trusted comment, changes while the fourth, the global signature over it,
  // stays.
  lines[2] += " (not really)";
  const std::string other_comment = Join(lines);
  // The global signature of another signature.
  lines = Lines(signed_file);
  // A genuine global signature, but one made over the signature of installer_ + "!" and its
  // comment.
  lines[3] = Lines(other_file)[3];
  const std::string other_global = Join(lines);

  struct Case {
    const char* what;
    std::string file;
    std::string data;
    Verdict verdict;
  };
  // Each change has its own verdict. A key id of another key gives kOtherKey. Data the signature
  // does not cover gives kBadSignature. A global signature not over this signature and comment
  // gives kBadTrustedComment.
  const Case cases[] = {
      {"one changed byte", signed_file, changed, Verdict::kBadSignature},
      {"one changed byte, legacy", legacy_file, changed, Verdict::kBadSignature},
      {"first byte changed", signed_file, std::string("\x01") + installer_.substr(1),
       Verdict::kBadSignature},
      {"one byte more", signed_file, installer_ + "x", Verdict::kBadSignature},
      {"one byte less", signed_file, installer_.substr(0, installer_.size() - 1),
       Verdict::kBadSignature},
      {"signature of another file", other_file, installer_, Verdict::kBadSignature},
      {"signature by another key", strangers_file, installer_, Verdict::kOtherKey},
      {"changed trusted comment", other_comment, installer_, Verdict::kBadTrustedComment},
      {"global signature of another signature", other_global, installer_,
       Verdict::kBadTrustedComment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VerifyFile(maker_->public_key(), c.file, Bytes(c.data)), c.verdict);
  }
  // The forged and relabelled signatures exist only parsed, so they go to Verify directly.
  EXPECT_EQ(Verify(key, forged, Bytes(installer_)), Verdict::kBadSignature);
  EXPECT_EQ(Verify(key, relabelled, Bytes(installer_)), Verdict::kBadSignature);
}

TEST_F(MinisignTest, EveryTruncationOfASignatureFileIsRefused) {
  const std::string file = maker_->Sign(installer_);
  // The loop below leaves out exactly one prefix, the file without this final line end, which is
  // checked on its own.
  ASSERT_EQ(file.back(), '\n');
  // For a 300-character file this tries sizes 0 through 298; the 299-character prefix is the one
  // expected to hold.
  for (std::size_t size = 0; size + 1 < file.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(VerifyFile(maker_->public_key(), file.substr(0, size), Bytes(installer_)),
              Verdict::kMalformedSignature);
  }
  // Only the last line end may be missing: everything signed is there.
  EXPECT_EQ(VerifyFile(maker_->public_key(), file.substr(0, file.size() - 1), Bytes(installer_)),
            Verdict::kValid);
}

TEST_F(MinisignTest, SignatureFilesAreReadStrictly) {
  const std::string file = maker_->Sign(installer_);
  // Untrusted comment, base64 signature, trusted comment, global signature.
  const std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::uint8_t> raw = Unbase64(lines[1]);
  // The minisign layout: two algorithm bytes, an eight-byte key id and a 64-byte Ed25519
  // signature.
  ASSERT_EQ(raw.size(), 74u);
  // The file with line `index` replaced by `line`.
  auto with_line = [&](std::size_t index, const std::string& line) {
    std::vector<std::string> changed = lines;
    changed[index] = line;
    return Join(changed);
  };
  // Re-encodes changed bytes canonically, so only the byte change is under test, not the encoding.
  auto with_raw = [&](std::vector<std::uint8_t> bytes) { return with_line(1, Base64(bytes)); };
  std::vector<std::uint8_t> unknown = raw;
  unknown[1] = 'x';
  std::vector<std::uint8_t> lower = raw;
  lower[0] = 'e';
  // Both still decode as base64, but to one byte too few or too many.
  const std::vector<std::uint8_t> short_raw(raw.begin(), raw.end() - 1);
  std::vector<std::uint8_t> long_raw = raw;
  long_raw.push_back(0);
  // The last base64 character carries two unused bits: set, the text is not canonical.
  std::string stray_bits = lines[1];
  // 74 bytes are 24 full three-byte groups plus two left over. Those two take three characters and
  // one '=', 18 bits for 16, so the character before '=' carries two unused bits.
  const std::size_t last = stray_bits.find('=') - 1;
  // A canonical last character has its two low bits clear, a value that is a multiple of four. The
  // next ASCII code is then also the next base64 character, so 'Q' (16) becomes 'R' (17) and only
  // an unused bit is set.
  stray_bits[last] = stray_bits[last] == 'A' ? 'B' : static_cast<char>(stray_bits[last] + 1);

  // substr(17) removes "trusted comment: ". The NUL literal needs its length 22, the 19 characters
  // of "untrusted comment: " plus "a\0b", or the string would stop at the NUL.
  struct Case {
    const char* what;
    std::string file;
    Verdict verdict;
  };
  // Each refused case must give kMalformedSignature, not a cryptographic verdict. The limit case
  // adds kMaxSignatureFileSize characters to the comment alone, so the file exceeds the limit
  // whatever the rest weighs.
  const Case cases[] = {
      {"as made", file, Verdict::kValid},
      {"CR LF line ends", Join(lines, "\r\n"), Verdict::kValid},
      {"empty", "", Verdict::kMalformedSignature},
      {"untrusted comment without its prefix", with_line(0, "signature"),
       Verdict::kMalformedSignature},
      {"upper-case prefix", with_line(0, "Untrusted comment: x"), Verdict::kMalformedSignature},
      {"trusted comment without its prefix", with_line(2, lines[2].substr(17)),
       Verdict::kMalformedSignature},
      {"lines swapped", Join({lines[0], lines[2], lines[1], lines[3]}),
       Verdict::kMalformedSignature},
      {"blank line inserted", Join({lines[0], "", lines[1], lines[2], lines[3]}),
       Verdict::kMalformedSignature},
      {"a fifth line", file + "untrusted comment: more\n", Verdict::kMalformedSignature},
      {"a blank fifth line", file + "\n", Verdict::kMalformedSignature},
      {"blank after the signature", with_line(1, lines[1] + " "), Verdict::kMalformedSignature},
      // std::string(...) + ...: GCC 12 at -O3 sees an overlap (-Wrestrict) in "*" + std::string&&.
      {"not base64", with_line(1, std::string("*") + lines[1].substr(1)),
       Verdict::kMalformedSignature},
      {"a byte above 127 in the base64",
       with_line(1, lines[1].substr(0, 30) + "\xff" + lines[1].substr(31)),
       Verdict::kMalformedSignature},
      {"padding missing", with_line(1, lines[1].substr(0, lines[1].size() - 1)),
       Verdict::kMalformedSignature},
      {"stray bits", with_line(1, stray_bits), Verdict::kMalformedSignature},
      {"one byte short", with_raw(short_raw), Verdict::kMalformedSignature},
      {"one byte long", with_raw(long_raw), Verdict::kMalformedSignature},
      {"unknown algorithm", with_raw(unknown), Verdict::kMalformedSignature},
      {"algorithm in lower case", with_raw(lower), Verdict::kMalformedSignature},
      {"global signature short", with_line(3, lines[3].substr(4)), Verdict::kMalformedSignature},
      {"NUL in the untrusted comment", with_line(0, std::string("untrusted comment: a\0b", 22)),
       Verdict::kMalformedSignature},
      {"larger than the limit",
       with_line(0, "untrusted comment: " + std::string(kMaxSignatureFileSize, 'x')),
       Verdict::kMalformedSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The key and the data stay right in every case, so the verdict reflects only the signature
    // file.
    EXPECT_EQ(VerifyFile(maker_->public_key(), c.file, Bytes(installer_)), c.verdict);
  }
}

TEST_F(MinisignTest, PublicKeysAreTakenOnlyInTheirOneLineForm) {
  const std::string key = maker_->public_key();
  // 56 base64 characters without padding decode to 42 bytes; the checks at the end read the key id
  // from byte 2 and the key from byte 10.
  ASSERT_EQ(key.size(), 56u);
  const std::vector<std::uint8_t> raw = Unbase64(key);
  std::vector<std::uint8_t> prehash_tag = raw;
  // The second tag byte becomes 'D', so the tag no longer reads "Ed".
  prehash_tag[1] = 'D';
  // The shape of a secret key: "Ed", the KDF and checksum tags, salt, limits, the key material.
  std::vector<std::uint8_t> secret = {'E', 'd', 'B', '2', 'B', '2'};
  // Zero-padded to 158 bytes: a well-formed base64 line that starts as a key's does but has
  // another length.
  secret.resize(158);
  struct Case {
    const char* what;
    std::string text;
  };
  const Case malformed[] = {
      {"empty", ""},
      {"with its line end", key + "\n"},
      {"with a blank before", " " + key},
      {"the .pub file", "untrusted comment: minisign public key\n" + key + "\n"},
      {"one character short", key.substr(1)},
      {"one character more", key + "A"},
      {"not Ed", Base64(prehash_tag)},
      {"a secret key's line", Base64(secret)},
  };
  // A valid signature, so the kMalformedKey below can only come from the key text.
  const std::string signature = maker_->Sign(installer_);
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.what);
    // Even a trailing line end or the whole .pub file is refused; only the bare key line is taken.
    EXPECT_FALSE(ParsePublicKey(c.text));
    EXPECT_EQ(VerifyFile(c.text, signature, Bytes(installer_)), Verdict::kMalformedKey);
  }
  const auto parsed = ParsePublicKey(key);
  ASSERT_TRUE(parsed);
  // The parsed key id and key must equal the raw bytes from offsets 2 and 10, as far as each
  // parsed array reaches.
  EXPECT_TRUE(std::equal(parsed->key_id.begin(), parsed->key_id.end(), raw.begin() + 2));
  EXPECT_TRUE(std::equal(parsed->key.begin(), parsed->key.end(), raw.begin() + 10));
}

}  // namespace
}  // namespace updatetest
