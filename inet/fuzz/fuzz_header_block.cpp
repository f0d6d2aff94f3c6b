// libFuzzer target: a response head as libcurl's header callback hands it over (one line per call,
// line end included) goes into a HeaderBlock the way the request's callback feeds it, then every
// lookup HttpQueryInfoA makes of it is checked against a plain model of the head: the header
// fields as the block's contract defines them (a line starting with a blank continues the
// previous field's value, values trimmed), the status line's pieces, the raw forms' shape and the
// challenge schemes. Any difference, crash or sanitizer report aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "header_block.h"
#include "query_levels.h"
#include "testsupport/fuzz_require.h"

namespace {

using inet::detail::HeaderBlock;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return upper;
}

// What the block must answer: the first line and the fields in order.
struct Model {
  std::string first_line;
  std::vector<std::pair<std::string, std::string>> fields;  // name, value

  void Add(std::string_view line) {
    if (first_line.empty()) {
      first_line = line;
    } else if (IsBlank(line.front()) && !fields.empty()) {
      std::string& value = fields.back().second;
      value = Trim(value + ' ' + std::string(Trim(line)));
    } else {
      const std::size_t colon = line.find(':');
      const std::string_view name = Trim(line.substr(0, colon));
      const std::string_view value =
          colon == std::string_view::npos ? std::string_view() : Trim(line.substr(colon + 1));
      fields.emplace_back(name, value);
    }
  }

  // Values by lower-case name, in order.
  std::map<std::string, std::vector<std::string>> Groups() const {
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& [name, value] : fields) groups[Lower(name)].push_back(value);
    return groups;
  }

  // A challenge list offers `scheme` when an element (split at commas) starts with that word.
  bool Offers(std::string_view name, std::string_view scheme) const {
    for (const auto& [field, value] : fields) {
      if (Lower(field) != Lower(name)) continue;
      std::string_view rest = value;
      for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view element = Trim(rest.substr(0, comma));
        const std::string_view word = element.substr(0, element.find_first_of(" \t"));
        if (Lower(word) == Lower(scheme)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    return false;
  }
};

// Feeds one head the way the request's header callback does: line ends stripped, blank lines
// before the head skipped, the head ending at its first empty line.
void Feed(std::string_view text, HeaderBlock& block, Model& model) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) {
      if (block.empty()) continue;
      break;
    }
    block.AddLine(line);
    model.Add(line);
  }
}

void CheckStatusLine(const HeaderBlock& block, const Model& model) {
  const std::string_view line = model.first_line;
  REQUIRE(block.first_line() == line);
  REQUIRE(block.version() == line.substr(0, line.find(' ')));

  // A status is the three digits after the first space, of a line that starts with "HTTP/".
  const int status = block.status();
  if (status != 0) {
    REQUIRE(line.substr(0, 5) == "HTTP/");
    const std::string_view code = Trim(line.substr(line.find(' ') + 1));
    REQUIRE(code.size() >= 3 && IsDigit(code[0]) && IsDigit(code[1]) && IsDigit(code[2]));
    REQUIRE(code.size() == 3 || !IsDigit(code[3]));
    REQUIRE(status == (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  }

  const std::string_view reason = block.reason();
  REQUIRE(reason == Trim(reason));
  REQUIRE(reason.empty() || line.find(reason) != std::string_view::npos);
}

void CheckFields(const HeaderBlock& block, const Model& model) {
  const auto groups = model.Groups();
  const std::vector<std::string> none;
  auto values_of = [&](const std::string& name) -> const std::vector<std::string>& {
    const auto it = groups.find(Lower(name));
    return it == groups.end() ? none : it->second;
  };

  // The names a query level stands for, and the first names of the head: every lookup is a
  // linear scan, so checking every name of a long head would make a run quadratic.
  static const std::vector<std::string> kLevelNames = [] {
    std::vector<std::string> level_names;
    for (std::uint32_t level = 0; level < 128; ++level) {
      const std::string_view name = inet::detail::HeaderNameOfLevel(level);
      if (!name.empty()) level_names.emplace_back(name);
    }
    return level_names;
  }();
  std::vector<std::string> names = kLevelNames;
  for (std::size_t i = 0; i < model.fields.size() && i < 16; ++i) {
    names.push_back(model.fields[i].first);
  }

  for (const std::string& name : names) {
    const std::vector<std::string>& values = values_of(name);
    // Find: the k-th value, trimmed; nothing past the last; the name's case does not matter.
    for (std::size_t k = 0; k < values.size() && k < 4; ++k) {
      const std::optional<std::string> found = block.Find(name, k);
      REQUIRE(found.has_value() && *found == values[k]);
    }
    REQUIRE(!block.Find(name, values.size()).has_value());
    REQUIRE(block.Find(Upper(name), 0) == block.Find(Lower(name), 0));

    // Coalesced: every value joined with ", ".
    const std::optional<std::string> joined = block.Coalesced(name);
    REQUIRE(joined.has_value() == !values.empty());
    if (joined) {
      std::string expected;
      for (std::size_t k = 0; k < values.size(); ++k) expected += (k == 0 ? "" : ", ") + values[k];
      REQUIRE(*joined == expected);
    }
  }

  for (const char* header : {"WWW-Authenticate", "Proxy-Authenticate"}) {
    for (const char* scheme : {"Basic", "Digest", "NTLM", "Negotiate"}) {
      REQUIRE(block.OffersScheme(header, scheme) == model.Offers(header, scheme));
    }
  }
}

// Both raw forms hold the first line and the field lines in order: the CR LF form ends with an
// empty line, the NUL form with one NUL per line.
void CheckRawForms(const HeaderBlock& block, const Model& model) {
  const std::string crlf = block.RawCrLf();
  const std::string nul = block.RawNul();
  const std::size_t lines = 1 + model.fields.size();
  REQUIRE(crlf.size() == nul.size() + lines + 2);
  REQUIRE(crlf.compare(0, model.first_line.size() + 2, model.first_line + "\r\n") == 0);
  REQUIRE(crlf.size() >= 4 && crlf.compare(crlf.size() - 4, 4, "\r\n\r\n") == 0);
  REQUIRE(nul.compare(0, model.first_line.size() + 1, model.first_line + '\0') == 0);
  REQUIRE(nul.back() == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  HeaderBlock block;
  Model model;
  Feed(text, block, model);
  if (block.empty()) {
    REQUIRE(model.first_line.empty() && block.RawCrLf() == "\r\n\r\n");
    return 0;
  }
  CheckStatusLine(block, model);
  CheckFields(block, model);
  CheckRawForms(block, model);

  block.Clear();
  REQUIRE(block.empty() && !block.Find(model.first_line, 0).has_value());
  return 0;
}
