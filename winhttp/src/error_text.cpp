/*
 * Turns an error number into a fixed English sentence by searching a constant table of
 * internet-layer and kernel codes from front to back. A number with no entry gets a generic text
 * built from its value. The table and the function hold no other state, so calls never depend on
 * each other.
 */
#include "error_text.h"

#include <string>

#include "inet/wininet.h"
#include "kernel/last_error.h"

namespace winhttp {
namespace {

// Pairs a code with a string literal that lasts for the whole program; ErrorText copies the text
// into the std::string it returns.
struct Entry {
  std::uint32_t code;
  const char* text;
};

// The search stops at the first matching code, so if a code were listed twice only its earlier
// text would ever be returned. A new entry needs no change anywhere else.
constexpr Entry kTexts[] = {
    {inet::ERROR_INTERNET_OUT_OF_HANDLES, "No more internet handles could be made"},
    {inet::ERROR_INTERNET_TIMEOUT, "The operation timed out"},
    {inet::ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred"},
    {inet::ERROR_INTERNET_INVALID_URL, "The URL is invalid"},
    {inet::ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL's scheme is not supported"},
    {inet::ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name could not be resolved"},
    {inet::ERROR_INTERNET_OPERATION_CANCELLED, "The operation was cancelled"},
    {inet::ERROR_INTERNET_INCORRECT_HANDLE_STATE, "The request is not in a state for this call"},
    {inet::ERROR_INTERNET_CANNOT_CONNECT, "A connection to the server could not be made"},
    {inet::ERROR_INTERNET_CONNECTION_ABORTED, "The connection was closed before the end"},
    {inet::ERROR_INTERNET_CONNECTION_RESET, "The connection was reset"},
    {inet::ERROR_INTERNET_SEC_CERT_DATE_INVALID, "The server's certificate has expired"},
    {inet::ERROR_INTERNET_SEC_CERT_CN_INVALID, "The server's certificate is for another name"},
    {inet::ERROR_INTERNET_INVALID_CA, "The server's certificate is not issued by a trusted CA"},
    {inet::ERROR_INTERNET_SEC_CERT_ERRORS, "The server's certificate is not valid"},
    {inet::ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "The secure connection could not be made"},
    {inet::ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server's response is not valid HTTP"},
    {inet::ERROR_HTTP_REDIRECT_FAILED, "The redirect could not be followed"},
    {inet::ERROR_HTTP_HEADER_NOT_FOUND, "The response has no status"},
    {inet::ERROR_INTERNET_DISCONNECTED, "The internet connection has been lost"},
    {kernel::ERROR_FILE_NOT_FOUND, "The file was not found"},
    {kernel::ERROR_PATH_NOT_FOUND, "The folder was not found"},
    {kernel::ERROR_ACCESS_DENIED, "Access is denied"},
    {kernel::ERROR_NOT_ENOUGH_MEMORY, "Not enough memory"},
    {kernel::ERROR_WRITE_FAULT, "The file could not be written"},
    {kernel::ERROR_DISK_FULL, "There is not enough space on the disk"},
    {kernel::ERROR_INVALID_NAME, "The file name is not valid"},
};

}  // namespace

// A plain linear scan over the table, which is a constant array and is never sorted.
std::string ErrorText(std::uint32_t code) {
  for (const Entry& entry : kTexts)
    if (entry.code == code) return entry.text;
  // A code absent from the table comes back as "Error " followed by its unsigned decimal digits.
  // Building this string is the only allocation that can throw.
  return "Error " + std::to_string(code);
}

}  // namespace winhttp
