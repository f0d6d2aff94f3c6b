#include "download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "interrupt_source.h"
#include "progress_line.h"
#include "vcl/application.h"
#include "vcl/component.h"
#include "vcl/streams.h"
#include "winhttp/win_http.h"

namespace fetch {
namespace {

void Say(const std::string& message) {
  std::fprintf(stderr, "fetch: %s\n", message.c_str());
}

// Why `path` can't take the body, or empty when it can (checked before anything is fetched, so
// that a typo costs no download).
std::string OutputProblem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return path + " is a folder";
    if (access(path.c_str(), W_OK) != 0)
      return "cannot write " + path + ": " + std::strerror(errno);
    return {};
  }
  if (errno != ENOENT) return "cannot write " + path + ": " + std::strerror(errno);
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder.push_back('.');  // not = ".": GCC 12 -O3 -Wrestrict false positive
  if (access(folder.c_str(), W_OK) != 0) {
    return "cannot create " + path + ": " + std::strerror(errno);
  }
  return {};
}

// The size of `path`; 0 when it does not exist.
std::uint64_t SizeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// The body of a download into memory, to standard output.
bool WriteToStandardOutput(vcl::TStream& body) {
  std::vector<char> block(kTransferBlock);
  for (;;) {
    const std::int64_t count = body.Read(block.data(), static_cast<std::int64_t>(block.size()));
    if (count <= 0) break;
    if (std::fwrite(block.data(), 1, static_cast<std::size_t>(count), stdout) !=
        static_cast<std::size_t>(count)) {
      return false;
    }
  }
  return std::fflush(stdout) == 0;
}

// Sets the loop's event source for its lifetime.
class ScopedEventSource {
 public:
  explicit ScopedEventSource(user::EventSource* source) {
    vcl::Application().SetEventSource(source);
  }
  ~ScopedEventSource() { vcl::Application().SetEventSource(nullptr); }
  ScopedEventSource(const ScopedEventSource&) = delete;
  ScopedEventSource& operator=(const ScopedEventSource&) = delete;
};

class Transfer {
 public:
  explicit Transfer(const Options& options) : options_(options) {
    Configure();
    AttachEvents();
  }

  ExitCode Run() {
    InterruptSource interrupt([this](int count) { Interrupt(count); });
    ScopedEventSource loop_input(&interrupt);
    // The component's own rule: one block before the end of the partial file.
    start_ = options_.resume ? http_->ResumePosition() : 0;
    if (!http_->Read(start_, 0, false)) return ExitCode::kOtherFailure;
    vcl::Application().Run();
    if (progress_) progress_->Finish();
    if (!message_.empty()) Say(message_);
    return code_.value_or(ExitCode::kOtherFailure);
  }

 private:
  void Configure() {
    http_->URL = options_.url;
    http_->OutputFileName = options_.output;
    http_->TransferBufferSize = kTransferBlock;
    if (options_.proxy) {
      winhttp::TWinHTTPProxy& proxy = *http_->Proxy();
      proxy.AccessType = winhttp::atUseProxy;
      proxy.ProxyServer = options_.proxy->host;
      proxy.ProxyPort = options_.proxy->port;
      proxy.ProxyBypass.clear();  // the proxy named is for every host, loopback included
    }
    if (options_.user) {
      http_->Username = options_.user->name;
      http_->Password = options_.user->password;
    }
    if (options_.timeout_ms) {
      winhttp::TWinHTTPTimeouts& timeouts = *http_->Timeouts();
      timeouts.ConnectTimeout = *options_.timeout_ms;
      timeouts.ReceiveTimeout = *options_.timeout_ms;
      timeouts.SendTimeout = *options_.timeout_ms;
    }
  }

