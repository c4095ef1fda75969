// Making numra's own files beside the header and its copy, in place of
// what a killed run left under their names.
#ifndef NUMRA_WINDOWS_LEFTOVERS_H_
#define NUMRA_WINDOWS_LEFTOVERS_H_

#include <windows.h>

#include <string>

#include "numra_files.h"

namespace numra {

/// The system path of numra's file of `kind` beside the file at the system
/// path `full`, named after that file's name.
std::wstring numraFilePath(NumraFile kind, const std::wstring& full);

/// The path of numra's file of `kind` beside the file at the system path
/// `full`, as the user's `path` to that file would name it: for messages.
std::string numraFileShown(NumraFile kind, const std::string& path, const std::wstring& full);

/// Creates the file at `path` as CreateFileW(CREATE_NEW) does, after
/// removing the file that a killed run left there, which is never opened:
/// only a run that holds the lock for that name makes it. ERROR_SUCCESS
/// with `handle` set, or the error; `inTheWay` is set when the name stands
/// and cannot be removed (ERROR_FILE_EXISTS without it: removed, and made
/// again by another at once).
DWORD createOwnFile(const std::wstring& path, DWORD access, DWORD share, DWORD flags,
                    HANDLE& handle, bool& inTheWay);

}  // namespace numra

#endif  // NUMRA_WINDOWS_LEFTOVERS_H_
