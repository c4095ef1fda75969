// Conversions between UTF-8 and the UTF-16 of the Windows API.
#include "windows/wide_text.h"

#include <windows.h>

namespace numra {

// Both conversions ask the API twice: a first call without a buffer gives the length, a second
// fills a string of exactly that size, with no terminating null counted because the input's length
// is passed.
bool toWide(const std::string& text, std::wstring& wide) {
  wide.clear();
  // The API fails on a length of 0, so empty text is answered here as success.
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<size_t>(length));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], length);
  return true;
}

std::string toUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &text[0], length, nullptr, nullptr);
  return text;
}

}  // namespace numra
