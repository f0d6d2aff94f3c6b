// Everything a program needs to use the transfer component, in one include: TWinHTTP and its
// settings, the event types (winhttp/events.h), the outcome of a transfer
// (winhttp/transfer_outcome.h), the application object and its loop (vcl::Application(),
// vcl/application.h) and vcl::MakeComponent (vcl/component.h) for a component made outside a
// form. Link the `winhttp` target (OnlineUpdate::winhttp from the installed package): it brings
// the layers under it.
//
// The shortest program:
//   vcl::Application().Initialize();
//   auto http = vcl::MakeComponent<winhttp::TWinHTTP>();
//   http->URL = "http://example.org/file";
//   http->OnDone = [](vcl::TObject*, const std::string&, std::int32_t, vcl::TStream* body) {...};
//   http->Read(true);  // returns when the transfer has ended, its events having run
//
// win_http.h says which way of keeping the main thread's messages flowing suits which program.
#pragma once

#include "vcl/application.h"
#include "vcl/component.h"
#include "vcl/streams.h"
#include "winhttp/events.h"
#include "winhttp/transfer_outcome.h"
#include "winhttp/win_http.h"
