// The header on disk, on Windows: wide paths of any length, a lock file
// beside the header and a lock on the header's far byte, and replacement
// by one rename that keeps what the old header carried.
#include "header_file.h"

#include "backoff.h"
#include "windows/errors.h"
#include "windows/interrupt_cleanup.h"
#include "windows/lock_file.h"
#include "windows/paths.h"
#include "windows/replacement_file.h"
#include "windows/system_calls.h"
#include "windows/unique_handle.h"

namespace numra {

namespace {

// How long a file held open elsewhere may delay a step when no lock
// timeout was given.
constexpr std::chrono::milliseconds kDefaultRetryTimeout{5000};

// The most that one ReadFile is asked for.
constexpr size_t kMostPerRead = 1u << 30;

// The open header's bytes, read straight from a handle that it does not own.
// A byte-range lock that another program holds on the header's bytes
// makes a read fail until it is released; that is waited out, within
// `retryTimeout` of the first refusal.
class HandleSource : public ByteSource {
 public:
  void reset(HANDLE handle, std::chrono::milliseconds retryTimeout = std::chrono::milliseconds(0)) {
    handle_ = handle;
    error_ = 0;
    retryTimeout_ = retryTimeout;
  }

  std::ptrdiff_t read(char* data, size_t size) override {
    if (error_ != 0) return -1;
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    const DWORD wanted = static_cast<DWORD>(size < kMostPerRead ? size : kMostPerRead);
    Backoff backoff = backoffFor(retryTimeout_);
    for (;;) {
      DWORD got = 0;
      const DWORD error = systemCalls().readFile(handle_, data, wanted, got);
      if (error == ERROR_SUCCESS) return static_cast<std::ptrdiff_t>(got);
      if (error != ERROR_LOCK_VIOLATION || !backoff.wait()) {
        error_ = static_cast<int>(error);
        return -1;
      }
    }
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::chrono::milliseconds retryTimeout_{0};
};

}  // namespace

struct HeaderFile::State {
  std::string path;        // as the user gave it
  std::wstring full;       // \\?\ and absolute, links followed
  std::wstring directory;  // full, without the trailing separator
  bool resolved = false;
  std::chrono::milliseconds retryTimeout = kDefaultRetryTimeout;

  LockFile lock;
  UniqueHandle reading;
  HandleSource source;
  ReplacementFile replacement;

  // Done once the path is known in its system form.
  WinOutcome<StepResult> resolve() {
    if (resolved) return {StepResult::Done};
    const DWORD invalid = toSystemPath(path, full);
    if (invalid != ERROR_SUCCESS) return {StepResult::Failed, invalid};
    full = followLinks(full);
    directory = directoryOf(full);
    resolved = true;
    return {StepResult::Done};
  }

  WinOutcome<StepResult> openHeader();

};

// The outcome as the core takes it, its code the caller's to word.
template <typename Result>
Outcome<Result> report(const WinOutcome<Result>& outcome) {
  return {outcome.result, static_cast<int>(outcome.error)};
}

// Shared for deletion, so that this run, and others, may replace it while
// it is open.
WinOutcome<StepResult> HeaderFile::State::openHeader() {
  DWORD attributes = 0;
  const DWORD missing = systemCalls().getFileAttributes(full.c_str(), attributes);
  if (isMissing(missing, full)) return {StepResult::Missing, missing};
  if (missing == ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {StepResult::NotRegular, ERROR_DIRECTORY};
  }
  Backoff backoff = backoffFor(retryTimeout);
  for (;;) {
    const DWORD error = openShared(full, GENERIC_READ, reading, FILE_FLAG_SEQUENTIAL_SCAN);
    if (error == ERROR_SUCCESS) break;
    if (isMissing(error, full)) return {StepResult::Missing, error};
    if (!isSharingViolation(error) || !backoff.wait()) return {StepResult::Failed, error};
  }
  if (GetFileType(reading.get()) != FILE_TYPE_DISK) {
    reading.reset();
    return {StepResult::NotRegular, ERROR_BAD_FILE_TYPE};
  }
  const WinOutcome<StepResult> locked = lock.lockPendingHeader(full, retryTimeout);
  if (locked.result != StepResult::Done) {
    reading.reset();
    return locked;
  }
  source.reset(reading.get(), retryTimeout);
  return {StepResult::Done};
}

HeaderFile::HeaderFile(const std::string& path) : state_(new State) { state_->path = path; }

HeaderFile::~HeaderFile() {
  discard();
  close();
  unlock();
}

Outcome<StepResult> HeaderFile::lock(LockMode mode, std::chrono::milliseconds timeout) {
  State& s = *state_;
  unlock();
  s.retryTimeout = timeout;
  const WinOutcome<StepResult> resolved = s.resolve();
  if (resolved.result != StepResult::Done) return report(resolved);
  const WinOutcome<StepResult> locked = s.lock.acquire(s.directory, s.full, mode, timeout);
  // No other Windows run writes beside the header now.
  if (locked.result == StepResult::Done && s.lock.exclusive()) {
    ReplacementFile::removeLeftovers(s.directory);
  }
  return report(locked);
}

int HeaderFile::unlock() {
  state_->lock.release();
  return 0;
}

Outcome<StepResult> HeaderFile::open() {
  State& s = *state_;
  close();
  const WinOutcome<StepResult> resolved = s.resolve();
  if (resolved.result != StepResult::Done) return report(resolved);
  return report(s.openHeader());
}

ByteSource& HeaderFile::contents() { return state_->source; }

void HeaderFile::close() {
  State& s = *state_;
  s.reading.reset();
  s.source.reset(INVALID_HANDLE_VALUE);
}

Outcome<StepResult> HeaderFile::prepare(bool checkOnly) {
  State& s = *state_;
  discard();
  const WinOutcome<StepResult> resolved = s.resolve();
  if (resolved.result != StepResult::Done) return report(resolved);
  if (nameStart(s.path) == s.path.size()) {
    return report(WinOutcome<StepResult>{StepResult::Failed, ERROR_INVALID_NAME});
  }
  return report(s.replacement.create(s.full, s.directory, checkOnly, s.retryTimeout));
}

void HeaderFile::discard() { state_->replacement.discard(); }

Outcome<CommitResult> HeaderFile::commit(const std::string& text) {
  State& s = *state_;
  const DWORD error = s.replacement.write(text);
  if (error != ERROR_SUCCESS) return report(WinOutcome<CommitResult>{CommitResult::NotWritten, error});
  // Held open here, the old header could not be replaced.
  close();
  const WinOutcome<CommitResult> installed = s.replacement.install([&s] { s.lock.releaseHeader(); });
  if (installed.result == CommitResult::Written ||
      installed.result == CommitResult::WrittenNotDurable) {
    SignalHold().changed();
  }
  return report(installed);
}

std::string HeaderFile::lockFilePath() const {
  const std::string& path = state_->path;
  return path.substr(0, nameStart(path)) + LockFile::kNameUtf8;
}

}  // namespace numra
