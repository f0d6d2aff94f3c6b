// The second half of the transfer: the response headers and OnHeaderInfo, the choice of the sink
// (output file or memory), the output file with its positioning and marking, the read loop with
// the check of a resumed transfer's first block, and the completion test.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "body_framing.h"
#include "error_text.h"
#include "inet/wininet.h"
#include "kernel/files.h"
#include "kernel/interrupt.h"
#include "kernel/last_error.h"
#include "resume_validator.h"
#include "transfer_run.h"
#include "winhttp/file_stream.h"
#include "winhttp/http_date.h"
#include "winhttp/win_http.h"

namespace winhttp {
namespace {

const TWinHTTPFileAttributes kArchiveOnly{atrArchive};

}  // namespace

bool TCustomWinHTTP::TransferRun::ReadResponseHeaders() {
  DropDataStream();  // the upload body, or the output file of an earlier pass
  http_.CheckStop();
  std::string text;
  if (http_.QueryHeader(inet::HTTP_QUERY_CONTENT_TYPE, text)) http_.ContentType = text;
  announced_length_ = AnnouncedLength();
  PlaceRange();
  http_.run_facts_.announced_length = announced_length_;
  // The validators are the outcome's whether or not OnHeaderInfo asks for the headers.
  http_.run_facts_.etag.clear();
  http_.run_facts_.last_modified.clear();
  http_.QueryHeader(inet::HTTP_QUERY_ETAG, http_.run_facts_.etag);
  http_.QueryHeader(inet::HTTP_QUERY_LAST_MODIFIED, http_.run_facts_.last_modified);
  // From here to the sink choice Succeeded means "the server announced a length". The 32-bit
  // field carries it only where the events' signed 32-bit figures can: a larger one reads there
  // as no length, while the completion test still holds the body to the exact value.
  http_.Succeeded = announced_length_.has_value();
  http_.DataLength = announced_length_ && *announced_length_ <= 0x7FFFFFFF
                         ? static_cast<std::uint32_t>(*announced_length_)
                         : 0;
  if (!http_.OnHeaderInfo.Assigned()) return true;
  QueryHeaderInfo();
  http_.WorkerThread->Synchronize(&http_, &TCustomWinHTTP::SyncHeaderInfo);
  return http_.ContinueDownload;
}

std::optional<std::uint64_t> TCustomWinHTTP::TransferRun::AnnouncedLength() {
  std::string text;
  // A message with both is framed by its chunks (servers must not send both; some proxies do).
  framed_by_coding_ = http_.QueryHeader(inet::HTTP_QUERY_TRANSFER_ENCODING, text);
  if (framed_by_coding_) return std::nullopt;
  if (!http_.QueryHeader(inet::HTTP_QUERY_CONTENT_LENGTH, text)) return std::nullopt;
  return ParseContentLength(text);
}

void TCustomWinHTTP::TransferRun::PlaceRange() {
  misplaced_range_ = false;
  std::string text;
  const bool has_range = http_.QueryHeader(inet::HTTP_QUERY_CONTENT_RANGE, text);
  if (http_.HttpStatus != 206) {
    // Without Content-Range the response carries the whole entity from byte 0.
    if (!has_range) http_.StartPosition = 0;
    return;
  }
  // Plain values rather than optionals here: GCC's -O1 flow analysis takes the optionals' payload
  // for uninitialised.
  const std::optional<ContentRange> parsed = has_range ? ParseContentRange(text) : std::nullopt;
  const bool placed = parsed.has_value();
  const ContentRange range = parsed.value_or(ContentRange{});
  const std::optional<std::uint64_t> requested = RequestedRangeStart();
  if (placed && requested.value_or(~std::uint64_t{0}) == range.first) {
    // Where the request put it; a body without a length of its own ends with the range.
    if (!announced_length_ && !framed_by_coding_) announced_length_ = range.last - range.first + 1;
    return;
  }
  if (placed && range.first == 0 && range.complete_length == range.last + 1) {
    // The whole entity after all: taken as a 200 would be.
    http_.StartPosition = 0;
    return;
  }
  // Bytes of some other place of the entity, or of no known place: never written as ours.
  misplaced_range_ = true;
}

std::optional<std::uint64_t> TCustomWinHTTP::TransferRun::RequestedRangeStart() const {
  // The same choice AddRequestHeaders makes for the range line.
  if (http_.StartPosition != 0 || http_.EndPosition != 0) return http_.StartPosition;
  const TWinHTTPRange& range = *http_.Range();
  if (range.StartRange != 0 || range.EndRange != 0) return range.StartRange;
  return std::nullopt;
}

void TCustomWinHTTP::TransferRun::QueryHeaderInfo() {
  const auto text_header = [this](std::uint32_t level, std::string& field) {
    std::string text;
    field = http_.QueryHeader(level, text) ? text : std::string();
  };
  const auto date_header = [this](std::uint32_t level, TDateTime& field) {
    std::string text;
    field = http_.QueryHeader(level, text) ? HTTPDateToDateTime(text) : 0.0;
  };
  text_header(inet::HTTP_QUERY_RAW_HEADERS_CRLF, http_.RawHeadersCRLF);
  text_header(inet::HTTP_QUERY_CONTENT_LANGUAGE, http_.ContentLanguage);
  text_header(inet::HTTP_QUERY_CONTENT_ENCODING, http_.ContentEncoding);
  text_header(inet::HTTP_QUERY_LOCATION, http_.Location);
  text_header(inet::HTTP_QUERY_ETAG, http_.ETag);
  date_header(inet::HTTP_QUERY_DATE, http_.Date);
  date_header(inet::HTTP_QUERY_LAST_MODIFIED, http_.LastModified);
  date_header(inet::HTTP_QUERY_EXPIRES, http_.Expires);
}

TCustomWinHTTP::TransferRun::Next TCustomWinHTTP::TransferRun::ReceiveBody() {
  http_.CheckStop();
  memory_sink_ = nullptr;
  file_sink_ = nullptr;
  read_failed_ = false;
  received_ = 0;
  http_.run_facts_.bytes_received = 0;
  http_.BytesTransferred = 0;
  if (misplaced_range_) {
    // Nothing of this body is read, and the output file is left as it is.
    UseMemorySink(false);
    CompletionTest();
    return Next::kEnd;
  }
  const bool ok_status = http_.HttpStatus == 200 || http_.HttpStatus == 206;
  if (ok_status && !http_.OutputFileName.empty()) {
    if (OpenOutputFile() == Next::kEnd) return Next::kEnd;
  } else {
    UseMemorySink(http_.Succeeded);
  }

  verify_first_block_ = http_.StartPosition != 0 && http_.OutputFileOpen;
  http_.TransferBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size_);
  std::uint8_t* const buffer = http_.TransferBuffer.get();
  for (;;) {
    http_.CheckStop();
    std::uint32_t received = 0;
    if (verify_first_block_) {
      // The comparison needs a whole block, whatever the link hands each read.
      verify_first_block_ = false;
      if (!GatherBlock(buffer, received)) {
        read_failed_ = true;
        break;
      }
      if (received == 0 || !Count(received)) break;
      if (FirstBlockMatches(received)) continue;
      http_.TransferBuffer.reset();
      return Next::kRestart;
    }
    if (!ReadSome(buffer, buffer_size_, received)) {
      read_failed_ = true;
      break;
    }
    if (received == 0 || !Count(received)) break;
    if (memory_sink_ != nullptr) GrowMemorySink(http_.BytesTransferred);
    if (http_.DataStream->Write(buffer, received) != received) {
      // A full disk: the partial file stays, marked incomplete, and the run is an output-file
      // failure instead of a short file reported as done.
      AbandonOutputFile();
      return Next::kEnd;
    }
    if (http_.OnProgress.Assigned())
      http_.WorkerThread->Synchronize(&http_, &TCustomWinHTTP::SyncProgress);
  }
  // The stream may still hold the last blocks: only once they are in is the file whole.
  if (file_sink_ != nullptr && !file_sink_->Flush()) {
    AbandonOutputFile();
    return Next::kEnd;
  }
  CompletionTest();
  return Next::kEnd;
}

