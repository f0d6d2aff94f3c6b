// Handlers as plain lambdas: every event type of the component takes one by direct assignment,
// the object+method form still binds, and firing reaches whichever was assigned.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "winhttp/winhttp.h"

namespace {

using namespace winhttp;

// Its Done member has exactly the parameter list of TWinHTTPDoneEvent, so Bind can attach it; got
// keeps the type and size of the last call as "type size".
class Owner {
 public:
  void Done(vcl::TObject*, const std::string& type, std::int32_t size, vcl::TStream*) {
    got = type + " " + std::to_string(size);
  }
  std::string got;
};

// One handler is assigned per event, then each event fires once in the same order, so the expected
// list proves every assignment took and fired the handler it was given.
TEST(EventLambda, EveryEventTypeTakesALambdaDirectly) {
  auto http = vcl::MakeComponent<TWinHTTP>();
  std::vector<std::string> fired;
  http->OnBeforeSendRequest = [&](vcl::TObject*, void*) { fired.push_back("BeforeSendRequest"); };
  http->OnHeaderInfo = [&](vcl::TObject*, std::int32_t, const std::string&, const std::string&,
                           const std::string&, const std::string&, std::int32_t, const std::string&,
                           TDateTime, TDateTime, TDateTime, const std::string&, bool& go_on) {
    // Clearing the bool& shows the by-reference parameter: flag starts true below and must read
    // false after this fires.
    go_on = false;
    fired.push_back("HeaderInfo");
  };
  http->OnDone = [&](vcl::TObject*, const std::string&, std::int32_t, vcl::TStream*) {
    fired.push_back("Done");
  };
  http->OnProgress = [&](vcl::TObject*, const std::string&, std::int32_t, std::int32_t,
                         std::int32_t, std::int32_t, std::uint8_t, float,
                         vcl::TStream*) { fired.push_back("Progress"); };
  http->OnStatus = [&](vcl::TObject*, std::uint32_t, const std::string&) {
    fired.push_back("Status");
  };
  http->OnRedirected = [&](vcl::TObject*, const std::string&) { fired.push_back("Redirected"); };
  http->OnUploadProgress = [&](vcl::TObject*, std::int32_t, std::int32_t, std::int32_t,
                               std::int32_t, std::uint8_t,
                               float) { fired.push_back("UploadProgress"); };
  http->OnUploadFieldRequest = [&](vcl::TObject*, std::uint16_t, vcl::TMemoryStream*, std::string&,
                                   std::string&) { fired.push_back("UploadFieldRequest"); };
  http->OnConnLost = [&](vcl::TObject*, const std::string&, std::int32_t, std::int32_t,
                         vcl::TStream*) { fired.push_back("ConnLost"); };
  http->OnHTTPError = [&](vcl::TObject*, std::int32_t, vcl::TStream*) {
    fired.push_back("HTTPError");
  };
  http->OnPasswordRequest = [&](vcl::TObject*, const std::string&, bool& again) {
    // Sets flag back to true, which the check after the password event relies on, since HeaderInfo
    // left it false.
    again = true;
    fired.push_back("PasswordRequest");
  };
  http->OnProxyAuthenticationRequest = [&](vcl::TObject*, std::string& user, std::string&, bool&) {
    // Written through the reference, so the caller's string a holds "proxy-user" after the proxy
    // event fires.
    user = "proxy-user";
    fired.push_back("ProxyAuthenticationRequest");
  };
  http->OnWaitTimeoutExpired = [&](vcl::TObject*, bool&) { fired.push_back("WaitTimeout"); };
  http->OnAnyError = [&](vcl::TObject*) { fired.push_back("AnyError"); };
  // Generic lambdas and lambdas with a result are handlers too.
  http->OnAborted = [&](auto*) { fired.push_back("Aborted"); };
  // This one returns a value and pushes nothing, which is why "HostUnreachable" is absent from the
  // expected list.
  http->OnHostUnreachable = [&](vcl::TObject*) { return fired.size(); };

  vcl::TMemoryStream stream;
  std::string a, b;
  // Starts true so that HeaderInfo's handler turning it false can be seen.
  bool flag = true;
  http->OnBeforeSendRequest.Fire(http.get(), nullptr);
  http->OnHeaderInfo.Fire(http.get(), 200, "", "", "", "", 0, "", 0.0, 0.0, 0.0, "", flag);
  EXPECT_FALSE(flag);  // the var parameter reached the handler by reference
  http->OnDone.Fire(http.get(), "", 0, &stream);
  http->OnProgress.Fire(http.get(), "", 0, 0, 0, 0, 0, 0.0f, &stream);
  http->OnStatus.Fire(http.get(), 10, "Connected");
  http->OnRedirected.Fire(http.get(), "http://x/");
  http->OnUploadProgress.Fire(http.get(), 0, 0, 0, 0, 0, 0.0f);
  http->OnUploadFieldRequest.Fire(http.get(), 0, &stream, a, b);
  http->OnConnLost.Fire(http.get(), "", 0, 0, &stream);
  http->OnHTTPError.Fire(http.get(), 404, &stream);
  http->OnPasswordRequest.Fire(http.get(), "realm", flag);
  EXPECT_TRUE(flag);
  http->OnProxyAuthenticationRequest.Fire(http.get(), a, b, flag);
  EXPECT_EQ(a, "proxy-user");
  http->OnWaitTimeoutExpired.Fire(http.get(), flag);
  http->OnAnyError.Fire(http.get());
  http->OnAborted.Fire(http.get());
  // Fire gives true here because a handler is assigned; the unassigned Fire in the next test gives
  // false.
  EXPECT_TRUE(http->OnHostUnreachable.Fire(http.get()));
  // Fifteen entries, one per pushing handler, in firing order; any handler that failed to bind
  // would leave a gap.
  EXPECT_EQ(fired,
            (std::vector<std::string>{
                "BeforeSendRequest", "HeaderInfo", "Done", "Progress", "Status", "Redirected",
                "UploadProgress", "UploadFieldRequest", "ConnLost", "HTTPError", "PasswordRequest",
                "ProxyAuthenticationRequest", "WaitTimeout", "AnyError", "Aborted"}));
}

TEST(EventLambda, MethodsAndWrappedHandlersStillBindAndNullptrClears) {
  Owner owner;
  // Bind joins an object, one of its member functions and a name; the name is what HandlerName
  // returns.
  TWinHTTPDoneEvent done = TWinHTTPDoneEvent::Bind(&owner, &Owner::Done, "Done");
  EXPECT_EQ(done.HandlerName(), "Done");
  done.Fire(nullptr, "text/plain", 7, nullptr);
  EXPECT_EQ(owner.got, "text/plain 7");

  int calls = 0;
  TNotifyEvent wrapped = TNotifyEvent([&](vcl::TObject*) { ++calls; });
  // The copy carries the same lambda, so firing it once brings calls to exactly 1.
  TNotifyEvent copy = wrapped;
  copy.Fire(nullptr);
  EXPECT_EQ(calls, 1);
  // Assigning nullptr unassigns the handler; Fire then runs nothing and returns false.
  copy = nullptr;
  EXPECT_FALSE(copy.Assigned());
  EXPECT_FALSE(copy.Fire(nullptr));
}

}  // namespace
