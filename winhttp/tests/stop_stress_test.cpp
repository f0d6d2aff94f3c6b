// Stop and hand-over under stress: random sequences of Read, Abort (both modes, with and without
// deleting the output file), Read from inside end events and freeing of the component (with its
// owner or alone; from the test's loop and from inside events), against real loopback servers in
// every phase of a transfer (before the worker has begun, connecting, headers, body, end), into
// memory and into an output file.
//
// Every accepted Read starts a run; every event is put down to the run that was current when it
// fired (a run starts at its accepted Read). Checked for every run and iteration:
//   - exactly one end event per run, none only when the component was freed before its end;
//   - a run stopped (Abort after its Read was accepted, before its end event) ends in OnAborted
//     alone;
//   - nothing of a run after its end event or after a later run started (events whose figures do
//     not fit the run's transfer), nothing at all once the component is freed;
//   - a refused Read only while Busy() is true;
//   - the thread count back at its starting value once the component is gone.
// The run goes on after a failed check and ends with a tally; the first failure is printed with
// the run's events and the iteration's whole course.
//
// Replay: WINHTTP_STRESS_SEED=<seed> repeats the random choices (timing still varies);
// WINHTTP_STRESS_ITERATIONS=<n> changes the number of iterations; WINHTTP_STRESS_VERBOSE=1 prints
// the course of every iteration.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "testsupport/unanswered_address.h"

