// The temporary file that becomes the new header, and its way into place.
#include "windows/replacement_file.h"

#include "in_place.h"
#include "windows/attributes.h"
#include "windows/critical_section.h"
#include "windows/system_calls.h"
#include "windows/unique_handle.h"

namespace numra {

namespace {

// How the temporary file is moved over the header by name.
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// Makes `rename` under the critical section: the header changes with the
// report armed, or not at all, whatever interrupt comes meanwhile.
template <typename Rename>
DWORD changeHeader(Rename rename) {
  CriticalSection hold;
  const DWORD error = rename();
  if (error == ERROR_SUCCESS) hold.changed();
  return error;
}

// The header's own file, rewritten in place through a handle of its own,
// which shares the file with every other run and program. The critical
// section is held from the first write until the new text stands whole or
// the old is back, and never across the flush.
class InPlaceFile : public RewritableFile {
 public:
  // Opens the existing file at `full` for reading and writing, waiting
  // out for at most `timeout` another program that holds it without
  // sharing it: 0, or the code of the failure.
  DWORD open(const std::wstring& full, std::chrono::milliseconds timeout) {
    return openSharedWaiting(full, GENERIC_READ | GENERIC_WRITE, file_, timeout);
  }

  // Closes the file: 0, or the close's code. The hold has ended with the
  // change (endChange), whichever way the rewrite went.
  DWORD close() { return file_.close(); }

  int size(std::uint64_t& bytes) override {
    return static_cast<int>(systemCalls().fileSize(file_.get(), bytes));
  }

  int readAt(std::uint64_t offset, char* data, size_t size, size_t& got) override {
    return static_cast<int>(readFileAt(file_.get(), offset, data, size, got));
  }

  int writeAt(std::uint64_t offset, const std::string& bytes, size_t& done) override {
    done = 0;
    DWORD error = systemCalls().setFilePointer(file_.get(), offset);
    if (error == ERROR_SUCCESS) error = writeAll(file_.get(), bytes, &done);
    return static_cast<int>(error);
  }

  int truncate(std::uint64_t bytes) override {
    return static_cast<int>(systemCalls().setFileSize(file_.get(), bytes));
  }

  int flush() override { return static_cast<int>(systemCalls().flushFileBuffers(file_.get())); }

  // The hold begins before the first write, unless the process is ending.
  int beginChange() override {
    hold_.emplace();
    if (!hold_->ending()) return 0;
    hold_.reset();
    return static_cast<int>(ERROR_OPERATION_ABORTED);
  }

  // The header's change, where it stands, is armed before the hold ends,
  // so that an interrupt during the flush reports it.
  void endChange(CommitResult now) override {
    if (hold_ && now == CommitResult::Written) hold_->changed();
    hold_.reset();
  }

