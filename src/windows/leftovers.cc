/*
 * Builds the paths of numra's own files from the path of the file they stand beside, and creates
 * such a file with at most two attempts, deleting whatever holds the name in between.
 */
#include "windows/leftovers.h"

#include "windows/paths.h"
#include "windows/system_calls.h"
#include "windows/wide_text.h"

namespace numra {

namespace {

bool exists(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

}  // namespace

std::wstring numraFilePath(NumraFile kind, const std::wstring& full) {
  const std::wstring directory = directoryOf(full);
  const size_t start = directory.size() + 1;
  std::wstring name;
  // substr throws when its start lies past the end, so the clamp turns a path with nothing after
  // its directory into an empty name.
  toWide(numraFileName(kind, toUtf8(full.substr(start < full.size() ? start : full.size()))), name);
  return directory + L"\\" + name;
}

std::string numraFileShown(NumraFile kind, const std::string& path, const std::wstring& full) {
  // The extra one skips the backslash that numraFilePath puts after the same directory.
  const std::wstring name = numraFilePath(kind, full).substr(directoryOf(full).size() + 1);
  return path.substr(0, nameStart(path)) + toUtf8(name);
}

DWORD createOwnFile(const std::wstring& path, DWORD access, DWORD share, DWORD flags,
                    HANDLE& handle, bool& inTheWay) {
  const SystemCalls& calls = systemCalls();
  inTheWay = false;
  DWORD error = calls.createFile(path.c_str(), access, share, CREATE_NEW, flags, handle);
  if (!exists(error)) return error;
  error = calls.deleteFile(path.c_str());
  // Not found means the file vanished after the first attempt, so the name is free to try again.
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) {
    inTheWay = true;
    return error;
  }
  // Made again meanwhile: the caller fails with that.
  return calls.createFile(path.c_str(), access, share, CREATE_NEW, flags, handle);
}

}  // namespace numra
