// A setting libcurl refuses fails the send: no request goes out with settings other than the
// caller's. libcurl refuses every text longer than its input limit (8,000,000 bytes), so each
// case hands one of the request's texts over that limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "inet_test_support.h"
#include "testsupport/servers.h"

namespace {

using namespace inet;
using inet_test::Exchange;
using inet_test::ExchangeOptions;

const std::string& HugeText() {
  static const std::string text(9u << 20, 'a');
  return text;
}

struct RefusedCase {
  const char* name;
  void (*prepare)(ExchangeOptions& options);  // before the handles are opened
  std::uint32_t text_option;                  // 0, or an option set to the huge text afterwards
};

void PrintTo(const RefusedCase& refused, std::ostream* out) {
  *out << refused.name;
}

const RefusedCase kCases[] = {
    {"Agent", [](ExchangeOptions& o) { o.agent = HugeText(); }, 0},
    {"Referrer", [](ExchangeOptions& o) { o.referrer = HugeText(); }, 0},
    // Refused, libcurl would send GET instead.
    {"Verb", [](ExchangeOptions& o) { o.verb = HugeText(); }, 0},
    {"ConnectionUserName", [](ExchangeOptions& o) { o.user = HugeText(); }, 0},
    {"ConnectionPassword",
     [](ExchangeOptions& o) {
       o.user = "user";
       o.password = HugeText();
     },
     0},
    {"ProxyUserNameOption", [](ExchangeOptions&) {}, INTERNET_OPTION_PROXY_USERNAME},
    // Refused, libcurl would go to the environment's proxy or direct.
    {"NamedProxy",
     [](ExchangeOptions& o) {
       o.access = INTERNET_OPEN_TYPE_PROXY;
       o.proxy = HugeText() + ":3128";
     },
     0},
};

class RefusedSetting : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSetting, FailsTheSendAndSendsNothing) {
  testsupport::ScriptedServer server({{.steps = {testsupport::Respond(200, {}, "ok")}}});
  ExchangeOptions options;
  GetParam().prepare(options);
  Exchange exchange(server.Url("/refused"), options);
  if (GetParam().text_option != 0) exchange.SetTextOption(GetParam().text_option, HugeText());

  EXPECT_FALSE(exchange.Send());
  EXPECT_EQ(exchange.error, ERROR_INTERNET_INTERNAL_ERROR);
  // The failure sticks: reading reports it too.
  char buffer[16];
  std::uint32_t read = 1;
  EXPECT_FALSE(InternetReadFile(exchange.request(), buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 0u);
  // Give a request that did go out time to arrive.
  EXPECT_FALSE(server.WaitForRequests(1, std::chrono::milliseconds(300)));
  EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(TextOverLibcurlsLimit, RefusedSetting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
