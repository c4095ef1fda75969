// The header on disk, on Windows: wide paths of any length, a lock file
// beside the header and a lock on the header's far byte, and replacement
// by one rename that keeps what the old header carried.
#include "header_file.h"

#include "windows/copy_file.h"
#include "windows/errors.h"
#include "windows/lock.h"
#include "windows/paths.h"
#include "windows/replacement_file.h"
#include "windows/system_calls.h"
#include "windows/unique_handle.h"

namespace numra {

namespace {

// How long a file held open elsewhere may delay a step when no lock
// timeout was given.
constexpr std::chrono::milliseconds kDefaultRetryTimeout{5000};

// The open header's bytes, read straight from a handle that it does not own.
// A byte-range lock that another program holds on the header's bytes
// makes a read fail until it is released; that is waited out, within
// `retryTimeout` of the first refusal.
class HandleSource : public ByteSource {
 public:
  // Reads from `handle` from now on, INVALID_HANDLE_VALUE for nothing.
  void reset(HANDLE handle, std::chrono::milliseconds retryTimeout = std::chrono::milliseconds(0)) {
    handle_ = handle;
    error_ = 0;
    retryTimeout_ = retryTimeout;
  }

  std::ptrdiff_t read(char* data, size_t size) override {
    if (error_ != 0) return -1;
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    size_t got = 0;
    const DWORD error = retried(retryTimeout_, [&] { return readSome(handle_, data, size, got); },
                                [](DWORD code) { return code == ERROR_LOCK_VIOLATION; });
    if (error == ERROR_SUCCESS) return static_cast<std::ptrdiff_t>(got);
    error_ = static_cast<int>(error);
    return -1;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::chrono::milliseconds retryTimeout_{0};
};

// The header as one run holds it: its path in the system's form, the
// lock, the handle it is read through, and the replacement readied for it.
class WindowsHeaderFile : public HeaderFile {
 public:
  explicit WindowsHeaderFile(const std::string& path) : path_(path) {}

  ByteSource& contents() override { return source_; }
  int readAt(std::uint64_t offset, char* data, size_t size, size_t& got) override {
    if (!reading_.valid()) return static_cast<int>(ERROR_INVALID_HANDLE);
    return static_cast<int>(readFileAt(reading_.get(), offset, data, size, got));
  }
  Outcome<CommitResult> replace(std::uint64_t kept, const std::string& tail) override;
  CopyOutcome prepareCopy(const std::string& path, const std::string& text, bool) override {
    return checkCopyAt(path, text);
  }
  CopyOutcome writeCopy(const std::string& path, const std::string& text) override {
    return writeCopyAt(path, text);
  }
  int close() override;

 protected:
  StepFound lock(LockMode mode, std::chrono::milliseconds timeout) override;
  Outcome<StepResult> openForReading() override { return toCore(openSteps()); }
  StepFound prepare(bool checkOnly) override;

 private:
  // Done once the path is known in its system form.
  WinOutcome<StepResult> resolve() {
    if (resolved_) return {StepResult::Done};
    const DWORD invalid = toSystemPath(path_, full_);
    if (invalid != ERROR_SUCCESS) return {StepResult::Failed, invalid};
    full_ = followLinks(full_);
    resolved_ = true;
    return {StepResult::Done};
  }

  // Ends reading: the header is no longer held open by this run.
  void closeReading() {
    reading_.reset();
    source_.reset(INVALID_HANDLE_VALUE);
  }

  // The steps of openForReading(), as the Windows layer says them.
  WinOutcome<StepResult> openSteps();

  std::string path_;   // as the user gave it
  std::wstring full_;  // \\?\ and absolute, links followed
  bool resolved_ = false;
  std::chrono::milliseconds retryTimeout_ = kDefaultRetryTimeout;

  LockFile lock_;
  UniqueHandle reading_;
  HandleSource source_;
  ReplacementFile replacement_;
};

StepFound WindowsHeaderFile::lock(LockMode mode, std::chrono::milliseconds timeout) {
  retryTimeout_ = timeout;
  WinOutcome<StepResult> outcome = resolve();
  if (outcome.result == StepResult::Done) outcome = lock_.acquire(directoryOf(full_), full_, mode, timeout);
  return {toCore(outcome), lockFilePathFor(path_), {}};
}

// Shared for deletion, so that this run, and others, may replace it while
// it is open.
WinOutcome<StepResult> WindowsHeaderFile::openSteps() {
  const WinOutcome<StepResult> resolved = resolve();
  if (resolved.result != StepResult::Done) return resolved;
  DWORD attributes = 0;
  const DWORD missing = systemCalls().getFileAttributes(full_.c_str(), attributes);
  if (isMissing(missing, full_)) return {StepResult::Missing, missing};
  if (missing == ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {StepResult::NotRegular, ERROR_DIRECTORY};
  }
  const DWORD error =
      openSharedWaiting(full_, GENERIC_READ, reading_, retryTimeout_, FILE_FLAG_SEQUENTIAL_SCAN);
  if (isMissing(error, full_)) return {StepResult::Missing, error};
  if (error != ERROR_SUCCESS) return {StepResult::Failed, error};
  // One whose type cannot be told is no disk file either.
  DWORD type = FILE_TYPE_UNKNOWN;
  systemCalls().fileType(reading_.get(), type);
  if (type != FILE_TYPE_DISK) {
    reading_.reset();
    return {StepResult::NotRegular, ERROR_BAD_FILE_TYPE};
  }
  const WinOutcome<StepResult> locked = lock_.lockPendingHeader(full_, retryTimeout_);
  if (locked.result != StepResult::Done) {
    reading_.reset();
    return locked;
  }
  source_.reset(reading_.get(), retryTimeout_);
  return {StepResult::Done};
}

StepFound WindowsHeaderFile::prepare(bool checkOnly) {
  const WinOutcome<StepResult> resolved = resolve();
  if (resolved.result != StepResult::Done) return toCore(WinStep{resolved, {}});
  if (nameStart(path_) == path_.size()) return toCore(WinStep{{StepResult::Failed, ERROR_INVALID_NAME}, {}});
  return toCore(replacement_.create(full_, path_, checkOnly, retryTimeout_));
}

Outcome<CommitResult> WindowsHeaderFile::replace(std::uint64_t kept, const std::string& tail) {
  if (kept > 0 && !reading_.valid()) return {CommitResult::NotWritten, static_cast<int>(ERROR_INVALID_HANDLE)};
  const DWORD error = replacement_.write(reading_.get(), kept, tail);
  if (error != ERROR_SUCCESS) return {CommitResult::NotWritten, static_cast<int>(error)};
  // Held open here, the old header could not be replaced.
  closeReading();
  return toCore(replacement_.install(kept, tail, [this] { lock_.releaseHeader(); }));
}

int WindowsHeaderFile::close() {
  replacement_.discard();
  closeReading();
  lock_.release();
  return 0;
}

}  // namespace

std::unique_ptr<HeaderFile> makeHeaderFile(const std::string& path) {
  return std::unique_ptr<HeaderFile>(new WindowsHeaderFile(path));
}

}  // namespace numra
