/*
 * Scripts a Python HTTP server that runs as a child process, hands it the script as a JSON routes
 * file, and reads back the requests it recorded. The Step factory functions set a Step's op and
 * only the fields that op serializes. SetRoutes turns routes into routes.json, with paths,
 * methods, credentials, data and headers hex-encoded so no JSON escaping is needed. The
 * constructor writes the routes and an empty record file, starts the interpreter, then polls the
 * ready file for the port. Requests parses record.txt, which is also hex-encoded, into
 * RecordedRequest values, and WaitForRequests polls it. Every file lives in dir_, which the
 * constructor, SetRoutes, Requests and Log all share.
 */
#include "testsupport/scripted_server.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

// How long the constructor keeps polling the ready file before it throws with the server log.
constexpr auto kStartTimeout = std::chrono::seconds(10);

// Two lowercase digits per byte, high nibble first: "A\n" (0x41, 0x0A) becomes "410a", and an
// empty string stays empty.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 0xF]);
  }
  return text;
}

// The inverse of Hex, one pair at a time: "410a" gives 0x41 0x0A. Because of the loop bound, a
// trailing odd digit is ignored.
std::string Unhex(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Returns "/usr/bin/python3" when that file is executable, otherwise the bare name "python3".
std::string Python() {
  // The distribution's interpreter: a user's pyenv or virtualenv is not part of the build.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Strings of different lengths are unequal without a scan. Each char goes through unsigned char
// before tolower, so bytes above 0x7F are valid arguments.
bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

Step Send(std::string bytes) {
  Step step;
  step.op = Step::Op::kSend;
  step.data = std::move(bytes);
  return step;
}

// Only data and count are serialized for a repeat, so pacing fields set on it never reach the
// server.
Step Repeat(std::string bytes, std::uint64_t count) {
  Step step;
  step.op = Step::Op::kRepeat;
  step.data = std::move(bytes);
  step.count = count;
  return step;
}

// The server generates count bytes of its pattern starting at offset; the tests compare them with
// PatternBytes(offset, count).
Step Pattern(std::uint64_t offset, std::uint64_t count) {
  Step step;
  step.op = Step::Op::kPattern;
  step.offset = offset;
  step.count = count;
  return step;
}

// A send whose data the server writes in piece-sized writes with the pause between them. The pause
// is narrowed to int milliseconds.
Step Pieces(std::string bytes, std::size_t piece, std::chrono::milliseconds pause) {
  Step step = Send(std::move(bytes));
  step.piece = piece;
  step.ms = static_cast<int>(pause.count());
  return step;
}

Step PatternPieces(std::uint64_t offset, std::uint64_t count, std::size_t piece,
                   std::chrono::milliseconds pause) {
  Step step = Pattern(offset, count);
  step.piece = piece;
  step.ms = static_cast<int>(pause.count());
  return step;
}

// The entity's size travels in count. The headers are hex-encoded, one per JSON string, and the
// tests show them repeated in every answer.
Step Entity(std::uint64_t size, std::vector<std::string> headers, std::size_t piece,
            std::chrono::milliseconds pause) {
  Step step;
  step.op = Step::Op::kEntity;
  step.count = size;
  step.headers = std::move(headers);
  step.piece = piece;
  step.ms = static_cast<int>(pause.count());
  return step;
}

Step Sleep(std::chrono::milliseconds duration) {
  Step step;
  step.op = Step::Op::kSleep;
  step.ms = static_cast<int>(duration.count());
  return step;
}

Step Close() {
  Step step;
  step.op = Step::Op::kClose;
  return step;
}

Step Reset() {
  Step step;
  step.op = Step::Op::kReset;
  return step;
}

// Content-Length is always appended from the body, so headers must not carry one. For example,
// Respond(404, {}, "no") sends "HTTP/1.1 404 Scripted\r\nContent-Length: 2\r\n\r\nno".
Step Respond(int status, const std::vector<std::string>& headers, const std::string& body) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  for (const std::string& header : headers) text += header + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return Send(std::move(text));
}

// Sizes are written in hex: {"hello", "", 17 bytes} gives "5\r\nhello\r\n11\r\n…\r\n0\r\n\r\n". An
// empty list gives only the terminating "0\r\n\r\n".
std::string ChunkedBody(const std::vector<std::string>& chunks) {
  std::ostringstream text;
  for (const std::string& chunk : chunks) {
    if (chunk.empty()) continue;  // an empty chunk would end the body
    text << std::hex << chunk.size() << "\r\n" << chunk << "\r\n";
  }
  text << "0\r\n\r\n";
  return text.str();
}

// Returns the value of the first header whose name matches case-insensitively.
std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  for (const auto& [field, value] : headers) {
    if (EqualsIgnoreCase(field, name)) return value;
  }
  return std::nullopt;
}

