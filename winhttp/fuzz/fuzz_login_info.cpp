// libFuzzer target: the LInfo record of a form file. The input is read as a record: a valid one
// must be exactly what EncodeLoginInfo writes for the strings it gives; an invalid one must give
// EReadError naming LInfo and leave the strings alone. The input is also cut into a user name and
// a password (its first byte chooses where): they must come back from their record unchanged, or,
// when they are too long together, EncodeLoginInfo must refuse them with EWriteError. Any other
// exception escapes and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fuzz_require.h"
#include "vcl/exceptions.h"
#include "vcl/streams.h"
#include "winhttp/login_component.h"

namespace {

using winhttp::DecodeLoginInfo;
using winhttp::EncodeLoginInfo;

void Decode(const std::uint8_t* data, std::size_t size, std::string& username,
            std::string& password) {
  vcl::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  stream.SetPosition(0);
  DecodeLoginInfo(stream, username, password);
}

void CheckRecord(const std::uint8_t* data, std::size_t size) {
  std::string username = "user before";
  std::string password = "password before";
  try {
    Decode(data, size, username, password);
  } catch (const vcl::EReadError& e) {
    REQUIRE(std::string_view(e.what()).starts_with("Invalid LInfo record: "));
    REQUIRE(username == "user before" && password == "password before");
    return;
  }
  const std::vector<std::uint8_t> record = EncodeLoginInfo(username, password);
  REQUIRE(record == std::vector<std::uint8_t>(data, data + size));
}

void CheckStrings(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string chars(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = data[0] % size;
  const std::string username = chars.substr(0, cut);
  const std::string password = chars.substr(cut);
  std::vector<std::uint8_t> record;
  try {
    record = EncodeLoginInfo(username, password);
  } catch (const vcl::EWriteError&) {
    REQUIRE(chars.size() > winhttp::kLoginInfoMaxChars);
    return;
  }
  REQUIRE(chars.size() <= winhttp::kLoginInfoMaxChars && record.size() == chars.size() + 2);
  std::string decoded_user, decoded_password;
  Decode(record.data(), record.size(), decoded_user, decoded_password);
  REQUIRE(decoded_user == username && decoded_password == password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckRecord(data, size);
  CheckStrings(data, size);
  return 0;
}
