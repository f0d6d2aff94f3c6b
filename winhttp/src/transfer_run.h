// One run of the transfer procedure: the values that live only while it runs and its steps, split
// by phase over execute_transfer.cpp (the course of the run, the local file), request.cpp (the
// connection pass, the sends, the authentication and range answers) and response.cpp (the headers,
// the sink, the read loop and the completion test).
//
// A TransferRun lives on the worker's stack inside ExecuteTransfer and works on the component's
// transfer state directly (it is a member class). Every step runs on the worker thread. A stop
// request ends the worker inside CheckStop (kernel::ThreadKilled unwinds the run); a stop that woke
// a blocking internet call is seen right after the failed call (CallFailed), so a cancelled call
// is never reported as a network failure. What the outcome needs beyond the transfer state goes
// into the component's run_facts_.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vcl/streams.h"
#include "winhttp/file_stream.h"
#include "winhttp/settings.h"
#include "winhttp/win_http.h"

namespace winhttp {

// The integer value of a header text: a signed 32-bit decimal number (an optional sign, then
// digits only). Anything else, an out-of-range value included, gives 0. Never throws.
std::int32_t HeaderInteger(std::string_view text) noexcept;

// The open flags word of a request (HttpOpenRequestA) for the scheme and the options.
std::uint32_t OpenRequestFlags(bool https, TCacheOptions cache_options,
                               TInternetOptions internet_options) noexcept;

// The realm of a WWW-Authenticate value: the characters after the first `="` up to, not
// including, the text's last character; the whole text when it has no `="`.
std::string RealmOf(const std::string& challenge);

// A memory sink is pre-sized from Content-Length only up to this; beyond it it grows with the
// data, so a server announcing gigabytes makes us allocate nothing up front.
inline constexpr std::uint32_t kMaxMemoryPresize = 64u << 20;

class TCustomWinHTTP::TransferRun {
 public:
  explicit TransferRun(TCustomWinHTTP& http);
  // Takes the run's internet handle out of Abort's reach (only the handle this run put there).
  ~TransferRun();
  TransferRun(const TransferRun&) = delete;
  TransferRun& operator=(const TransferRun&) = delete;

  // The whole procedure; returns with the outcome in the transfer state.
  void Execute();

 private:
  // What a connection pass or a body read leads to.
  enum class Next {
    kBody,     // a response was accepted: read it
    kEnd,      // the procedure ends here
    kRestart,  // the request and connection are closed: start over with a new connection pass
  };

  // ---- execute_transfer.cpp
  void Start();
  void SplitTheURL();
  void OpenLocalFile();
  bool OpenInternet();
  // Starts the transfer over from byte 0 (a stale partial copy).
  void RestartFromZero();
  // After a failed platform call: a stop request that woke it ends the worker here; otherwise the
  // failure is recorded for the outcome (its error number and the library's words for it).
  void CallFailed();
  // Records `code` as the run's failure: `text`, else the library's message that came with
  // `code`, else the number's own description.
  void NoteFailure(std::uint32_t code, std::string text = {});
  void CloseRequestAndConnection();
  // Frees DataStream; the output file, if it was that, is no longer open for this run.
  void DropDataStream();

  // ---- request.cpp
  Next ConnectionPass();
  bool OpenRequest();
  void SetRequestOptions();
  Next SendPass();
  bool SendOnce();
  // The upload send; sets `resend` when the platform asks for the whole upload again (12032).
  bool SendUpload(bool& resend);
  Next RangeNotSatisfiable();
  void AnswerServerAuthentication();
  void AnswerProxyAuthentication();

  // ---- response.cpp
  // Steps 1 to 6 of the response: false when OnHeaderInfo stopped the transfer.
  bool ReadResponseHeaders();
  // The length the response announces, exactly: its Content-Length, unless a Transfer-Encoding
  // frames the body (then the chunks decide where it ends).
  std::optional<std::uint64_t> AnnouncedLength();
  // Checks where a 206 body belongs in the entity; sets misplaced_range_ when it can't be placed
  // where it was asked for. Other responses carry the whole entity unless they say otherwise.
  void PlaceRange();
  // The first byte the request's range line asked for; nullopt when it had none.
  std::optional<std::uint64_t> RequestedRangeStart() const;
  void QueryHeaderInfo();
  Next ReceiveBody();
  // One read from the body's source; false when it failed (a stop that woke it ends the worker).
  bool ReadSome(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received);
  // Reads until `buffer` holds a whole buffer's worth or the body ends; false when a read failed.
  bool GatherBlock(std::uint8_t* buffer, std::uint32_t& received);
  // Adds a block to the counts; false when the 32-bit count can't hold it.
  bool Count(std::uint32_t received);
  // Opens the output file; kBody to read into the chosen sink, kEnd when the run ends here.
  Next OpenOutputFile();
  void UseMemorySink(bool presize);
  // Makes room in the memory sink for `needed` bytes before a write.
  void GrowMemorySink(std::uint64_t needed);
  // Compares the first block of a resumed transfer with the output file.
  bool FirstBlockMatches(std::uint32_t received);
  // The output file can't take the data: close it as it stands and end as an output-file failure.
  void AbandonOutputFile();
  void CompletionTest();

  TCustomWinHTTP& http_;
  inet::HINTERNET published_handle_ = nullptr;  // what this run put into cancel_handle_
  std::uint32_t buffer_size_ = 0;
  std::string scheme_, host_name_, user_name_, password_, url_path_, extra_info_;
  std::uint16_t port_ = 0;
  bool local_file_ = false;
  std::uint32_t local_file_size_ = 0;
  std::uint32_t method_ = 0;  // 0 GET, 1 POST
  bool verify_first_block_ = false;
  bool counter_overflow_ = false;  // more body than the 32-bit counters can tell
  // Per response: the exact announced length (the 32-bit DataLength only carries what fits the
  // events), the bytes received, a read that failed, a 206 for a range other than the one asked.
  std::optional<std::uint64_t> announced_length_;
  std::uint64_t received_ = 0;
  bool read_failed_ = false;
  bool misplaced_range_ = false;
  bool framed_by_coding_ = false;  // the response has a Transfer-Encoding (AnnouncedLength)
  vcl::TMemoryStream* memory_sink_ = nullptr;  // DataStream when the body goes to memory
  TWinHTTPFileStream* file_sink_ = nullptr;    // DataStream when it goes to the output file
};

}  // namespace winhttp