// The routes and an empty record file are written before the child starts, so the server never
// sees a missing routes file and Requests starts from nothing.
ScriptedServer::ScriptedServer(std::vector<Route> routes) {
  SetRoutes(routes);
  dir_.Write("record.txt", "");
  const std::string ready = dir_.File("ready");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{Python(), TESTSUPPORT_SCRIPTED_SERVER, "--routes",
                               dir_.File("routes.json"), "--record", dir_.File("record.txt"),
                               "--ready", ready},
      dir_.File("server.log"));
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  // The loop also stops when the child exits, so a server that dies at startup fails at once with
  // its log instead of after the full timeout.
  while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
    const std::string text = ReadFile(ready);
    if (!text.empty()) {
      // The ready file holds the port in decimal; any non-empty contents end the wait.
      port_ = static_cast<std::uint16_t>(std::stoi(text));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("scripted server did not start:\n" + Log());
}

ScriptedServer::~ScriptedServer() = default;

// The auth object is written only when auth_scheme is non-empty, and the scheme itself is not
// hex-encoded. The pacing fields are added only to send, pattern and entity steps.
void ScriptedServer::SetRoutes(const std::vector<Route>& routes) {
  std::ostringstream json;
  json << "{\"routes\": [";
  for (std::size_t r = 0; r < routes.size(); ++r) {
    const Route& route = routes[r];
    json << (r == 0 ? "" : ", ") << "{\"path\": \"" << Hex(route.path) << "\", \"method\": \""
         << Hex(route.method) << "\", \"read_body\": " << (route.read_body ? "true" : "false");
    if (!route.auth_scheme.empty()) {
      json << ", \"auth\": {\"scheme\": \"" << route.auth_scheme << "\", \"user\": \""
           << Hex(route.user) << "\", \"password\": \"" << Hex(route.password)
           << "\", \"realm\": \"" << Hex(route.realm) << "\"}";
    }
    json << ", \"steps\": [";
    for (std::size_t s = 0; s < route.steps.size(); ++s) {
      const Step& step = route.steps[s];
      json << (s == 0 ? "" : ", ");
      // Pieces and their pause, for the steps that write in pieces.
      const std::string paced = ", \"piece\": " + std::to_string(step.piece) +
                                ", \"pause_ms\": " + std::to_string(step.ms);
      switch (step.op) {
        case Step::Op::kSend:
          json << "{\"op\": \"send\", \"data\": \"" << Hex(step.data) << "\"" << paced << "}";
          break;
        case Step::Op::kRepeat:
          json << "{\"op\": \"repeat\", \"data\": \"" << Hex(step.data)
               << "\", \"count\": " << step.count << "}";
          break;
        case Step::Op::kPattern:
          json << "{\"op\": \"pattern\", \"offset\": " << step.offset
               << ", \"count\": " << step.count << paced << "}";
          break;
        case Step::Op::kEntity:
          json << "{\"op\": \"entity\", \"size\": " << step.count << ", \"headers\": [";
          for (std::size_t h = 0; h < step.headers.size(); ++h) {
            json << (h == 0 ? "\"" : ", \"") << Hex(step.headers[h]) << "\"";
          }
          json << "]" << paced << "}";
          break;
        case Step::Op::kSleep:
          json << "{\"op\": \"sleep\", \"ms\": " << step.ms << "}";
          break;
        case Step::Op::kClose:
          json << "{\"op\": \"close\"}";
          break;
        case Step::Op::kReset:
          json << "{\"op\": \"reset\"}";
          break;
      }
    }
    json << "]}";
  }
  json << "]}";
  // Written aside and renamed, so the server never reads half a file.
  dir_.Write("routes.json.tmp", json.str());
  // On POSIX, rename replaces routes.json in one step, so SetRoutes can be called while the server
  // runs.
  std::filesystem::rename(dir_.File("routes.json.tmp"), dir_.File("routes.json"));
}

std::string ScriptedServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Rereads the whole record file on each call. Records look like REQUEST connection method target
// version, HEADER name value, BODY data, then END, with every text field hex-encoded. HEADER and
// BODY lines before any REQUEST are ignored.
std::vector<RecordedRequest> ScriptedServer::Requests() const {
  std::vector<RecordedRequest> requests;
  std::istringstream in(ReadFile(dir_.File("record.txt")));
  std::string line;
  RecordedRequest current;
  bool open = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "REQUEST") {
      std::string method, target, version;
      // The connection number is read as written, not hex-decoded.
      fields >> current.connection >> method >> target >> version;
      current.method = Unhex(method);
      current.target = Unhex(target);
      current.version = Unhex(version);
      current.headers.clear();
      current.body.clear();
      open = true;
    } else if (kind == "HEADER" && open) {
      std::string name, value;
      fields >> name >> value;
      current.headers.emplace_back(Unhex(name), Unhex(value));
    } else if (kind == "BODY" && open) {
      std::string body;
      // A BODY line with no field leaves body empty, which decodes to an empty body.
      fields >> body;
      current.body = Unhex(body);
    } else if (kind == "END" && open) {
      requests.push_back(current);
      open = false;  // a record still being written is left for the next call
    }
  }
  return requests;
}

// Returns true at once when enough requests are already recorded, and for a count of 0. Otherwise
// it reparses the file every 10 ms until the deadline.
bool ScriptedServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Requests().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ScriptedServer::Log() const {
  return ReadFile(dir_.File("server.log"));
}

}  // namespace testsupport
