// The build's copy of a header (--copy-to), on Windows: written beside
// itself and moved into place, and only when it differs.
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform.h"
#include "windows/errors.h"
#include "windows/interrupt_cleanup.h"
#include "windows/paths.h"
#include "windows/replacement_file.h"
#include "windows/system_calls.h"
#include "windows/unique_handle.h"
#include "version_header.h"

namespace numra {

namespace {

// How long a copy that a compiler or a scanner holds open is waited for.
constexpr std::chrono::milliseconds kHeldOpen{5000};

// What stands at the copy's place now.
enum class Existing { Same, Replaceable, Foreign, Directory };

// The most that a copy numra wrote can hold; anything longer is not one.
constexpr size_t kLargestCopy = 64 * 1024;

Existing existing(const std::wstring& full, const std::string& bytes) {
  DWORD attributes = 0;
  if (systemCalls().getFileAttributes(full.c_str(), attributes) != ERROR_SUCCESS) {
    return Existing::Replaceable;  // nothing there, or the move says why
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
      FILE_ATTRIBUTE_DIRECTORY) {
    return Existing::Directory;
  }
  // A link is someone else's.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Existing::Foreign;
  UniqueHandle file;
  if (openShared(full, GENERIC_READ, file) != ERROR_SUCCESS) return Existing::Foreign;
  std::string contents;
  char block[4096];
  while (contents.size() <= kLargestCopy) {
    DWORD got = 0;
    if (systemCalls().readFile(file.get(), block, sizeof block, got) != ERROR_SUCCESS) {
      return Existing::Foreign;
    }
    if (got == 0) break;
    contents.append(block, got);
  }
  if (contents.size() > kLargestCopy) return Existing::Foreign;
  if (contents == bytes) return Existing::Same;
  return contents.empty() || isCopyOf(contents, bytes) ? Existing::Replaceable : Existing::Foreign;
}

}  // namespace

int writeCopy(const std::string& path, const std::string& text) {
  std::wstring full;
  DWORD error = toSystemPath(path, full);
  if (error != ERROR_SUCCESS) return static_cast<int>(error);
  const std::string bytes = withCrlf(text);
  switch (existing(full, bytes)) {
    case Existing::Same: return 0;
    case Existing::Foreign: return ERROR_FILE_EXISTS;  // not a copy numra made: left alone
    case Existing::Directory: return -EISDIR;  // as the C library words it
    case Existing::Replaceable: break;
  }

  const std::wstring stem =
      directoryOf(full) + L"\\.numra-copy-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int attempt = 0;; ++attempt) {
    const std::wstring temporary = stem + std::to_wstring(attempt) + L".tmp";
    if (!setPendingFile(temporary)) return ERROR_OPERATION_ABORTED;
    HANDLE handle = INVALID_HANDLE_VALUE;
    error = systemCalls().createFile(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, handle);
    if (error != ERROR_SUCCESS) {
      clearPendingFile();
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
      return static_cast<int>(error);
    }
    error = writeAll(handle, bytes);
    const DWORD closed = systemCalls().closeHandle(handle);
    if (error == ERROR_SUCCESS) error = closed;
    Backoff backoff = backoffFor(kHeldOpen);
    while (error == ERROR_SUCCESS) {
      error = systemCalls().moveFile(temporary.c_str(), full.c_str(), MOVEFILE_REPLACE_EXISTING);
      // A file held open elsewhere is refused as access.
      if ((!isSharingViolation(error) && error != ERROR_ACCESS_DENIED) || !backoff.wait()) break;
      error = ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS) DeleteFileW(temporary.c_str());
    clearPendingFile();
    return static_cast<int>(error);
  }
}

}  // namespace numra