namespace e2e {
namespace {

constexpr int kDefaultIterations = 350;
// New iterations start only within this time; a slow machine runs fewer of them.
constexpr auto kWallClockBudget = 75s;
// Longest legitimate run: the slowest route takes well under a second.
constexpr auto kRunBound = 8s;
constexpr auto kThreadBound = 5s;
constexpr std::size_t kMaxRunsPerIteration = 6;

// ---- servers and what they answer

using testsupport::UnansweredAddress;

// A loopback port held by a socket that never listens: connects are refused at once, and no
// other process can take the port meanwhile.
class RefusingAddress {
 public:
  RefusingAddress() {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot bind the refusing port");
    port_ = ntohs(address.sin_port);
  }
  ~RefusingAddress() { close(socket_); }
  std::uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

// One resource and what a whole transfer of it reports. Each announced length is used by one
// target only, so the figures of an event tell which transfer it came from.
struct Target {
  std::string name;
  std::string url;
  int status = 200;          // 0: no answer at all (OnHostUnreachable)
  std::int64_t length = -1;  // Content-Length announced; -1: not checked
  std::int64_t sent = -1;    // body bytes the server sends before it ends or cuts the body
  std::string body;          // the whole body, when it is sent whole
};

std::string Head(std::int64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

class World {
 public:
  World() : scripted_(Routes()) {
    using testsupport::PatternBytes;
    const auto file = [&](const char* name, std::size_t size) {
      nginx_.WriteFile(name, PatternBytes(0, size));
      const auto length = static_cast<std::int64_t>(size);
      targets_.push_back({std::string("nginx ") + name, nginx_.Url(std::string("/") + name), 200,
                          length, length, PatternBytes(0, size)});
    };
    file("tiny.bin", 7);
    file("small.bin", 3001);
    file("big.bin", 600007);
    targets_.push_back({"nginx 404", nginx_.Url("/missing.bin"), 404, -1, -1, {}});
    const auto scripted = [&](const char* path, std::int64_t length, std::int64_t sent) {
      targets_.push_back(
          {std::string("scripted ") + path, scripted_.Url(path), 200, length, sent,
           sent == length ? PatternBytes(0, static_cast<std::size_t>(length)) : std::string()});
    };
    scripted("/stall", 11, 11);
    scripted("/slow-head", 13, 13);
    scripted("/slow-body", 48000, 48000);
    scripted("/tiny", 2, 2);
    scripted("/cut", 20000, 5000);
    scripted("/reset", 9000, 2000);
    targets_.push_back({"scripted /error", scripted_.Url("/error"), 500, 7, 7, "failure"});
    targets_.push_back({"refused port",
                        "http://127.0.0.1:" + std::to_string(refusing_.port()) + "/x",
                        0,
                        -1,
                        -1,
                        {}});
    targets_.push_back({"unanswered connect",
                        "http://127.0.0.1:" + std::to_string(unanswered_.port()) + "/x",
                        0,
                        -1,
                        -1,
                        {}});
  }

  const std::vector<Target>& targets() const { return targets_; }
  const Target& TargetOf(const std::string& url) const {
    for (const Target& target : targets_)
      if (target.url == url) return target;
    throw std::logic_error("no target with the URL " + url);
  }
  const testsupport::TempDir& dir() const { return dir_; }

 private:
  static std::vector<testsupport::Route> Routes() {
    using namespace testsupport;
    return {
        // Connecting: the request is read, the answer comes late.
        {.path = "/stall", .steps = {Sleep(600ms), Send(Head(11) + PatternBytes(0, 11))}},
        // The headers trickle in.
        {.path = "/slow-head", .steps = {Pieces(Head(13), 9, 30ms), Pattern(0, 13)}},
        // The body trickles in.
        {.path = "/slow-body", .steps = {Send(Head(48000)), PatternPieces(0, 48000, 4000, 30ms)}},
        {.path = "/tiny", .steps = {Send(Head(2) + PatternBytes(0, 2))}},
        {.path = "/cut", .steps = {Send(Head(20000)), Pattern(0, 5000), Close()}},
        {.path = "/reset",
         .steps = {Send(Head(9000)), PatternPieces(0, 2000, 1000, 20ms), Reset()}},
        {.path = "/error", .steps = {Respond(500, {}, "failure")}},
    };
  }

  testsupport::TempDir dir_{"winhttp-stop-stress"};
  testsupport::NginxServer nginx_;
  testsupport::ScriptedServer scripted_;
  UnansweredAddress unanswered_;
  RefusingAddress refusing_;
  std::vector<Target> targets_;
};

// ---- the record of an iteration

enum class Kind {
  kAction,
  kHeaderInfo,
  kProgress,
  kAnyError,
  // End events.
  kDone,
  kConnLost,
  kHTTPError,
  kHostUnreachable,
  kUploadCGITimeoutFailed,
  kOutputFileError,
  kDoneInterrupted,
  kAborted,
};

bool IsEnd(Kind kind) {
  return kind >= Kind::kDone;
}
// The end events that OnAnyError follows.
bool IsFailure(Kind kind) {
  return kind == Kind::kConnLost || kind == Kind::kHTTPError || kind == Kind::kHostUnreachable ||
         kind == Kind::kUploadCGITimeoutFailed;
}
std::string EndName(Kind kind) {
  switch (kind) {
    case Kind::kDone:
      return "OnDone";
    case Kind::kConnLost:
      return "OnConnLost";
    case Kind::kHTTPError:
      return "OnHTTPError";
    case Kind::kHostUnreachable:
      return "OnHostUnreachable";
    case Kind::kUploadCGITimeoutFailed:
      return "OnUploadCGITimeoutFailed";
    case Kind::kOutputFileError:
      return "OnOutputFileError";
    case Kind::kDoneInterrupted:
      return "OnDoneInterrupted";
    case Kind::kAborted:
      return "OnAborted";
    default:
      return "?";
  }
}

struct Entry {
  int run = -1;  // the run current when it happened; -1: none yet
  Kind kind = Kind::kAction;
  std::string text;
  bool fits = true;  // the event's figures fit the run's transfer
  bool after_destroy = false;
  bool off_main = false;
};

// What the test does inside a run's events, decided when the run starts.
enum class Plan { kNothing, kStop, kAbort, kDestroy };

struct Run {
  const Target* target = nullptr;
  bool to_file = false;
  std::string where;  // where its Read was made
  bool ended = false;
  bool stopped = false;
  bool stop_found_idle = false;  // the first stop found Busy() false
  std::string stop;              // the first stop
  std::string stop_mode;         // "stop requested" or "stop at once"
  bool interrupted = false;      // OnHeaderInfo cleared ContinueDownload
  bool destroyed_before_end = false;
  Plan header_plan = Plan::kNothing;
  Plan progress_plan = Plan::kNothing;
  int progress_at = 0;  // the progress event that carries out progress_plan
  int progress_seen = 0;
};

struct Violation {
  std::string invariant;
  std::string which;  // the case of it, for the tally
  int run = -1;
};

std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Figures worth reporting about what the iterations did.
struct Coverage {
  int iterations = 0, runs = 0, reads_refused_busy = 0, reads_in_handlers = 0, stops = 0,
      stops_at_once = 0, stops_before_busy = 0, stops_in_handlers = 0, destroys_mid_run = 0,
      destroys_in_handlers = 0, to_file_runs = 0;
};

class Iteration {
 public:
  Iteration(const World& world, std::uint64_t seed, int number, Coverage& coverage)
      : world_(world), random_(seed), number_(number), coverage_(coverage) {
    runs_.reserve(kMaxRunsPerIteration);  // Run pointers stay valid while handlers add runs
  }

  void Play() {
    const std::size_t threads_before = ThreadCount();
    owner_ = vcl::MakeComponent<vcl::TComponent>();
    http_ = new winhttp::TWinHTTP(owner_.get());
    http_->Proxy()->AccessType = winhttp::atDirect;  // never the environment's proxy
    http_->Timeouts()->ConnectTimeout = 600;         // the unanswered connect ends by itself
    static constexpr std::int32_t kBufferSizes[] = {4096, 16384, 65536};
    http_->TransferBufferSize = kBufferSizes[Pick(3)];
    // One name for every run: the end of a run may still use it inside its end events, where a
    // hand-over Read is tried.
    if (Chance(40)) {
      output_file_ = world_.dir().File("i" + std::to_string(number_));
      http_->OutputFileName = output_file_;
    }
    Attach();

    const int steps = 2 + static_cast<int>(Pick(6));
    Read("main");
    for (int step = 1; step < steps && !destroyed_; ++step) Act();
    if (!destroyed_) {
      if (Chance(12)) {
        Destroy("main, at the end", true);
      } else {
        if (!PumpUntil([&] { return destroyed_ || CurrentEnded(); }, kRunBound))
          Log("the wait for the end of the last run timed out");
        PumpFor(30ms);  // anything that comes after the end shows here
        if (!destroyed_) Destroy("main, after the end", false);
      }
    }
    PumpFor(20ms);   // anything that comes after the destruction shows here
    owner_.reset();  // when only the component was freed
    if (!PumpUntil([&] { return ThreadCount() <= threads_before; }, kThreadBound)) {
      threads_left_ = true;
      Log("threads: " + std::to_string(ThreadCount()) + ", before the iteration " +
          std::to_string(threads_before));
    }
    if (!output_file_.empty()) std::filesystem::remove(output_file_);
    coverage_.runs += static_cast<int>(runs_.size());
  }

  std::vector<Violation> Check() const {
    std::vector<Violation> found;
    const auto add = [&](std::string invariant, std::string which, int run) {
      found.push_back({std::move(invariant), std::move(which), run});
    };
    for (const Entry& e : entries_) {
      if (e.kind == Kind::kAction) continue;
      const std::string name = e.text.substr(0, e.text.find(' '));
      if (e.after_destroy) add("nothing fires after the component is freed", name, e.run);
      if (e.off_main) add("events fire on the main thread", name, e.run);
      if (e.run < 0) add("no event before the first accepted Read", name, e.run);
    }
    for (const std::string& refusal : idle_refusals_)
      add("Read is refused only while Busy() is true", refusal, -1);
    if (threads_left_)
      add("no worker thread left behind", "more threads than before, 5 s after the destruction",
          -1);

    for (int r = 0; r < static_cast<int>(runs_.size()); ++r) {
      const Run& run = runs_[static_cast<std::size_t>(r)];
      std::vector<const Entry*> events;
      for (const Entry& e : entries_)
        if (e.run == r && e.kind != Kind::kAction) events.push_back(&e);
      std::size_t end = events.size();
      std::string ends;
      for (std::size_t i = 0; i < events.size(); ++i) {
        if (!IsEnd(events[i]->kind)) continue;
        if (ends.empty()) end = i;
        ends += (ends.empty() ? "" : ", ") + EndName(events[i]->kind);
      }
      const bool superseded = r + 1 < static_cast<int>(runs_.size());
      const std::string stop = run.stop_mode + (run.stop_found_idle ? ", Busy() false at the stop"
                                                                    : ", Busy() true at the stop");
      if (ends.empty()) {
        if (!run.destroyed_before_end) {
          add(run.stopped ? "a stopped run reports OnAborted"
                          : "every accepted Read ends in exactly one end event",
              std::string("no end event") +
                  (superseded ? ", a later Read was accepted" : ", the last run") +
                  (run.stopped ? " (" + stop + ")" : ""),
              r);
        }
      } else {
        const Kind first = events[end]->kind;
        if (ends.find(',') != std::string::npos)
          add("every accepted Read ends in exactly one end event", "end events " + ends, r);
        if (run.stopped && first != Kind::kAborted)
          add("a stopped run reports OnAborted", "ended in " + EndName(first) + " (" + stop + ")",
              r);
        if (!run.stopped && first == Kind::kAborted)
          add("nothing of a run fires after a later run started",
              "OnAborted in a run that was not stopped", r);
      }
      // OnAnyError goes with a failure: right after it (right before OnOutputFileError).
      std::size_t allowed_any_error = events.size();
      if (end < events.size() && IsFailure(events[end]->kind)) allowed_any_error = end + 1;
      if (end < events.size() && events[end]->kind == Kind::kOutputFileError && end > 0)
        allowed_any_error = end - 1;
      for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string name = events[i]->text.substr(0, events[i]->text.find(' '));
        const bool any_error = events[i]->kind == Kind::kAnyError;
        if (any_error && i == allowed_any_error) continue;
        if (i < end) {
          if (any_error) add("OnAnyError only with a failure", "before the end event", r);
        } else if (i > end && !IsEnd(events[i]->kind)) {  // further end events: counted above
          add("nothing of a run fires after its end event",
              name + " after " + EndName(events[end]->kind), r);
        }
      }
      for (const Entry* e : events)
        if (!e->fits)
          add("nothing of a run fires after a later run started",
              e->text.substr(0, e->text.find(' ')) + " that does not fit the run's transfer", r);
    }
    return found;
  }

  // The run's events (progress events counted), or the whole course of the iteration (run -1).
  std::string Describe(int run) const {
    std::ostringstream out;
    if (run >= 0) {
      const Run& r = runs_[static_cast<std::size_t>(run)];
      out << "run " << run << ": " << r.target->name
          << (r.to_file ? " into a file" : " into memory") << ", Read in " << r.where;
      if (r.stopped) out << ", stopped by " << r.stop;
      if (r.destroyed_before_end) out << ", component freed before its end";
      out << "\n";
    }
    int progress = 0;
    std::string last_progress;
    const auto flush = [&] {
      if (progress == 0) return;
      out << "    " << last_progress << (progress > 1 ? " (x" + std::to_string(progress) + ")" : "")
          << "\n";
      progress = 0;
    };
    for (const Entry& e : entries_) {
      if (run >= 0 && (e.run != run || e.kind == Kind::kAction)) continue;
      if (e.kind == Kind::kProgress) {
        ++progress;
        last_progress = "[run " + std::to_string(e.run) + "] " + e.text +
                        (e.fits ? "" : "  <- does not fit") +
                        (e.after_destroy ? "  <- after destroy" : "");
        continue;
      }
      flush();
      out << "    [run " << e.run << "] " << (e.kind == Kind::kAction ? "-- " : "") << e.text
          << (e.fits ? "" : "  <- does not fit") << (e.after_destroy ? "  <- after destroy" : "")
          << "\n";
    }
    flush();
    return out.str();
  }

 private:
  // ---- random choices
  std::uint64_t Pick(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_);
  }
  bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }

