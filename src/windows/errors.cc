// The words for an error code, on Windows.
#include "error_text.h"

#include <windows.h>

#include <cstring>

#include "windows/wide_text.h"

namespace numra {

// Codes of the Windows API are positive; those of the C library are kept
// negated, so that one int can carry either.
std::string describeError(int code) {
  if (code < 0) return std::strerror(-code);
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length > 0 && message != nullptr ? std::wstring(message, length) : std::wstring();
  if (message != nullptr) LocalFree(message);
  // The line end and the full stop that the system's words end with.
  text.erase(text.find_last_not_of(L"\r\n .") + 1);
  if (text.empty()) return "error " + std::to_string(code);
  return toUtf8(text);
}

}  // namespace numra
