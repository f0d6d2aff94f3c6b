// Fixed English descriptions of the error numbers a transfer can fail with, for the outcome's
// error text where the underlying library has no words of its own. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace winhttp {

// The description of an internet layer number (12000 and up) or a kernel number; "Error N" for
// a number without one. The text is a static string or built once per call; throws only
// std::bad_alloc.
std::string ErrorText(std::uint32_t code);

}  // namespace winhttp
