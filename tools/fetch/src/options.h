// The command line of fetch: parsed into Options, or refused with a message that names the fault.
//
// Pure functions: any thread; they throw nothing but std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fetch {

struct ProxyAddress {
  std::string host;
  std::int32_t port = 0;  // 1..65535
};

struct Credentials {
  std::string name;
  std::string password;  // may contain ':'; only the first ':' separates the name
};

struct Options {
  std::string url;
  std::string output;                       // empty: the body goes to standard output
  bool resume = false;                      // -C: keep what `output` holds and fetch the rest
  std::optional<ProxyAddress> proxy;        // none: the environment's proxy settings
  std::optional<Credentials> user;          // credentials for the server
  std::optional<std::uint32_t> timeout_ms;  // none: the transfer component's defaults
  bool help = false;                        // --help: print the usage, fetch nothing
};

// Either the options or the message of the first fault found ("unknown option --x").
struct ParseResult {
  std::optional<Options> options;
  std::string error;
};

// Parses the arguments after the program name. Options may come before or after the URL, with
// their value as the next argument or after '=' for the long forms; "--" ends the options. --help
// wins over every other fault.
ParseResult ParseCommandLine(std::span<const std::string_view> arguments);

// The text of --help.
std::string UsageText();

}  // namespace fetch