bool TCustomWinHTTP::TransferRun::ReadSome(std::uint8_t* buffer, std::uint32_t count,
                                           std::uint32_t& received) {
  received = 0;
  const bool read = local_file_
                        ? kernel::ReadFile(http_.FileHandle, buffer, count, &received, nullptr)
                        : inet::InternetReadFile(http_.RequestHandle, buffer, count, &received);
  if (!read) CallFailed();  // a stop that woke the read is not a lost connection
  return read;
}

bool TCustomWinHTTP::TransferRun::GatherBlock(std::uint8_t* buffer, std::uint32_t& received) {
  received = 0;
  while (received < buffer_size_) {
    std::uint32_t got = 0;
    if (!ReadSome(buffer + received, buffer_size_ - received, got)) return false;
    if (got == 0) break;
    received += got;
    http_.CheckStop();
  }
  return true;
}

bool TCustomWinHTTP::TransferRun::Count(std::uint32_t received) {
  if (received > std::numeric_limits<std::uint32_t>::max() - http_.BytesTransferred) {
    counter_overflow_ = true;  // 4 GiB and more can't be counted: never report it complete
    return false;
  }
  http_.BytesTransferred += received;
  received_ += received;
  http_.run_facts_.bytes_received = received_;
  return true;
}

TCustomWinHTTP::TransferRun::Next TCustomWinHTTP::TransferRun::OpenOutputFile() {
  try {
    auto file =
        std::make_unique<TWinHTTPFileStream>(http_.OutputFileName, http_.StartPosition == 0);
    file_sink_ = file.get();
    http_.DataStream = std::move(file);
  } catch (const kernel::ThreadKilled&) {
    throw;
  } catch (...) {
    // The file can be neither created nor opened. With an announced length that ends the run
    // (an output-file failure); without one the body goes to memory.
    const std::uint32_t code = kernel::GetLastError();
    NoteFailure(code, "Cannot create file " + http_.OutputFileName + ": " + ErrorText(code));
    if (http_.Succeeded) {
      DropDataStream();
      return Next::kEnd;
    }
    UseMemorySink(false);
    return Next::kBody;
  }
  if (http_.StartPosition != 0 &&
      http_.DataStream->Seek(http_.StartPosition, vcl::TSeekOrigin::soBeginning) !=
          static_cast<std::int64_t>(http_.StartPosition)) {
    // The partial copy can't be positioned: retrying would fail the same way for ever.
    AbandonOutputFile();
    return Next::kEnd;
  }
  const TWinHTTPFileAttributes incomplete = http_.OutputFileAttributes()->Incomplete();
  if (incomplete != kArchiveOnly) ApplyFileAttributes(http_.OutputFileName, incomplete);
  http_.OutputFileOpen = true;
  if (!local_file_) {
    // Should this copy stay partial, a later resume asks for the rest only of this entity.
    std::string etag, last_modified;
    http_.QueryHeader(inet::HTTP_QUERY_ETAG, etag);
    http_.QueryHeader(inet::HTTP_QUERY_LAST_MODIFIED, last_modified);
    KeepResumeValidator(http_.OutputFileName, ResumeValidator(etag, last_modified));
  }
  return Next::kBody;
}

