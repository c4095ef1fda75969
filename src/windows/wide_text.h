// Text between the UTF-8 that numra works in and the UTF-16 of the Windows
// API.
#ifndef NUMRA_WINDOWS_WIDE_TEXT_H_
#define NUMRA_WINDOWS_WIDE_TEXT_H_

#include <string>

namespace numra {

/// `text` (UTF-8) as UTF-16 in `wide`; false, leaving `wide` empty, when
/// `text` is not UTF-8.
bool toWide(const std::string& text, std::wstring& wide);

/// `wide` (UTF-16) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(const std::wstring& wide);

}  // namespace numra

#endif  // NUMRA_WINDOWS_WIDE_TEXT_H_