  void AttachEvents() {
    using namespace winhttp;
    http_->OnDone = TWinHTTPDoneEvent([this](vcl::TObject*, const std::string&, std::int32_t,
                                             vcl::TStream* body) { Done(body); });
    http_->OnHTTPError =
        TWinHTTPErrorEvent([this](vcl::TObject*, std::int32_t status, vcl::TStream*) {
          End(ExitCode::kHttpError,
              "the server answered " + std::to_string(status) + " for " + options_.url);
        });
    http_->OnConnLost =
        TWinHTTPConnLostEvent([this](vcl::TObject*, const std::string&, std::int32_t size,
                                     std::int32_t read, vcl::TStream*) {
          End(ExitCode::kConnectionLost,
              "connection lost after " + std::to_string(static_cast<std::uint32_t>(read)) + " of " +
                  std::to_string(static_cast<std::uint32_t>(size)) + " bytes" + KeptNote());
        });
    http_->OnHostUnreachable = TNotifyEvent([this](vcl::TObject*) {
      End(ExitCode::kHostUnreachable, "no response for " + options_.url +
                                          ": the host can't be reached, refused the connection "
                                          "or stayed silent");
    });
    http_->OnOutputFileError = TNotifyEvent([this](vcl::TObject*) {
      End(ExitCode::kOutputFile,
          options_.output + " can't be written" +
              (options_.resume ? " (or it is longer than the server's copy)" : ""));
    });
    http_->OnDoneInterrupted = TNotifyEvent([this](vcl::TObject*) {
      End(ExitCode::kOutputFile,
          options_.output + " does not match the server's copy at bytes " + std::to_string(start_) +
              " to " + std::to_string(start_ + kTransferBlock - 1) +
              ": it holds other data, or the file changed on the server; remove it or fetch "
              "without -C");
    });
    http_->OnAborted = TNotifyEvent(
        [this](vcl::TObject*) { End(ExitCode::kInterrupted, "stopped" + KeptNote()); });
    // Fires with every failure, before or after the event that says which; alone only when the
    // transfer procedure itself failed.
    http_->OnAnyError = TNotifyEvent([this](vcl::TObject*) {
      if (!code_) End(ExitCode::kOtherFailure, "the transfer failed");
    });
    if (options_.resume) {
      // The component tries a resume whose overlap does not match again and again, one new
      // response after the other; a partial copy that differs never starts to match, so the
      // second response ends it (OnDoneInterrupted).
      http_->OnHeaderInfo = TWinHTTPHeaderInfoEvent(
          [this](vcl::TObject*, std::int32_t, const std::string&, const std::string&,
                 const std::string&, const std::string&, std::int32_t, const std::string&,
                 TDateTime, TDateTime, TDateTime, const std::string&, bool& continue_download) {
            if (++responses_ > 1) continue_download = false;
          });
    }
    if (ProgressWanted()) {
      progress_.emplace();
      http_->OnProgress =
          TWinHTTPProgressEvent([this](vcl::TObject*, const std::string&, std::int32_t size,
                                       std::int32_t read, std::int32_t elapsed, std::int32_t left,
                                       std::uint8_t percent, float rate, vcl::TStream*) {
            progress_->Update({static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(read),
                               elapsed, left, percent, rate});
          });
    }
  }

  void Done(vcl::TStream* body) {
    if (!options_.output.empty()) {
      // A stream although an output file was named: the component could not create the file and
      // kept the body in memory instead.
      if (body != nullptr) return End(ExitCode::kOutputFile, "cannot create " + options_.output);
      return End(ExitCode::kSuccess, {});
    }
    if (body != nullptr && !WriteToStandardOutput(*body)) {
      return End(ExitCode::kOutputFile,
                 std::string("cannot write the body to standard output: ") + std::strerror(errno));
    }
    End(ExitCode::kSuccess, {});
  }

  // Records the outcome (a later, more specific event replaces a general one) and ends the loop
  // once the event being handled has returned.
  void End(ExitCode code, std::string message) {
    code_ = code;
    message_ = std::move(message);
    vcl::Application().Terminate();
  }

  void Interrupt(int count) {
    // The first Ctrl-C asks the worker to stop at its next stop check; a second one ends it now.
    http_->Abort(false, count > 1);
  }

  std::string KeptNote() const {
    if (options_.output.empty()) return {};
    return "; " + options_.output + " keeps what arrived: fetch -C resumes it";
  }

  const Options& options_;
  std::uint32_t start_ = 0;
  vcl::ComponentPtr<winhttp::TWinHTTP> http_ = vcl::MakeComponent<winhttp::TWinHTTP>();
  std::optional<ProgressLine> progress_;
  std::optional<ExitCode> code_;
  std::string message_;
  int responses_ = 0;
};

}  // namespace

ExitCode Download(const Options& options) {
  if (!options.output.empty()) {
    if (const std::string problem = OutputProblem(options.output); !problem.empty()) {
      Say(problem);
      return ExitCode::kOutputFile;
    }
    // Read's positions are 32-bit: past them a resume would start too early to be compared.
    constexpr std::uint64_t kResumeLimit = std::uint64_t{0xFFFFFFFFu} + kTransferBlock;
    if (options.resume && SizeOf(options.output) > kResumeLimit) {
      Say(options.output + " holds 4 GiB or more: too large to resume");
      return ExitCode::kOutputFile;
    }
  }
  return Transfer(options).Run();
}

}  // namespace fetch
