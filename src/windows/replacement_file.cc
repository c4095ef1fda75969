// The temporary file that becomes the new header, and its way into place.
#include "windows/replacement_file.h"

#include <algorithm>

#include "backoff.h"
#include "windows/attributes.h"
#include "windows/critical_section.h"
#include "windows/system_calls.h"

namespace numra {

WinOutcome<StepResult> ReplacementFile::create(const std::wstring& full, bool checkOnly,
                                    std::chrono::milliseconds retryTimeout) {
  discard();
  full_ = full;
  retryTimeout_ = retryTimeout;
  const WinOutcome<StepResult> writable = checkWritable();
  if (writable.result != StepResult::Done) return writable;

  // Hidden, as POSIX's dot files are; a new header is shown again before
  // it takes its place. Open for deletion, so that it can be renamed by
  // its handle.
  const DWORD flags = FILE_ATTRIBUTE_HIDDEN | (checkOnly ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  bool inTheWay = false;
  const DWORD error = temporary_.create(full, NumraFile::Temporary,
                                        GENERIC_WRITE | WRITE_DAC | DELETE, flags, inTheWay);
  if (inTheWay) return {StepResult::InTheWay, error};
  // The directory refuses the temporary file, although the header itself
  // may be written.
  if (error == ERROR_ACCESS_DENIED && exists_) {
    inPlace_ = !checkOnly;
    return {StepResult::Done};
  }
  if (error != ERROR_SUCCESS) return {StepResult::Failed, error};
  return {StepResult::Done};
}

WinOutcome<StepResult> ReplacementFile::checkWritable() {
  DWORD attributes = 0;
  const DWORD error = systemCalls().getFileAttributes(full_.c_str(), attributes);
  exists_ = error != ERROR_FILE_NOT_FOUND;
  if (!exists_) return {StepResult::Done};
  if (error != ERROR_SUCCESS) return {StepResult::Failed, error};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {StepResult::NotRegular, ERROR_DIRECTORY};
  // Replacing would get past the read-only attribute; a plain write would
  // not.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return {StepResult::Failed, ERROR_ACCESS_DENIED};
  UniqueHandle probe;
  const DWORD opened = openSharedWaiting(full_, GENERIC_WRITE, probe, retryTimeout_);
  if (opened != ERROR_SUCCESS) return {StepResult::Failed, opened};
  return {StepResult::Done};
}

DWORD ReplacementFile::write(HANDLE oldHeader, std::uint64_t kept, const std::string& tail) {
  const SystemCalls& calls = systemCalls();
  if (inPlace_) return ERROR_SUCCESS;
  DWORD error = temporary_.writeFrom(oldHeader, kept, tail, Durability::Durable);
  if (error == ERROR_SUCCESS) {
    DWORD attributes = 0;
    exists_ = calls.getFileAttributes(full_.c_str(), attributes) == ERROR_SUCCESS;
    if (exists_) {
      carried_ = copyAttributes(full_, temporary_.handle()) == ERROR_SUCCESS;
    } else {
      // Zero times are left as they are.
      FILE_BASIC_INFO shown = {};
      shown.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      error = calls.setBasicInfo(temporary_.handle(), shown);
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
WinOutcome<CommitResult> ReplacementFile::install(std::uint64_t kept, const std::string& tail,
                                                  const std::function<void()>& letGo) {
  const SystemCalls& calls = systemCalls();
  if (inPlace_) return writeInPlace(kept, tail);
  Backoff backoff = backoffFor(retryTimeout_);
  bool byHandle = false;
  for (;;) {
    DWORD error = exists_ ? deleteBlocked() : ERROR_SUCCESS;
    // Rights that forbid the header's deletion refuse every rename and
    // replace, but no write: found before the header is let go of, so
    // that the file itself, which keeps all it carries, is rewritten under
    // the lock.
    if (error == ERROR_ACCESS_DENIED) {
      discard();
      return writeInPlace(kept, tail);
    }
    if (error == ERROR_SUCCESS && !carried_ && temporary_.handle() != INVALID_HANDLE_VALUE) {
      // ReplaceFileW opens both files itself.
      error = temporary_.close();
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
    const bool refused = carried_ && error == ERROR_ACCESS_DENIED;
    const bool heldOpen = refused ? mayDeleteHeader() : error == ERROR_UNABLE_TO_REMOVE_REPLACED;
    if (refused && !heldOpen) {
      // The rights forbid the header's deletion, not its writing.
      discard();
      return writeInPlace(kept, tail);
    }
    if ((!isSharingViolation(error) && !heldOpen) || !backoff.wait()) {
      discard();
      return {CommitResult::NotWritten, error};
    }
  }
  if (byHandle) {
    // The rename by handle has no write-through: a flush of the renamed
    // file, as MoveFileExW's write-through makes, commits its new name
    // with it.
    const DWORD flushed = calls.flushFileBuffers(temporary_.handle());
    temporary_.close();
    if (flushed != ERROR_SUCCESS) return {CommitResult::WrittenNotDurable, flushed};
    return {CommitResult::Written};
  }
  if (carried_) return {CommitResult::Written};
  return flushReplaced();
}

DWORD ReplacementFile::renameOver(const std::function<void()>& letGo, bool& byHandle) {
  const SystemCalls& calls = systemCalls();
  if (temporary_.handle() != INVALID_HANDLE_VALUE && !noRenameByHandle_) {
    const DWORD error = calls.renameByHandle(temporary_.handle(), full_.c_str());
    if (error == ERROR_SUCCESS) {
      // The name is in place; the file stays open to be flushed.
      temporary_.forget();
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
  const DWORD closed = temporary_.close();
  if (closed != ERROR_SUCCESS) return closed;
  // MoveFileExW cannot replace a file that is open at all, even shared for
  // deletion.
  letGo();
  return moveOver();
}

// A header whose rights forbid its deletion refuses every try; one that
// may be deleted was refused by a program that holds it open.
bool ReplacementFile::mayDeleteHeader() const {
  UniqueHandle probe;
  return openShared(full_, DELETE, probe) != ERROR_ACCESS_DENIED;
}

// Waited for before the replace, since a failed ReplaceFileW may leave a
// file behind.
DWORD ReplacementFile::deleteBlocked() const {
  UniqueHandle probe;
  const DWORD error = openShared(full_, DELETE, probe);
  return isSharingViolation(error) || error == ERROR_ACCESS_DENIED ? error : ERROR_SUCCESS;
}

DWORD ReplacementFile::moveOver() {
  return temporary_.moveOver(full_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

DWORD ReplacementFile::replaceOver() {
  const DWORD error = systemCalls().replaceFile(full_.c_str(), temporary_.path().c_str());
  if (error == ERROR_SUCCESS) temporary_.forget();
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

WinOutcome<CommitResult> ReplacementFile::writeInPlace(std::uint64_t kept, const std::string& tail) {
  inPlace_ = false;
  InPlaceFile file;
  const DWORD opened = file.open(full_, retryTimeout_);
  if (opened != ERROR_SUCCESS) return {CommitResult::NotWritten, opened};
  InterruptHold hold;
  const Outcome<CommitResult> outcome = rewriteInPlace(file, kept, tail);
  if (outcome.result == CommitResult::Written || outcome.result == CommitResult::WrittenNotDurable) {
    hold.changed();
  }
  const DWORD closed = file.close();
  if (outcome.result == CommitResult::Written && closed != ERROR_SUCCESS) {
    return {CommitResult::WrittenNotDurable, closed};
  }
  return {outcome.result, static_cast<DWORD>(outcome.error)};
}

void ReplacementFile::discard() {
  temporary_.discard();
  inPlace_ = false;
}

}  // namespace numra
