// Runs one of the in-tree examples against a local scripted server and checks what it did:
// example_driver NAME PROGRAM. The examples know nothing of this: they get the server's URL on
// their command line like any user's. Exit code 0 when the example behaved, 1 otherwise.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/process.h"
#include "testsupport/scripted_server.h"

namespace {

using testsupport::Close;
using testsupport::Entity;
using testsupport::Pattern;
using testsupport::PatternBytes;
using testsupport::Send;

testsupport::TempDir temp{"example-driver"};

// Runs the program with `args`; its exit code, its output in `output`.
int Run(const std::string& program, const std::string& args, std::string& output) {
  const std::string log = temp.File("output.txt");
  const int status = std::system((program + " " + args + " </dev/null >" + log + " 2>&1").c_str());
  output = testsupport::ReadFile(log);
  std::printf("$ %s %s -> %d\n%s\n", program.c_str(), args.c_str(), status, output.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Check(bool ok, const char* what) {
  if (!ok) std::printf("FAILED: %s\n", what);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string name = argv[1], program = argv[2];
  testsupport::ScriptedServer server;
  std::string out;
  bool ok = true;
  if (name == "get_into_memory" || name == "own_poll_loop") {
    server.SetRoutes({{.path = "/data", .steps = {Entity(300000)}}});
    ok &= Check(Run(program, server.Url("/data"), out) == 0, "exit code 0");
    ok &= Check(name == "own_poll_loop" ? out.find("300000 bytes") != std::string::npos
                                        : out == PatternBytes(0, 300000),
                "the body");
  } else if (name == "download_with_resume") {
    // The first run is cut short; the second resumes the partial file.
    server.SetRoutes({{.path = "/file",
                       .steps = {Send("HTTP/1.1 200 OK\r\nETag: \"1\"\r\nContent-Length: 200000\r\n"
                                      "\r\n"),
                                 Pattern(0, 120000), Close()}}});
    const std::string file = temp.File("download.bin");
    ok &= Check(Run(program, server.Url("/file") + " " + file, out) == 1, "first run fails");
    ok &= Check(std::filesystem::file_size(file) == 120000, "partial file kept");
    server.SetRoutes({{.path = "/file", .steps = {Entity(200000, {"ETag: \"1\""})}}});
    ok &= Check(Run(program, server.Url("/file") + " " + file, out) == 0, "second run succeeds");
    ok &= Check(out.find("done: 200000 bytes") != std::string::npos, "done line");
    ok &= Check(out.find("not reused") == std::string::npos, "resumed, not restarted");
    ok &= Check(testsupport::ReadFile(file) == PatternBytes(0, 200000), "the whole file");
    const auto requests = server.Requests();
    ok &= Check(!requests.empty() && requests.back().Header("Range") == "bytes=115904-",
                "resume range");
  } else if (name == "post_form") {
    server.SetRoutes({{.path = "/form",
                       .method = "POST",
                       .steps = {Send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\naccepted")}}});
    ok &= Check(Run(program, server.Url("/form") + " name=Jane+Doe city=Z%C3%BCrich", out) == 0,
                "exit code 0");
    ok &= Check(out == "accepted\n", "the answer");
    const auto requests = server.Requests();
    ok &= Check(requests.size() == 1 && requests[0].body == "name=Jane+Doe&city=Z%C3%BCrich",
                "the form body");
  } else {
    return Check(false, "known example") ? 0 : 1;
  }
  return ok ? 0 : 1;
}
