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
constexpr size_t kMostPerWrite = 1u << 30;

// How many names a replacement tries before it gives up.
constexpr int kTemporaryNames = 100;

// `text` in text mode, as the C library writes it on Windows.
std::string withCrlf(const std::string& text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

}  // namespace

Outcome<StepResult> ReplacementFile::create(const std::wstring& full, const std::wstring& directory, bool checkOnly,
                                    std::chrono::milliseconds retryTimeout) {
  discard();
  full_ = full;
  retryTimeout_ = retryTimeout;
  const Outcome<StepResult> writable = checkWritable();
  if (writable.result != StepResult::Done) return writable;

  const std::wstring stem = directory + L"\\.numra-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  const DWORD flags = checkOnly ? FILE_FLAG_DELETE_ON_CLOSE : FILE_ATTRIBUTE_NORMAL;
  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    const std::wstring temporary = stem + std::to_wstring(attempt) + L".tmp";
    if (!setPendingFile(temporary)) return {StepResult::Failed, ERROR_OPERATION_ABORTED};
    // Shared for deletion, so that the interrupt handler can remove it.
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error = systemCalls().createFile(temporary.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE,
                                                 CREATE_NEW, flags, handle);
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

Outcome<StepResult> ReplacementFile::checkWritable() const {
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
  DWORD error = writeAll(withCrlf(text));
  if (error == ERROR_SUCCESS) error = calls.flushFileBuffers(file_.get());
  if (error == ERROR_SUCCESS) {
    DWORD attributes = 0;
    exists_ = calls.getFileAttributes(full_.c_str(), attributes) == ERROR_SUCCESS;
    carried_ = !exists_ || copyAttributes(full_, file_.get()) == ERROR_SUCCESS;
    // Both the replacement and the old header must be closed, or at least
    // shared for deletion, before one can take the other's place.
    error = calls.closeHandle(file_.release());
  }
  if (error != ERROR_SUCCESS) discard();
  return error;
}

DWORD ReplacementFile::writeAll(const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(left, kMostPerWrite));
    const DWORD error = systemCalls().writeFile(file_.get(), data, chunk, written);
    if (error != ERROR_SUCCESS) return error;
    if (written == 0) return ERROR_WRITE_FAULT;
    data += written;
    left -= written;
  }
  return ERROR_SUCCESS;
}

// One rename puts the new header in place, so that a crash or a killed run
// at any moment leaves the old header or the new one at its path.
// ReplaceFileW would keep the old header's attributes and security by
// itself, but moves the old header away before the new one takes its
// place; it is used only where they could not be carried over.
Outcome<CommitResult> ReplacementFile::install() {
  Backoff backoff = backoffFor(retryTimeout_);
  for (;;) {
    DWORD error = exists_ ? deleteBlocked() : ERROR_SUCCESS;
    if (error == ERROR_SUCCESS) error = carried_ ? moveOver() : replaceOver();
    if (error == ERROR_SUCCESS) break;
    // A rename over a file held open elsewhere is refused as access, a
    // replace as a file it could not remove; the header is as it was.
    const DWORD heldOpen = carried_ ? ERROR_ACCESS_DENIED : ERROR_UNABLE_TO_REMOVE_REPLACED;
    if ((!isSharingViolation(error) && error != heldOpen) || !backoff.wait()) {
      discard();
      return {CommitResult::NotWritten, error};
    }
  }
  clearPendingFile();
  temporary_.clear();
  if (carried_) return {CommitResult::Written};
  return flushReplaced();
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
Outcome<CommitResult> ReplacementFile::flushReplaced() const {
  UniqueHandle header;
  if (openShared(full_, GENERIC_WRITE, header) != ERROR_SUCCESS) return {CommitResult::Written};
  const DWORD error = systemCalls().flushFileBuffers(header.get());
  if (error != ERROR_SUCCESS) return {CommitResult::WrittenNotDurable, error};
  return {CommitResult::Written};
}

void ReplacementFile::discard() {
  file_.reset();
  if (temporary_.empty()) return;
  DeleteFileW(temporary_.c_str());
  clearPendingFile();
  temporary_.clear();
}

}  // namespace numra