void TCustomWinHTTP::TransferRun::UseMemorySink(bool presize) {
  auto stream = std::make_unique<vcl::TMemoryStream>();
  // Sized at once (writing still starts at 0), but only up to a cap: the announced length is the
  // server's word, and a lie must not cost gigabytes before the first byte.
  if (presize && announced_length_)
    stream->SetSize(
        static_cast<std::int64_t>(std::min<std::uint64_t>(*announced_length_, kMaxMemoryPresize)));
  memory_sink_ = stream.get();
  http_.DataStream = std::move(stream);
}

void TCustomWinHTTP::TransferRun::GrowMemorySink(std::uint64_t needed) {
  const auto capacity = static_cast<std::uint64_t>(memory_sink_->Capacity());
  if (needed <= capacity) return;
  // Doubling keeps the room reserved within twice what has arrived, whatever the server
  // announced, and copies each byte about once; an announced end that is near is taken at once.
  std::uint64_t room = std::max(needed, 2 * capacity);
  if (announced_length_ && *announced_length_ >= needed) room = std::min(room, *announced_length_);
  memory_sink_->SetCapacity(static_cast<std::int64_t>(room));
}

bool TCustomWinHTTP::TransferRun::FirstBlockMatches(std::uint32_t received) {
  auto local = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size_);
  const std::int64_t got = http_.DataStream->Read(local.get(), buffer_size_);
  return got == buffer_size_ && received == buffer_size_ &&
         std::equal(local.get(), local.get() + buffer_size_, http_.TransferBuffer.get());
}

void TCustomWinHTTP::TransferRun::AbandonOutputFile() {
  const std::uint32_t code = kernel::GetLastError();
  NoteFailure(code, "Cannot write file " + http_.OutputFileName + ": " + ErrorText(code));
  // FinishTransfer reports "succeeded without a stream" as an output-file failure and releases
  // nothing in that case, so the file is closed and marked here.
  http_.TransferBuffer.reset();
  http_.DataStream.reset();
  file_sink_ = nullptr;
  const TWinHTTPFileAttributes incomplete = http_.OutputFileAttributes()->Incomplete();
  if (http_.OutputFileOpen && incomplete != kArchiveOnly)
    ApplyFileAttributes(http_.OutputFileName, incomplete);
  http_.OutputFileOpen = false;
  http_.Succeeded = true;
}

void TCustomWinHTTP::TransferRun::CompletionTest() {
  http_.TransferBuffer.reset();
  // Only a clean end of the body is a success: a failed read is a lost connection whether or not
  // a length was announced.
  http_.Succeeded = (http_.HttpStatus == 200 || http_.HttpStatus == 206) && !counter_overflow_ &&
                    !read_failed_ && !misplaced_range_;
  if (http_.Succeeded && announced_length_ && http_.DataStream != nullptr)
    http_.Succeeded = received_ == *announced_length_;
}

}  // namespace winhttp
