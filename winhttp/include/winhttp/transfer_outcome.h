// What a finished transfer came to, as one value: TCustomWinHTTP::Outcome() (winhttp/win_http.h)
// gives it from the first end event of a run (OnDone, OnConnLost, OnHTTPError, OnHostUnreachable,
// OnUploadCGITimeoutFailed, OnOutputFileError, OnDoneInterrupted, OnAborted, and OnAnyError after
// any of them; after a wait limit that ended the worker, once Read has returned false) until the
// next Read or Upload. A stop that the worker saw is told only with its OnAborted.
//
// A plain value: copy it freely; it owns its texts and refers to nothing. Reading it is what the
// end events' positional parameters tell, plus what they can't: 64-bit lengths, the validator,
// whether the output file is whole, whether a resume had to start over, and why the run failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace winhttp {

struct TransferOutcome {
  // A run has ended since the last Read: false before the first end event (all else is empty).
  bool ended = false;
  // The last response's HTTP status; -1 when none came (refused, unreachable, time-out, ...).
  // Only 200 and 206 count as a success: any other status (201 and 204 included) ends in
  // OnHTTPError.
  std::int32_t http_status = 0;
  // The response's Content-Type (after a 401 answered by OnPasswordRequest and a response
  // without one: the realm, as OnDone reports it).
  std::string content_type;
  // Where the received body starts in the resource, in bytes: the position given to Read, or 0
  // when the server sent the whole resource (see restarted_from_zero).
  std::uint64_t start_position = 0;
  // The length of the body the response announced, in bytes (Content-Length, or the size of a
  // 206's range); nullopt when it announced none, which is not the same as an announced 0.
  // Exact at any size, where the events' 32-bit figures give 0 from 2 GiB on.
  std::optional<std::uint64_t> announced_length;
  // Body bytes received from the last response, in bytes (for a resume: the compared block
  // included). The resource's bytes now held are start_position + bytes_received.
  std::uint64_t bytes_received = 0;
  // The response's validators as sent (empty when absent): ETag, and Last-Modified as its HTTP
  // date text (winhttp/http_date.h converts it).
  std::string etag;
  std::string last_modified;
  // The output file (OutputFileName) holds the whole resource: the run ended in OnDone after
  // writing it, or a resume found the file already complete (the server answered 416 and the
  // file has the resource's full length; the events report that as OnOutputFileError).
  bool output_file_complete = false;
  // Read was given a start position other than 0, and the body came from byte 0 instead: the
  // partial copy's first block differed from the server's, the server ignored the range, the
  // resource changed since the partial copy was made (its ETag or Last-Modified), or the start
  // lay past the resource's end. The output file was then written afresh from byte 0.
  bool restarted_from_zero = false;
  // Why the run failed, set before the failure events fire; 0 and empty when nothing failed
  // below HTTP (an error status is told by http_status alone) and after a stop (OnAborted).
  // error: the internet layer's number (inet/wininet.h ERROR_INTERNET_..., 12000 and up) or,
  // for the output file, the kernel's (kernel/last_error.h). error_text: the underlying
  // library's own message where there is one ("Failed to connect to 127.0.0.1 port 9 after 0 ms:
  // Couldn't connect to server (Connection refused)", "SSL certificate problem: self-signed
  // certificate", "Failed to connect to 10.0.0.1 port 80 after 300 ms: Timeout was reached"),
  // otherwise a fixed English description of the number.
  std::uint32_t error = 0;
  std::string error_text;
};

}  // namespace winhttp
