// Must not compile: the last parameter of OnDone is a vcl::TStream*, not a std::string*. The
// error has to be short and name the parameter list expected (check_short_error.cmake).
#include <string>

#include "winhttp/winhttp.h"

void Assign(winhttp::TWinHTTP& http) {
  http.OnDone = [](vcl::TObject*, const std::string&, std::int32_t, std::string*) {};
}
