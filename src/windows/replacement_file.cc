// The temporary file that becomes the new header, and its way into place.
#include "windows/replacement_file.h"

#include <algorithm>

#include "backoff.h"
#include "windows/attributes.h"
#include "windows/interrupt_cleanup.h"
#include "windows/system_calls.h"

namespace numra {

namespace {

// The most that one WriteFile is given.

// How many names a replacement tries before it gives up.
constexpr int kTemporaryNames = 100;

// How many files that killed runs left one run removes at most.
constexpr int kMostRemovedPerRun = 8;

// The temporary file's name: ".numra-win-", eight hex digits, ".tmp". Not
// the names that POSIX runs give theirs, which they remove by their own
// rule.
std::wstring temporaryName(unsigned value) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring name = L".numra-win-";
  for (int shift = 28; shift >= 0; shift -= 4) name += digits[(value >> shift) & 0xf];
  return name + L".tmp";
}

bool isHex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A name that numra on Windows gives a temporary file: today's, or the
// ".numra-<number>-<number>.tmp" of earlier versions.
bool isLeftoverName(const std::wstring& name) {
  const std::wstring ending = L".tmp";
  if (name.size() < 11 || name.compare(name.size() - ending.size(), ending.size(), ending) != 0) return false;
  const std::wstring middle = name.substr(0, name.size() - ending.size());
  if (middle.compare(0, 11, L".numra-win-") == 0) {
    if (middle.size() != 19) return false;
    for (size_t i = 11; i < middle.size(); ++i) {
      if (!isHex(middle[i])) return false;
    }
    return true;
  }
  if (middle.compare(0, 7, L".numra-") != 0) return false;
  const size_t dash = middle.find(L'-', 7);
  if (dash == std::wstring::npos || dash == 7 || dash + 1 == middle.size()) return false;
  for (size_t i = 7; i < middle.size(); ++i) {
    if (i != dash && !isDigit(middle[i])) return false;
  }
  return true;
}

// A value for a name that no run here is likely to pick at the same time.
unsigned nameSeed() {
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  return static_cast<unsigned>(now.QuadPart) * 2654435761u ^ static_cast<unsigned>(GetCurrentProcessId());
}

}  // namespace

std::string withCrlf(const std::string& text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

WinOutcome<StepResult> ReplacementFile::create(const std::wstring& full, const std::wstring& directory, bool checkOnly,
                                    std::chrono::milliseconds retryTimeout) {
  discard();
  full_ = full;
  retryTimeout_ = retryTimeout;
  const WinOutcome<StepResult> writable = checkWritable();
  if (writable.result != StepResult::Done) return writable;

  // Hidden, as POSIX's dot files are; a new header is shown again before
  // it takes its place.
  const DWORD flags = FILE_ATTRIBUTE_HIDDEN | (checkOnly ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  unsigned value = nameSeed();
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt, value = value * 1103515245u + 12345u) {
    const std::wstring temporary = directory + L"\\" + temporaryName(value);
    if (!setPendingFile(temporary)) return {StepResult::Failed, ERROR_OPERATION_ABORTED};
    // Shared for deletion, so that the interrupt handler can remove it;
    // open for deletion, so that it can be renamed by its handle.
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error = systemCalls().createFile(temporary.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE,
                                                 FILE_SHARE_DELETE, CREATE_NEW, flags, handle);
    if (error != ERROR_SUCCESS) {
      clearPendingFile();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return {StepResult::Failed, error};
    }
    if (checkOnly) {
      CloseHandle(handle);
      clearPendingFile();
    } else {
      file_.reset(handle);
      temporary_ = temporary;
    }
    return {StepResult::Done};
  }
  return {StepResult::Failed, ERROR_FILE_EXISTS};
}

WinOutcome<StepResult> ReplacementFile::checkWritable() const {
  DWORD attributes = 0;
  const DWORD error = systemCalls().getFileAttributes(full_.c_str(), attributes);
  if (error == ERROR_FILE_NOT_FOUND) return {StepResult::Done};
  if (error != ERROR_SUCCESS) return {StepResult::Failed, error};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {StepResult::NotRegular, ERROR_DIRECTORY};
  // Replacing would get past the read-only attribute; a plain write would
  // not.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return {StepResult::Failed, ERROR_ACCESS_DENIED};
  Backoff backoff = backoffFor(retryTimeout_);
  for (;;) {
    UniqueHandle probe;
    const DWORD opened = openShared(full_, GENERIC_WRITE, probe);
    if (opened == ERROR_SUCCESS) return {StepResult::Done};
    if (!isSharingViolation(opened) || !backoff.wait()) return {StepResult::Failed, opened};
  }
}

DWORD ReplacementFile::write(const std::string& text) {
  if (!file_.valid()) return ERROR_INVALID_HANDLE;
  const SystemCalls& calls = systemCalls();
  DWORD error = writeAll(file_.get(), withCrlf(text));
  if (error == ERROR_SUCCESS) error = calls.flushFileBuffers(file_.get());
  if (error == ERROR_SUCCESS) {
    DWORD attributes = 0;
    exists_ = calls.getFileAttributes(full_.c_str(), attributes) == ERROR_SUCCESS;
    if (exists_) {
      carried_ = copyAttributes(full_, file_.get()) == ERROR_SUCCESS;
    } else {
      // Zero times are left as they are.
      FILE_BASIC_INFO shown = {};
      shown.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      error = calls.setBasicInfo(file_.get(), shown);
      carried_ = true;
    }
  }
  if (error != ERROR_SUCCESS) discard();
  return error;
}

// One rename puts the new header in place, so that a crash or a killed run
// at any moment leaves the old header or the new one at its path.
// ReplaceFileW would keep the old header's attributes and security by
// itself, but moves the old header away before the new one takes its
// place; it is used only where they could not be carried over.
WinOutcome<CommitResult> ReplacementFile::install(const std::function<void()>& letGo) {
  const SystemCalls& calls = systemCalls();
  Backoff backoff = backoffFor(retryTimeout_);
  bool byHandle = false;
  for (;;) {
    DWORD error = exists_ ? deleteBlocked() : ERROR_SUCCESS;
    if (error == ERROR_SUCCESS && !carried_ && file_.valid()) {
      // ReplaceFileW opens both files itself.
      error = calls.closeHandle(file_.release());
      if (error != ERROR_SUCCESS) {
        discard();
        return {CommitResult::NotWritten, error};
      }
      letGo();
    }
    if (error == ERROR_SUCCESS) error = carried_ ? renameOver(letGo, byHandle) : replaceOver();
    if (error == ERROR_SUCCESS) break;
    // A rename over a file held open elsewhere is refused as access, a
    // replace as a file it could not remove; the header is as it was.
    const bool heldOpen = carried_ ? error == ERROR_ACCESS_DENIED && refusedByHolder()
                                   : error == ERROR_UNABLE_TO_REMOVE_REPLACED;
    if ((!isSharingViolation(error) && !heldOpen) || !backoff.wait()) {
      discard();
      return {CommitResult::NotWritten, error};
    }
  }
  clearPendingFile();
  temporary_.clear();
  if (byHandle) {
    // The rename by handle has no write-through: a flush of the renamed
    // file, as MoveFileExW's write-through makes, commits its new name
    // with it.
    const DWORD flushed = calls.flushFileBuffers(file_.get());
    file_.reset();
    if (flushed != ERROR_SUCCESS) return {CommitResult::WrittenNotDurable, flushed};
    return {CommitResult::Written};
  }
  if (carried_) return {CommitResult::Written};
  return flushReplaced();
}

DWORD ReplacementFile::renameOver(const std::function<void()>& letGo, bool& byHandle) {
  const SystemCalls& calls = systemCalls();
  if (file_.valid() && !noRenameByHandle_) {
    const DWORD error = calls.renameByHandle(file_.get(), full_.c_str());
    if (error == ERROR_SUCCESS) {
      byHandle = true;
      return ERROR_SUCCESS;
    }
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
        error != kErrorFileSystemLimitation) {
      return error;
    }
    // Before Windows 10 1607, under wine, and on exFAT.
    noRenameByHandle_ = true;
  }
  if (file_.valid()) {
    const DWORD closed = calls.closeHandle(file_.release());
    if (closed != ERROR_SUCCESS) return closed;
  }
  // MoveFileExW cannot replace a file that is open at all, even shared for
  // deletion.
  letGo();
  return moveOver();
}

