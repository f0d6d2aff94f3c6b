// The event types of the transfer component, each a procedure of an object (vcl::Event) with the
// exact parameter list the component fires it with. Sender is always the component.
//
// Conventions: a var parameter is a non-const reference (the handler answers through it and the
// component reads it back after the call); a const string parameter is a const reference; stream
// and object parameters are references the handler does not own (the component frees a stream
// after the event). Integer widths: Integer is std::int32_t, Cardinal std::uint32_t, Word
// std::uint16_t, Byte std::uint8_t, Single float; TDateTime is the day count of
// winhttp/date_time.h.
//
// Where each event runs (main thread or worker thread) is documented at the event fields of
// TCustomWinHTTP (winhttp/win_http.h).
//
// Handlers: any callable with the parameter list is accepted, a lambda assigned directly:
//   http->OnDone = [&](vcl::TObject* sender, const std::string& content_type,
//                      std::int32_t file_size, vcl::TStream* stream) { ... };
// The parameter names below are the ones used in this component's documentation. Byte figures are
// signed 32-bit: from 2 GiB on they can't be told there (TCustomWinHTTP::Outcome() has them in 64
// bits).
#pragma once

#include <cstdint>
#include <string>

#include "vcl/event.h"
#include "vcl/streams.h"
#include "winhttp/date_time.h"

namespace winhttp {

using vcl::TNotifyEvent;

// (Sender, hRequest): hRequest is the request handle of the internet functions (inet::HINTERNET),
// opened and not yet sent.
using TWinHTTPBeforeSendRequest = vcl::Event<vcl::TObject*, void*>;

// (Sender, ErrorCode, RawHeadersCRLF, ContentType, ContentLanguage, ContentEncoding,
//  ContentLength, Location, Date, LastModified, Expires, ETag, var ContinueDownload):
// ErrorCode the HTTP status; RawHeadersCRLF every header line, each ended by CR LF; ContentLength
// in bytes, the announced length plus the start position (the start position alone when none was
// announced);
// Date, LastModified, Expires as day counts (winhttp/date_time.h, 0.0 when absent); set
// ContinueDownload false to end the transfer before its body (OnDoneInterrupted follows).
using TWinHTTPHeaderInfoEvent =
    vcl::Event<vcl::TObject*, std::int32_t, const std::string&, const std::string&,
               const std::string&, const std::string&, std::int32_t, const std::string&, TDateTime,
               TDateTime, TDateTime, const std::string&, bool&>;

// (Sender, ContentType, FileSize, Stream): FileSize in bytes, the received body plus the start
// position (the resource's size after a whole download); Stream the body in memory at position
// 0, or nullptr after a download into the output file.
using TWinHTTPDoneEvent =
    vcl::Event<vcl::TObject*, const std::string&, std::int32_t, vcl::TStream*>;

// (Sender, ContentType, DataSize, BytesRead, ElapsedTime, EstimatedTimeLeft, PercentsDone,
//  TransferRate, Stream): DataSize and BytesRead in bytes from the resource's start (the start
// position included; DataSize 0 when no length was announced); ElapsedTime in whole seconds since
// the transfer began; EstimatedTimeLeft in seconds (negative when unknown); PercentsDone 0 to 100;
// TransferRate in KiB/s (during the first second: the KiB moved so far); Stream the sink,
// positioned just after the block written last.
using TWinHTTPProgressEvent =
    vcl::Event<vcl::TObject*, const std::string&, std::int32_t, std::int32_t, std::int32_t,
               std::int32_t, std::uint8_t, float, vcl::TStream*>;

// (Sender, StatusCode, StatusText): an INTERNET_STATUS_... number of inet/wininet.h and its
// English text (winhttp/status_text.h).
using TWinHTTPStatusEvent = vcl::Event<vcl::TObject*, std::uint32_t, const std::string&>;

// (Sender, NewURL): the URL the request is redirected to.
using TWinHTTPRedirected = vcl::Event<vcl::TObject*, const std::string&>;

// (Sender, DataSize, BytesTransferred, ElapsedTime, EstimatedTimeLeft, PercentsDone,
//  TransferRate): DataSize and BytesTransferred in bytes of the upload body; ElapsedTime and
// EstimatedTimeLeft in seconds; PercentsDone 0 to 100; TransferRate in KiB/s.
using TWinHTTPUploadProgressEvent = vcl::Event<vcl::TObject*, std::int32_t, std::int32_t,
                                               std::int32_t, std::int32_t, std::uint8_t, float>;

// (Sender, FileIndex, UploadStream, var FieldName, var FileName): kept for form files; never
// fired.
using TWinHTTPUploadFieldRequest =
    vcl::Event<vcl::TObject*, std::uint16_t, vcl::TMemoryStream*, std::string&, std::string&>;

// (Sender, ContentType, FileSize, BytesRead, Stream): FileSize the announced length of the body
// in bytes and BytesRead the bytes of it received, both without the start position; Stream the
// sink at position 0: the memory stream, or the output file's stream (the file stays, with its
// Incomplete attributes).
using TWinHTTPConnLostEvent =
    vcl::Event<vcl::TObject*, const std::string&, std::int32_t, std::int32_t, vcl::TStream*>;

// (Sender, ErrorCode, Stream): ErrorCode the HTTP status (anything but 200 and 206: 201, 204, 404,
// 500, ...); Stream the answer's body in memory at position 0.
using TWinHTTPErrorEvent = vcl::Event<vcl::TObject*, std::int32_t, vcl::TStream*>;

// (Sender, Realm, var TryAgain): status 401; set the component's Username and Password and
// TryAgain true to send the request again with them.
using TWinHTTPPasswordRequestEvent = vcl::Event<vcl::TObject*, const std::string&, bool&>;

// (Sender, var ProxyUsername, var ProxyPassword, var TryAgain): status 407; fill in the proxy's
// credentials and set TryAgain true to send the request again with them.
using TWinHTTPProxyAuthenticationEvent =
    vcl::Event<vcl::TObject*, std::string&, std::string&, bool&>;

}  // namespace winhttp
