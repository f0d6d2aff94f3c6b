#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace update::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Decodes exactly out.size() bytes from padded standard base64; false for anything else (other
// characters, wrong padding, a different length, stray bits in the last character).
bool DecodeBase64(std::string_view text, std::span<std::uint8_t> out) {
  // libsodium's decoder takes some bytes above 127 for base64 characters: they never get there.
  const auto base64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  };
  if (!std::all_of(text.begin(), text.end(), base64)) return false;
  std::size_t decoded = 0;
  return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &decoded,
                           nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
         decoded == out.size();
}

// The next line of `rest` without its LF and one CR before it; `rest` moves past it. The last
// line may lack its LF.
std::string_view TakeLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool Ed25519Holds(const std::array<std::uint8_t, 64>& signature,
                  std::span<const std::uint8_t> message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     key.key.data()) == 0;
}

}  // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
  std::array<std::uint8_t, 2 + 8 + 32> raw{};
  if (!DecodeBase64(text, raw) || raw[0] != 'E' || raw[1] != 'd') return std::nullopt;
  PublicKey key;
  std::copy_n(raw.begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(raw.begin() + 2 + key.key_id.size(), key.key.size(), key.key.begin());
  return key;
}

std::optional<Signature> ParseSignatureFile(std::string_view file) {
  // A NUL has no place in any line; where comments are C strings it would cut them short.
  if (file.size() > kMaxSignatureFileSize || file.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::string_view rest = file;
  const std::string_view untrusted = TakeLine(rest);
  const std::string_view signature_line = TakeLine(rest);
  const std::string_view trusted = TakeLine(rest);
  const std::string_view global_line = TakeLine(rest);
  if (!rest.empty() || !untrusted.starts_with(kUntrustedPrefix) ||
      !trusted.starts_with(kTrustedPrefix))
    return std::nullopt;

  std::array<std::uint8_t, 2 + 8 + 64> raw{};
  Signature signature;
  if (!DecodeBase64(signature_line, raw) || !DecodeBase64(global_line, signature.global_signature))
    return std::nullopt;
  if (raw[0] != 'E') return std::nullopt;
  if (raw[1] == 'd') {
    signature.algorithm = Algorithm::kPlain;
  } else if (raw[1] == 'D') {
    signature.algorithm = Algorithm::kPrehashed;
  } else {
    return std::nullopt;
  }
  std::copy_n(raw.begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(raw.begin() + 2 + signature.key_id.size(), signature.signature.size(),
              signature.signature.begin());
  signature.trusted_comment = trusted.substr(kTrustedPrefix.size());
  return signature;
}

Verdict Verify(const PublicKey& key, const Signature& signature,
               std::span<const std::uint8_t> data) {
  if (sodium_init() < 0) return Verdict::kNoCryptography;
  if (signature.key_id != key.key_id) return Verdict::kOtherKey;
  if (signature.algorithm == Algorithm::kPrehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    if (!Ed25519Holds(signature.signature, hash, key)) return Verdict::kBadSignature;
  } else if (!Ed25519Holds(signature.signature, data, key)) {
    return Verdict::kBadSignature;
  }
  // The trusted comment is signed together with the signature it belongs to.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!Ed25519Holds(signature.global_signature, global, key)) return Verdict::kBadTrustedComment;
  return Verdict::kValid;
}

Verdict VerifyFile(std::string_view public_key, std::string_view signature_file,
                   std::span<const std::uint8_t> data) {
  const std::optional<PublicKey> key = ParsePublicKey(public_key);
  if (!key) return Verdict::kMalformedKey;
  const std::optional<Signature> signature = ParseSignatureFile(signature_file);
  if (!signature) return Verdict::kMalformedSignature;
  return Verify(*key, *signature, data);
}

}  // namespace update::minisign
