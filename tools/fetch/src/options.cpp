/*
 * Parses the arguments of fetch in one pass. A word that is not an option, or any word after "--",
 * becomes the URL. Each option either sets a flag or takes a value, found after '=' in the long
 * forms or in the next argument. Only the first fault is kept, but the scan goes on so that a
 * later --help still wins. The checks on the URL and on -C come after the loop. UsageText returns
 * the fixed --help text.
 */
#include "options.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace fetch {
namespace {

// A decimal number of digits only (no sign, no blanks) within [low, high].
std::optional<std::uint64_t> Number(std::string_view text, std::uint64_t low, std::uint64_t high) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars reads no sign and no leading blank, and stop != end refuses trailing text, so "+80"
  // and "12ms" both fail; a value too large for 64 bits sets an error as well.
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

}  // namespace

ParseResult ParseCommandLine(std::span<const std::string_view> arguments) {
  Options options;
  std::string error;
  // Keeps only the first message, so a later fault can't replace the one the user hit first.
  const auto fail = [&error](std::string message) {
    if (error.empty()) error = std::move(message);
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" is shorter than two characters, so it counts as a URL.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      // A second word is reported as "more than one URL" even when it is empty; emptiness is
      // reported only for the first.
      if (!options.url.empty()) {
        fail("more than one URL: " + Quoted(options.url) + " and " + Quoted(argument));
      } else if (argument.empty()) {
        fail("the URL is empty");
      } else {
        options.url = argument;
      }
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string_view> attached;  // --name=value
    // Only the long forms split at '='. "-o=x" stays whole and is refused as an unknown option.
    if (argument.starts_with("--")) {
      if (const auto equals = argument.find('='); equals != std::string_view::npos) {
        name = argument.substr(0, equals);
        attached = argument.substr(equals + 1);
      }
    }
    const std::string shown(name);
    const auto value = [&]() -> std::optional<std::string_view> {
      if (attached) return attached;
      // Takes the next argument whatever it looks like and advances i past it. So "--timeout -5"
      // reads "-5" as the value.
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    const auto flag = [&](bool& target) {
      // The flag is still set after the fault, so "--help=x" records an error yet ends in help.
      if (attached) fail(shown + " takes no value");
      target = true;
    };

    if (name == "-h" || name == "--help") {
      flag(options.help);
    } else if (name == "-C" || name == "--continue") {
      flag(options.resume);
    } else if (name == "-o" || name == "--output") {
      const auto file = value();
      if (!file || file->empty()) {
        fail(shown + " needs a file name");
      } else {
        options.output = *file;
      }
    } else if (name == "--proxy") {
      // value_or("") turns a missing value into an empty text, which has no colon and is refused,
      // quoted as "".
      const auto text = value().value_or("");
      // The last ':' separates the port, so the host itself may hold colons. A missing colon, an
      // empty host (colon at 0) or a port outside 1..65535 is refused. Example: "proxy.lan:3128"
      // gives host "proxy.lan" and port 3128.
      const auto colon = text.rfind(':');
      const auto port =
          colon == std::string_view::npos ? std::nullopt : Number(text.substr(colon + 1), 1, 65535);
      if (colon == 0 || !port) {
        fail("--proxy wants HOST:PORT with a port from 1 to 65535, not " + Quoted(text));
      } else {
        options.proxy =
            ProxyAddress{std::string(text.substr(0, colon)), static_cast<std::int32_t>(*port)};
      }
    } else if (name == "--user") {
      const auto text = value().value_or("");
      // The first ':' separates, so "ann:s3:cr:et" gives name "ann" and password "s3:cr:et". An
      // empty name is refused, but an empty password after the colon is accepted.
      const auto colon = text.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        fail("--user wants NAME:PASSWORD, not " + Quoted(text));
      } else {
        options.user =
            Credentials{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
      }
    } else if (name == "--timeout") {
      const auto text = value().value_or("");
      // The upper bound is the 32-bit maximum, so the cast below keeps every accepted value.
      const auto ms = Number(text, 1, std::numeric_limits<std::uint32_t>::max());
      if (!ms) {
        fail("--timeout wants milliseconds from 1 to 4294967295, not " + Quoted(text));
      } else {
        options.timeout_ms = static_cast<std::uint32_t>(*ms);
      }
    } else {
      fail("unknown option " + shown);
    }
  }

  // Help is returned before any other check, even when faults were recorded or no URL came.
  if (options.help) return {options, {}};
  if (!error.empty()) return {std::nullopt, error};
  if (options.url.empty()) return {std::nullopt, "no URL given"};
  if (options.resume && options.output.empty()) {
    return {std::nullopt, "-C resumes into the file of -o: give -o FILE"};
  }
  return {options, {}};
}

std::string UsageText() {
  return R"(Usage: fetch URL [-o FILE] [-C] [--proxy HOST:PORT] [--user NAME:PASSWORD]
             [--timeout MS]

Downloads URL with the HTTP transfer component TWinHTTP. URL is http://..., https://... or
file://..., or a host and path without scheme, which means http://.

  -o, --output FILE     write the body into FILE (created, or emptied first); without -o the
                        body goes to standard output once it is complete
  -C, --continue        resume into FILE: keep what it holds and fetch only the rest; the last
                        64 KiB of FILE are fetched again and must match the server's bytes
  --proxy HOST:PORT     go through this HTTP proxy (default: the http_proxy, https_proxy and
                        no_proxy settings of the environment)
  --user NAME:PASSWORD  credentials for the server (Basic or Digest); the first ':' separates
                        the name
  --timeout MS          give up after MS milliseconds without progress in connecting, sending
                        or receiving (default: 60000 for each)
  -h, --help            print this text

On a terminal, a progress line on standard error shows the percentage, the bytes received, the
rate and the time left, as the component reports them; nothing when standard error is not a
terminal. Ctrl-C stops the download (a second Ctrl-C stops it at once); FILE keeps what arrived,
and -C resumes it.

Exit codes:
  0    the whole body arrived and was written
  1    the transfer failed without a more specific report
  2    the command line is wrong
  3    the server answered with an error status (anything but 200 and 206)
  4    the connection was lost before the body was complete (-C resumes)
  5    no response: the host can't be reached, refused the connection or stayed silent
  6    the output file can't be written, or -C found that it differs from the server's copy
  130  stopped by Ctrl-C
)";
}

}  // namespace fetch