// A header whose rights forbid its deletion refuses every try; one that
// may be deleted was refused by a program that holds it open.
bool ReplacementFile::refusedByHolder() const {
  UniqueHandle probe;
  return openShared(full_, DELETE, probe) != ERROR_ACCESS_DENIED;
}

// Waited for before the replace, since a failed ReplaceFileW may leave a
// file behind.
DWORD ReplacementFile::deleteBlocked() const {
  UniqueHandle probe;
  const DWORD error = openShared(full_, DELETE, probe);
  return isSharingViolation(error) ? error : ERROR_SUCCESS;
}

DWORD ReplacementFile::moveOver() const {
  return systemCalls().moveFile(temporary_.c_str(), full_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

DWORD ReplacementFile::replaceOver() const {
  const DWORD error = systemCalls().replaceFile(full_.c_str(), temporary_.c_str());
  // This one leaves no file at the header's path; the new one goes there.
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && moveOver() == ERROR_SUCCESS) return ERROR_SUCCESS;
  return error;
}

// ReplaceFileW has no write-through. A header held open elsewhere without
// sharing writes cannot be opened for the flush, which is no failure of
// the write; its data was flushed before.
WinOutcome<CommitResult> ReplacementFile::flushReplaced() const {
  UniqueHandle header;
  if (openShared(full_, GENERIC_WRITE, header) != ERROR_SUCCESS) return {CommitResult::Written};
  const DWORD error = systemCalls().flushFileBuffers(header.get());
  if (error != ERROR_SUCCESS) return {CommitResult::WrittenNotDurable, error};
  return {CommitResult::Written};
}

void ReplacementFile::removeLeftovers(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((directory + L"\\.numra-*.tmp").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  int removed = 0;
  do {
    const std::wstring name = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !isLeftoverName(name)) continue;
    DeleteFileW((directory + L"\\" + name).c_str());
    ++removed;
  } while (removed < kMostRemovedPerRun && FindNextFileW(find, &entry));
  FindClose(find);
}

void ReplacementFile::discard() {
  file_.reset();
  if (temporary_.empty()) return;
  DeleteFileW(temporary_.c_str());
  clearPendingFile();
  temporary_.clear();
}

}  // namespace numra