  // ---- the record
  int Current() const { return static_cast<int>(runs_.size()) - 1; }
  Run* CurrentRun() { return runs_.empty() ? nullptr : &runs_.back(); }
  bool CurrentEnded() const { return !runs_.empty() && runs_.back().ended; }
  const Target* CurrentTarget() const { return runs_.empty() ? nullptr : runs_.back().target; }
  void Log(std::string text) { entries_.push_back({Current(), Kind::kAction, std::move(text)}); }
  // Records an event of the current run; `fits` tells whether its figures fit that run's target.
  void Record(Kind kind, std::string text, bool fits) {
    entries_.push_back({Current(), kind, std::move(text), fits, destroyed_,
                        std::this_thread::get_id() != main_thread_});
    if (IsEnd(kind) && CurrentRun() != nullptr) CurrentRun()->ended = true;
  }

  // ---- actions

  // Where an action is made: the test's own loop ("main...") or inside an event.
  static bool InMain(const std::string& where) { return where.rfind("main", 0) == 0; }

  void Act() {
    const auto pick = Pick(100);
    if (pick < 25) {
      Read("main");
    } else if (pick < 47) {
      Abort("main");
    } else if (pick < 64) {
      static constexpr int kPauses[] = {0, 1, 3, 10, 30, 80};
      const int ms = kPauses[Pick(6)];
      Log("pump " + std::to_string(ms) + " ms");
      PumpFor(std::chrono::milliseconds(ms));
    } else if (pick < 76) {
      PumpUntilPhase();
    } else if (pick < 84) {
      MainThreadBusy();
    } else if (pick < 95) {
      // Stop and start again at once: the stopped worker ends itself while the main thread
      // starts its successor.
      Abort("main, before a restart");
      if (!destroyed_) MainThreadBusy();
      Read("main, restart");
    } else {
      Destroy("main", true);
    }
  }

