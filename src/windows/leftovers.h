// Finding and removing what a killed run left under the name of one of
// numra's own files beside the header and its copy.
#ifndef NUMRA_WINDOWS_LEFTOVERS_H_
#define NUMRA_WINDOWS_LEFTOVERS_H_

#include <windows.h>

#include <string>

#include "windows/errors.h"
#include "windows/unique_handle.h"

namespace numra {

/// Creates the file at `path` as CreateFileW(CREATE_NEW) does, after
/// removing the file that a killed run left there, which is never opened:
/// only a run that holds the lock for that name makes it. Done with `file`
/// open; InTheWay when the name stands and cannot be removed; else Failed
/// (ERROR_FILE_EXISTS when it was removed and made again by another at once).
WinOutcome<StepResult> createInPlaceOfLeftover(const std::wstring& path, DWORD access, DWORD share, DWORD flags,
                                               UniqueHandle& file);

}  // namespace numra

#endif  // NUMRA_WINDOWS_LEFTOVERS_H_
