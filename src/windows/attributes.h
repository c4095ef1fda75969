// What a Windows header carries besides its bytes, carried over to the file
// that replaces it.
#ifndef NUMRA_WINDOWS_ATTRIBUTES_H_
#define NUMRA_WINDOWS_ATTRIBUTES_H_

#include <windows.h>

#include <string>

namespace numra {

/// Gives `to` what ReplaceFileW keeps of the file at `from`: its attributes,
/// its creation time and its access control list. 0, or the code of the
/// first of them that could not be read or set.
DWORD copyAttributes(const std::wstring& from, HANDLE to);

}  // namespace numra

#endif  // NUMRA_WINDOWS_ATTRIBUTES_H_
