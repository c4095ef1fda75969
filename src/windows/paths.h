// Paths as the user gives them, in UTF-8, and as the Windows API takes
// them: wide, absolute, and of any length.
#ifndef NUMRA_WINDOWS_PATHS_H_
#define NUMRA_WINDOWS_PATHS_H_

#include <windows.h>

#include <cstddef>
#include <string>

namespace numra {

/// `path` as an absolute path with the \\?\ prefix, which lifts the
/// MAX_PATH limit, in `full`; ERROR_INVALID_NAME when it is empty or not
/// UTF-8, or the code of why it is not a valid path. A path that the user
/// gave with the prefix is taken as it is.
DWORD toSystemPath(const std::string& path, std::wstring& full);

/// The file that the symbolic link `full` names, so that replacing it keeps
/// the link; `full` itself when it is no link or cannot be followed.
std::wstring followLinks(const std::wstring& full);

/// The directory of `full` (as toSystemPath gives it), without a trailing
/// separator.
std::wstring directoryOf(const std::wstring& full);

/// True when `error`, from a step on `full`, says that the file is not
/// there: the file is missing, or a directory on its path is, below one
/// that exists. An unreachable share, server or drive is no missing file.
bool isMissing(DWORD error, const std::wstring& full);

/// Where the file name at the end of the user's `path` begins.
size_t nameStart(const std::string& path);

}  // namespace numra

#endif  // NUMRA_WINDOWS_PATHS_H_