 private:
  UniqueHandle file_;
  std::optional<CriticalSection> hold_;
};

}  // namespace

WinStep ReplacementFile::create(const std::wstring& full, const std::string& path, bool checkOnly,
                                std::chrono::milliseconds retryTimeout) {
  discard();
  full_ = full;
  retryTimeout_ = retryTimeout;
  const WinOutcome<StepResult> writable = checkWritable();
  if (writable.result != StepResult::Done) return {writable, {}};
  // Hidden, as POSIX's dot files are; a new header is shown again before
  // it takes its place. Open for deletion, so that it can be renamed by
  // its handle.
  const DWORD flags = FILE_ATTRIBUTE_HIDDEN | (checkOnly ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  temporary_.emplace(NumraFile::Temporary, full, path);
  const WinStep made = temporary_->create(GENERIC_WRITE | WRITE_DAC | DELETE, flags);
  // The directory refuses the temporary file, although the header itself
  // may be written.
  if (made.outcome.result == StepResult::Failed && made.outcome.error == ERROR_ACCESS_DENIED && exists_) {
    inPlace_ = !checkOnly;
    return {{StepResult::Done}, {}};
  }
  return made;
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
  return {opened == ERROR_SUCCESS ? StepResult::Done : StepResult::Failed, opened};
}

DWORD ReplacementFile::write(HANDLE oldHeader, std::uint64_t kept, const std::string& tail) {
  const SystemCalls& calls = systemCalls();
  if (inPlace_) return ERROR_SUCCESS;
  if (!temporary_) return ERROR_INVALID_HANDLE;
  DWORD error = temporary_->writeFrom(oldHeader, kept, tail);
  if (error == ERROR_SUCCESS) error = calls.flushFileBuffers(temporary_->handle());
  if (error == ERROR_SUCCESS) {
    DWORD attributes = 0;
    exists_ = calls.getFileAttributes(full_.c_str(), attributes) == ERROR_SUCCESS;
    if (exists_) {
      carried_ = copyAttributes(full_, temporary_->handle()) == ERROR_SUCCESS;
    } else {
      // Zero times are left as they are.
      FILE_BASIC_INFO shown = {};
      shown.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      error = calls.setBasicInfo(temporary_->handle(), shown);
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
  if (inPlace_) return writeInPlace(kept, tail);
  if (!temporary_) return notWritten(ERROR_INVALID_HANDLE);
  Backoff backoff = backoffFor(retryTimeout_);
  bool byHandle = false;
  for (;;) {
    // Waited for before the replace, since a failed ReplaceFileW may leave
    // a file behind.
    DWORD error = exists_ ? openForDeletion() : ERROR_SUCCESS;
    if (!isSharingViolation(error) && error != ERROR_ACCESS_DENIED) error = ERROR_SUCCESS;
    // Rights that forbid the header's deletion refuse every rename and
    // replace, but no write: found before the header is let go of, so
    // that the file itself, which keeps all it carries, is rewritten under
    // the lock.
    if (error == ERROR_ACCESS_DENIED) return writeInPlace(kept, tail);
    // ReplaceFileW opens the temporary file and the header itself.
    if (error == ERROR_SUCCESS && !carried_) {
      error = temporary_->close();
      if (error != ERROR_SUCCESS) return notWritten(error);
      letGo();
    }
    if (error == ERROR_SUCCESS) error = carried_ ? renameOver(letGo, byHandle) : replaceOver();
    if (error == ERROR_SUCCESS) return settle(byHandle);
    // A rename over a file held open elsewhere is refused as access, a
    // replace as a file it could not remove; the header is as it was.
    const bool refused = carried_ && error == ERROR_ACCESS_DENIED;
    // A header whose rights forbid its deletion refuses every try; one that
    // may be deleted was refused by a program that holds it open.
    const bool heldOpen =
        refused ? openForDeletion() != ERROR_ACCESS_DENIED : error == ERROR_UNABLE_TO_REMOVE_REPLACED;
    // The rights forbid the header's deletion, not its writing.
    if (refused && !heldOpen) return writeInPlace(kept, tail);
    if ((!isSharingViolation(error) && !heldOpen) || !backoff.wait()) return notWritten(error);
  }
}

DWORD ReplacementFile::renameOver(const std::function<void()>& letGo, bool& byHandle) {
  if (temporary_->handle() != INVALID_HANDLE_VALUE && !noRenameByHandle_) {
    const DWORD error = changeHeader([this] { return temporary_->renameOver(full_); });
    // The name is in place; the file stays open to be flushed.
    byHandle = error == ERROR_SUCCESS;
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
        error != kErrorFileSystemLimitation) {
      return error;
    }
    // Before Windows 10 1607, under wine, and on exFAT.
    noRenameByHandle_ = true;
  }
  const DWORD closed = temporary_->close();
  if (closed != ERROR_SUCCESS) return closed;
  // MoveFileExW cannot replace a file that is open at all, even shared for
  // deletion.
  letGo();
  return changeHeader([this] { return temporary_->moveOver(full_, kMoveFlags); });
}

DWORD ReplacementFile::openForDeletion() const {
  UniqueHandle probe;
  return openShared(full_, DELETE, probe);
}

DWORD ReplacementFile::replaceOver() {
  return changeHeader([this] {
    const DWORD error = temporary_->replace(full_);
    // This one leaves no file at the header's path; the new one goes there.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && temporary_->moveOver(full_, kMoveFlags) == ERROR_SUCCESS) {
      return static_cast<DWORD>(ERROR_SUCCESS);
    }
    return error;
  });
}

// The rename by handle has no write-through: a flush of the renamed file,
// as MoveFileExW's write-through makes, commits its new name with it.
// ReplaceFileW has none either; a header held open elsewhere without
// sharing writes cannot be opened for the flush, which is no failure of
// the write, as its data was flushed before.
WinOutcome<CommitResult> ReplacementFile::settle(bool byHandle) {
  if (carried_ && !byHandle) return {CommitResult::Written};
  UniqueHandle header;
  if (!byHandle && openShared(full_, GENERIC_WRITE, header) != ERROR_SUCCESS) return {CommitResult::Written};
  const DWORD error = systemCalls().flushFileBuffers(byHandle ? temporary_->handle() : header.get());
  temporary_->close();
  return {error == ERROR_SUCCESS ? CommitResult::Written : CommitResult::WrittenNotDurable, error};
}

WinOutcome<CommitResult> ReplacementFile::notWritten(DWORD error) {
  discard();
  return {CommitResult::NotWritten, error};
}

WinOutcome<CommitResult> ReplacementFile::writeInPlace(std::uint64_t kept, const std::string& tail) {
  discard();
  InPlaceFile file;
  const DWORD opened = file.open(full_, retryTimeout_);
  if (opened != ERROR_SUCCESS) return {CommitResult::NotWritten, opened};
  const Outcome<CommitResult> outcome = rewriteInPlace(file, kept, tail);
  const DWORD closed = file.close();
  if (outcome.result == CommitResult::Written && closed != ERROR_SUCCESS) {
    return {CommitResult::WrittenNotDurable, closed};
  }
  return {outcome.result, static_cast<DWORD>(outcome.error)};
}

void ReplacementFile::discard() {
  temporary_.reset();
  inPlace_ = false;
}

}  // namespace numra
