// libFuzzer target: minisign signature files and public keys as a server or a build hands them
// over (update/minisign.h). Whatever the input, parsing and verifying never crash or read out of
// bounds, and:
//   - a signature file is taken only when it is at most kMaxSignatureFileSize bytes, holds no NUL,
//     and carries each binary field in its one canonical base64 form and its trusted comment as
//     written (the fields written back appear in the input);
//   - a signature that holds for the seeds' installer (the seed corpus has real ones, made with
//     the key below) holds for nothing else: one byte more, and it is refused;
//   - a public key is taken only as the 56 characters of its one-line form.
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fuzz_require.h"
#include "update/minisign.h"

namespace {

namespace minisign = update::minisign;

// The key of the seed corpus's signatures (a throwaway; its secret key was not kept), and the
// installer they sign.
constexpr std::string_view kSeedKey = "RWSdxBTgM8m0j58syOXP9h9RvsnY4VwrobwB/Cs/eI4diJrIMkc+bfZq";
constexpr std::string_view kSeedInstaller = "installer bytes\n";

std::string Base64(std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminator
  return text;
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void CheckSignatureFile(std::string_view input) {
  const auto signature = minisign::ParseSignatureFile(input);
  if (!signature) return;
  REQUIRE(input.size() <= minisign::kMaxSignatureFileSize);
  REQUIRE(input.find('\0') == std::string_view::npos);
  std::vector<std::uint8_t> raw = {'E', signature->algorithm == minisign::Algorithm::kPrehashed
                                            ? std::uint8_t{'D'}
                                            : std::uint8_t{'d'}};
  raw.insert(raw.end(), signature->key_id.begin(), signature->key_id.end());
  raw.insert(raw.end(), signature->signature.begin(), signature->signature.end());
  REQUIRE(input.find("\n" + Base64(raw)) != std::string_view::npos);
  REQUIRE(input.find("\ntrusted comment: " + signature->trusted_comment) != std::string_view::npos);
  REQUIRE(input.find("\n" + Base64(signature->global_signature)) != std::string_view::npos);

  const auto key = minisign::ParsePublicKey(kSeedKey);
  REQUIRE(key);
  if (minisign::Verify(*key, *signature, Bytes(kSeedInstaller)) != minisign::Verdict::kValid)
    return;
  const std::string longer = std::string(kSeedInstaller) + "x";
  REQUIRE(minisign::Verify(*key, *signature, Bytes(longer)) == minisign::Verdict::kBadSignature);
}

void CheckPublicKeys(std::string_view input) {
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string_view line = input.substr(start, end - start);
    if (minisign::ParsePublicKey(line)) REQUIRE(line.size() == 56 && line.starts_with("RW"));
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckSignatureFile(input);
  CheckPublicKeys(input);
  return 0;
}
