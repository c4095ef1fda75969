#include "windows/leftovers.h"

#include "windows/system_calls.h"

namespace numra {

namespace {

// Whether `error` says that a file stands under the name.
bool exists(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// CreateFileW(CREATE_NEW) into `file`: 0, or the code of the failure.
DWORD createNew(const std::wstring& path, DWORD access, DWORD share, DWORD flags, UniqueHandle& file) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = systemCalls().createFile(path.c_str(), access, share, CREATE_NEW, flags, handle);
  if (error == ERROR_SUCCESS) file.reset(handle);
  return error;
}

}  // namespace

WinOutcome<StepResult> createInPlaceOfLeftover(const std::wstring& path, DWORD access, DWORD share, DWORD flags,
                                               UniqueHandle& file) {
  DWORD error = createNew(path, access, share, flags, file);
  if (exists(error)) {
    error = systemCalls().deleteFile(path.c_str());
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return {StepResult::InTheWay, error};
    // Made again meanwhile: the caller fails with that.
    error = createNew(path, access, share, flags, file);
  }
  return {error == ERROR_SUCCESS ? StepResult::Done : StepResult::Failed, error};
}

}  // namespace numra