  // The main thread is busy elsewhere: the worker goes on, its synchronised calls wait.
  void MainThreadBusy() {
    static constexpr int kBusy[] = {0, 1, 2, 5, 10, 20};
    const int ms = kBusy[Pick(6)];
    Log("main thread busy " + std::to_string(ms) + " ms, no messages handled");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  void PumpUntilPhase() {
    const int r = Current();
    const auto has = [&](Kind kind) {
      for (const Entry& e : entries_)
        if (e.run == r && e.kind == kind) return true;
      return false;
    };
    // Also done once the owner is gone, a later run has started or the run has ended.
    const auto left = [&] { return destroyed_ || Current() != r || CurrentEnded(); };
    switch (Pick(3)) {
      case 0:
        Log("pump until OnHeaderInfo");
        PumpUntil([&] { return left() || has(Kind::kHeaderInfo); }, 3s);
        break;
      case 1:
        Log("pump until OnProgress");
        PumpUntil([&] { return left() || has(Kind::kProgress); }, 3s);
        break;
      default:
        Log("pump until the end");
        PumpUntil(left, 3s);
        break;
    }
  }

  // Read(false). The URL changes only while no run is under way (none yet, or the current one
  // has ended); otherwise the Read is made with the current run's settings.
  void Read(const std::string& where) {
    if (destroyed_ || runs_.size() >= kMaxRunsPerIteration) return;
    const Target* target = CurrentTarget();
    if (runs_.empty() || CurrentEnded()) {
      const auto& targets = world_.targets();
      const Target* next = &targets[Pick(targets.size())];
      // Another target than the last run's, so that their events can be told apart.
      while (next == target) next = &targets[Pick(targets.size())];
      target = next;
      http_->URL = target->url;
    }
    Log("Read in " + where + " (" + target->name + ")");
    if (http_->Read(false)) {
      Run run;
      // What the run fetches: an event that Read delivered first may have set another URL.
      run.target = &world_.TargetOf(http_->URL);
      run.to_file = !http_->OutputFileName.empty();
      run.where = where;
      static constexpr Plan kHeaderPlans[] = {Plan::kStop, Plan::kAbort, Plan::kDestroy};
      if (Chance(25)) run.header_plan = kHeaderPlans[Pick(3)];
      if (Chance(25)) {
        run.progress_plan = Chance(80) ? Plan::kAbort : Plan::kDestroy;
        run.progress_at = 1 + static_cast<int>(Pick(4));
      }
      runs_.push_back(run);
      Log("accepted: run " + std::to_string(Current()));
      if (!InMain(where)) ++coverage_.reads_in_handlers;
      if (run.to_file) ++coverage_.to_file_runs;
      if (InMain(where)) {
        // Right away, before the worker has begun.
        if (Chance(25)) {
          Abort("main, right after Read");
        } else if (Chance(5)) {
          Destroy("main, right after Read", true);
        }
      }
      return;
    }
    if (destroyed_) {  // an event that Read delivered first freed the component
      Log("refused: the component was freed inside Read");
      return;
    }
    const bool busy = http_->Busy();
    Log(std::string("refused, Busy() ") + (busy ? "true" : "false"));
    if (busy) {
      ++coverage_.reads_refused_busy;
    } else {
      idle_refusals_.push_back(
          std::string("refused with Busy() false, ") +
          (CurrentEnded() ? "after the run's end event" : "before the run's end event"));
    }
  }

  void Abort(const std::string& where) {
    if (destroyed_) return;
    const bool delete_file = Chance(30);
    const bool at_once = Chance(50);
    const bool busy = http_->Busy();
    std::string text = std::string("Abort(") + (delete_file ? "true" : "false") + ", " +
                       (at_once ? "true" : "false") + ") in " + where + ", Busy() " +
                       (busy ? "true" : "false");
    Run* run = CurrentRun();
    if (run != nullptr && !run->ended) {
      if (!run->stopped) {
        run->stopped = true;
        run->stop_found_idle = !busy;
        run->stop = text;
        run->stop_mode = at_once ? "stop at once" : "stop requested";
        ++coverage_.stops;
        if (at_once) ++coverage_.stops_at_once;
        if (!busy) ++coverage_.stops_before_busy;
        if (!InMain(where)) ++coverage_.stops_in_handlers;
      }
      text += ": stops run " + std::to_string(Current());
    } else {
      text += ": no run under way";
    }
    Log(text);
    http_->Abort(delete_file, at_once);
  }

  // Frees the component: the owner with it, or the component alone. `exempt`: the current run may
  // end without an end event (a destruction the plan makes, not the clean-up after a
  // timed-out wait).
  void Destroy(const std::string& where, bool exempt) {
    if (destroyed_) return;
    Run* run = CurrentRun();
    const bool mid_run = run != nullptr && !run->ended;
    if (mid_run && exempt) run->destroyed_before_end = true;
    if (mid_run) ++coverage_.destroys_mid_run;
    if (!InMain(where)) ++coverage_.destroys_in_handlers;
    const bool owner = Chance(50);
    Log(std::string(owner ? "destroy the owner" : "free the component") + " in " + where +
        (mid_run ? " (run under way)" : ""));
    destroyed_ = true;
    if (owner) {
      owner_.reset();
    } else {
      vcl::Free(http_);
    }
    http_ = nullptr;
  }

  // ---- events. Each handler does its work in members of this object: once it has destroyed
  // the owner, its own closure (held by the component) is gone.

  void Attach() {
    using namespace winhttp;
    http_->OnDone = TWinHTTPDoneEvent([this](vcl::TObject*, const std::string&, std::int32_t size,
                                             vcl::TStream* s) { OnDone(size, s); });
    http_->OnConnLost = TWinHTTPConnLostEvent(
        [this](vcl::TObject*, const std::string&, std::int32_t size, std::int32_t read,
               vcl::TStream* s) { OnConnLost(size, read, s); });
    http_->OnHTTPError = TWinHTTPErrorEvent(
        [this](vcl::TObject*, std::int32_t code, vcl::TStream* s) { OnHTTPError(code, s); });
    http_->OnHostUnreachable = TNotifyEvent([this](vcl::TObject*) {
      const Target* t = CurrentTarget();
      End(Kind::kHostUnreachable, "OnHostUnreachable", t != nullptr && t->status == 0);
    });
    http_->OnUploadCGITimeoutFailed = TNotifyEvent([this](vcl::TObject*) {
      End(Kind::kUploadCGITimeoutFailed, "OnUploadCGITimeoutFailed", false);  // no uploads
    });
    http_->OnOutputFileError = TNotifyEvent([this](vcl::TObject*) {
      End(Kind::kOutputFileError, "OnOutputFileError", false);  // the disk has room
    });
    http_->OnDoneInterrupted = TNotifyEvent([this](vcl::TObject*) {
      const Run* run = CurrentRun();
      End(Kind::kDoneInterrupted, "OnDoneInterrupted", run != nullptr && run->interrupted);
    });
    http_->OnAborted = TNotifyEvent([this](vcl::TObject*) {
      End(Kind::kAborted, "OnAborted", true);  // checked against the run's stop
    });
    http_->OnAnyError = TNotifyEvent([this](vcl::TObject*) { OnAnyError(); });
    if (Chance(70)) {
      http_->OnProgress =
          TWinHTTPProgressEvent([this](vcl::TObject*, const std::string&, std::int32_t size,
                                       std::int32_t read, std::int32_t, std::int32_t, std::uint8_t,
                                       float, vcl::TStream*) { OnProgress(size, read); });
    }
    if (Chance(60)) {
      http_->OnHeaderInfo = TWinHTTPHeaderInfoEvent(
          [this](vcl::TObject*, std::int32_t status, const std::string&, const std::string&,
                 const std::string&, const std::string&, std::int32_t length, const std::string&,
                 TDateTime, TDateTime, TDateTime, const std::string&,
                 bool& continue_download) { OnHeaderInfo(status, length, continue_download); });
    }
  }

  void OnDone(std::int32_t size, vcl::TStream* s) {
    const Target* t = CurrentTarget();
    const bool fits = t != nullptr && t->status == 200 && t->sent == t->length &&
                      size == t->length && (s == nullptr || Content(s) == t->body);
    End(Kind::kDone, "OnDone " + std::to_string(size) + " " + e2e::Describe(s), fits);
  }

  void OnConnLost(std::int32_t size, std::int32_t read, vcl::TStream* s) {
    const Target* t = CurrentTarget();
    const bool fits = t != nullptr && t->status == 200 && t->sent < t->length &&
                      size == t->length && read <= t->sent;
    End(Kind::kConnLost,
        "OnConnLost " + std::to_string(size) + " " + std::to_string(read) + " " + e2e::Describe(s),
        fits);
  }

  void OnHTTPError(std::int32_t code, vcl::TStream* s) {
    const Target* t = CurrentTarget();
    End(Kind::kHTTPError, "OnHTTPError " + std::to_string(code) + " " + e2e::Describe(s),
        t != nullptr && t->status == code && code != 200);
  }

  // An end event: recorded, then sometimes a Read (a hand-over) or the owner's destruction.
  void End(Kind kind, const std::string& text, bool fits) {
    Record(kind, text, fits);
    if (destroyed_) return;
    const auto pick = Pick(100);
    if (pick < 30) {
      Read(EndName(kind));
    } else if (pick < 38) {
      Destroy(EndName(kind), true);
    }
  }

  void OnAnyError() {
    Record(Kind::kAnyError, "OnAnyError", true);  // checked by its place
    if (!destroyed_ && Chance(10)) Read("OnAnyError");
  }

  void OnProgress(std::int32_t size, std::int32_t read) {
    const Target* t = CurrentTarget();
    const bool fits =
        t != nullptr && t->status != 0 && (t->length < 0 || size == t->length) && read <= size;
    Record(Kind::kProgress, "OnProgress " + std::to_string(read) + "/" + std::to_string(size),
           fits);
    Run* run = CurrentRun();
    if (destroyed_ || run == nullptr || run->ended) return;
    if (++run->progress_seen != run->progress_at) return;
    if (run->progress_plan == Plan::kAbort) {
      Abort("OnProgress");
    } else if (run->progress_plan == Plan::kDestroy) {
      Destroy("OnProgress", true);
    }
  }

  void OnHeaderInfo(std::int32_t status, std::int32_t length, bool& continue_download) {
    const Target* t = CurrentTarget();
    const bool fits = t != nullptr && t->status == status && (t->length < 0 || length == t->length);
    Record(Kind::kHeaderInfo,
           "OnHeaderInfo " + std::to_string(status) + " " + std::to_string(length), fits);
    Run* run = CurrentRun();
    if (destroyed_ || run == nullptr || run->ended) return;
    switch (std::exchange(run->header_plan, Plan::kNothing)) {
      case Plan::kStop:
        Log("OnHeaderInfo: ContinueDownload := false");
        run->interrupted = true;
        continue_download = false;
        break;
      case Plan::kAbort:
        Abort("OnHeaderInfo");
        break;
      case Plan::kDestroy:
        Destroy("OnHeaderInfo", true);  // continue_download is gone with the component
        break;
      case Plan::kNothing:
        break;
    }
  }

  const World& world_;
  std::mt19937_64 random_;
  int number_;
  Coverage& coverage_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  vcl::ComponentPtr<vcl::TComponent> owner_;
  winhttp::TWinHTTP* http_ = nullptr;
  bool destroyed_ = false;
  std::vector<Run> runs_;
  std::vector<Entry> entries_;
  std::vector<std::string> idle_refusals_;
  std::string output_file_;
  bool threads_left_ = false;
};

std::uint64_t SeedFromEnvironment() {
  if (const char* text = std::getenv("WINHTTP_STRESS_SEED"))
    return std::strtoull(text, nullptr, 10);
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

int IterationsFromEnvironment() {
  if (const char* text = std::getenv("WINHTTP_STRESS_ITERATIONS")) {
    const int value = std::atoi(text);
    if (value > 0) return value;
  }
  return kDefaultIterations;
}

// SplitMix64: well-spread iteration seeds from one base seed.
std::uint64_t Mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

TEST(StopStressTest, EveryRunEndsOnceAndNothingOutlivesItsEndOrItsOwner) {
  const std::uint64_t seed = SeedFromEnvironment();
  const int iterations = IterationsFromEnvironment();
  const bool verbose = std::getenv("WINHTTP_STRESS_VERBOSE") != nullptr;
  std::printf("[  seed    ] WINHTTP_STRESS_SEED=%llu (%d iterations)\n",
              static_cast<unsigned long long>(seed), iterations);
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(seed));

  World world;
  {
    // Warm-up: whatever the process sets up once (the message channel, the internet library) is
    // in place before threads are counted.
    auto http = vcl::MakeComponent<winhttp::TWinHTTP>();
    http->Proxy()->AccessType = winhttp::atDirect;
    http->URL = world.targets().front().url;
    http->Read(true);
  }

  Coverage coverage;
  // "invariant: case" -> iterations in which it failed, and the first example of it.
  std::map<std::string, int> tally;
  std::map<std::string, std::string> examples;
  std::string first_failure;
  const auto start = Clock::now();
  int played = 0;
  for (int i = 0; i < iterations; ++i) {
    if (Clock::now() - start > kWallClockBudget) {
      std::printf("[  budget  ] stopped after %d of %d iterations\n", played, iterations);
      break;
    }
    Iteration iteration(world, Mix(seed + static_cast<std::uint64_t>(i)), i, coverage);
    iteration.Play();
    ++played;
    if (verbose) std::printf("[ course %d ]\n%s", i, iteration.Describe(-1).c_str());
    const std::vector<Violation> violations = iteration.Check();
    std::map<std::string, bool> seen;
    for (const Violation& v : violations) {
      const std::string key = v.invariant + ": " + v.which;
      if (!seen[key]) ++tally[key];
      seen[key] = true;
      if (examples.count(key) == 0) {
        examples[key] = "iteration " + std::to_string(i) + ", " +
                        (v.run >= 0 ? iteration.Describe(v.run) : std::string("\n")) +
                        "  the iteration's course:\n" + iteration.Describe(-1);
      }
    }
    if (!violations.empty() && first_failure.empty()) {
      const Violation& v = violations.front();
      std::ostringstream out;
      out << "seed " << seed << ", iteration " << i << ": " << v.invariant << ": " << v.which
          << "\n";
      if (v.run >= 0) out << iteration.Describe(v.run);
      out << "the iteration's course:\n" << iteration.Describe(-1);
      first_failure = out.str();
      std::printf("[ violated ] %s", first_failure.c_str());
      std::fflush(stdout);
    }
  }
  coverage.iterations = played;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf(
      "[ coverage ] %d iterations in %lld ms: %d runs (%d into a file), %d Reads refused while "
      "Busy, %d Reads accepted in end events, %d stops (%d at once, %d finding Busy() false, %d in "
      "events), %d destructions mid-run, %d in events\n",
      coverage.iterations, static_cast<long long>(took.count()), coverage.runs,
      coverage.to_file_runs, coverage.reads_refused_busy, coverage.reads_in_handlers,
      coverage.stops, coverage.stops_at_once, coverage.stops_before_busy,
      coverage.stops_in_handlers, coverage.destroys_mid_run, coverage.destroys_in_handlers);
  std::string summary;
  for (const auto& [key, count] : tally) {
    summary += "  " + key + ": " + std::to_string(count) + " of " + std::to_string(played) +
               " iterations\n";
  }
  if (!summary.empty()) {
    std::printf("[  tally   ]\n%s", summary.c_str());
    for (const auto& [key, example] : examples)
      std::printf("[ example  ] %s: %s", key.c_str(), example.c_str());
  }
  EXPECT_TRUE(first_failure.empty()) << "WINHTTP_STRESS_SEED=" << seed << "\n"
                                     << first_failure << "failed checks:\n"
                                     << summary;
}

}  // namespace
}  // namespace e2e
