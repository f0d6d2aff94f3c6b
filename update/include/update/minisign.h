// Minisign signatures, as the maker signs releases with the "minisign" tool: the public key in its
// one-line form (what "minisign -P" takes) and the detached signature file (".minisig") of a
// signed file. Parsing is strict and bounded: the signature file comes from the network and is
// hostile input. Verification is libsodium's (Ed25519; BLAKE2b-512 for prehashed signatures) and
// covers the trusted comment's signature too.
//
// Formats (base64: the standard alphabet, padded):
//   public key: base64 of "Ed", an 8-byte key id and a 32-byte Ed25519 key (56 characters).
//   signature file: four lines, each ended by LF (a CR before it is allowed; the last line's end
//   may be missing), nothing after them:
//     "untrusted comment: " and any text
//     base64 of the algorithm, an 8-byte key id and a 64-byte signature; algorithm "ED" signs the
//       BLAKE2b-512 hash of the file (minisign's default), "Ed" the file itself
//     "trusted comment: " and the trusted comment
//     base64 of the 64-byte global signature over the signature and the trusted comment
//
// Ownership: plain values; nothing here keeps state or refers to its arguments after returning.
// Threads: any thread, concurrently.
// Failures: malformed input gives std::nullopt or a verdict other than kValid; nothing throws
// except std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm : std::uint8_t {
  kPlain,      // "Ed": the signature is over the file itself
  kPrehashed,  // "ED": the signature is over the file's BLAKE2b-512 hash
};

struct Signature {
  Algorithm algorithm = Algorithm::kPrehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The largest signature file taken: minisign's own limits on its comments keep a real one below
// it (a usual one is about 300 bytes).
inline constexpr std::size_t kMaxSignatureFileSize = 16 * 1024;

// The public key in the one-line form, without surrounding blanks or line end; std::nullopt when
// it is not one.
std::optional<PublicKey> ParsePublicKey(std::string_view text);

// The signature file's content; std::nullopt when it is not one, or is larger than
// kMaxSignatureFileSize.
std::optional<Signature> ParseSignatureFile(std::string_view file);

enum class Verdict {
  kValid,               // made by the key over exactly `data`, trusted comment included
  kMalformedKey,        // the public key text is not a public key
  kMalformedSignature,  // the signature file is not one
  kOtherKey,            // made by a key whose id is not the public key's
  kBadSignature,        // the signature does not hold for `data`
  kBadTrustedComment,   // the signature holds, the trusted comment's signature does not
  kNoCryptography,      // libsodium could not be initialised
};

// Whether `signature` is `key`'s signature of `data`.
Verdict Verify(const PublicKey& key, const Signature& signature,
               std::span<const std::uint8_t> data);

// ParsePublicKey, ParseSignatureFile and Verify in one.
Verdict VerifyFile(std::string_view public_key, std::string_view signature_file,
                   std::span<const std::uint8_t> data);

}  // namespace update::minisign
