// The lock file beside the headers and its LockFileEx lock.
#include "windows/lock_file.h"

#include "backoff.h"
#include "windows/system_calls.h"

namespace numra {

const wchar_t LockFile::kName[] = L".numra.lock";
const char LockFile::kNameUtf8[] = ".numra.lock";

namespace {

// Opens, or creates, the lock file at `path`.
Outcome<StepResult> openLockFile(const std::wstring& path, Backoff& backoff, UniqueHandle& file) {
  for (;;) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = systemCalls().createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_HIDDEN, handle);
    if (error == ERROR_SUCCESS) {
      file.reset(handle);
      return {StepResult::Done};
    }
    if (error == ERROR_ACCESS_DENIED) {
      // A directory the user may not write may still hold a lock file; a
      // lock needs no more than read access.
      const DWORD reading = openShared(path, GENERIC_READ, file);
      if (reading == ERROR_SUCCESS) return {StepResult::Done};
      if (reading != ERROR_FILE_NOT_FOUND) error = reading;
    }
    if (isMissing(error)) return {StepResult::Missing, error};
    if (!isSharingViolation(error)) return {StepResult::Failed, error};
    if (!backoff.wait()) return {StepResult::TimedOut, error};
  }
}

// Locks the first byte of the open lock file, waiting in the lock call
// itself, so that the wait ends the moment another run releases it.
Outcome<StepResult> lockFirstByte(HANDLE file, LockMode mode, std::chrono::steady_clock::time_point deadline) {
  const DWORD flags = mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  const DWORD error = systemCalls().lockFile(file, flags | LOCKFILE_FAIL_IMMEDIATELY);
  if (error == ERROR_SUCCESS) return {StepResult::Done};
  if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return {StepResult::Failed, error};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return {StepResult::TimedOut, ERROR_LOCK_VIOLATION};
  const DWORD waited = systemCalls().lockFileWait(file, flags, static_cast<DWORD>(left.count()));
  if (waited == ERROR_SUCCESS) return {StepResult::Done};
  if (waited == WAIT_TIMEOUT) return {StepResult::TimedOut, ERROR_LOCK_VIOLATION};
  return {StepResult::Failed, waited};
}

}  // namespace

Outcome<StepResult> LockFile::acquire(const std::wstring& directory, LockMode mode, std::chrono::milliseconds timeout) {
  release();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Backoff backoff = backoffFor(timeout);
  UniqueHandle file;
  Outcome<StepResult> outcome = openLockFile(directory + L"\\" + kName, backoff, file);
  if (outcome.result == StepResult::Done) outcome = lockFirstByte(file.get(), mode, deadline);
  if (outcome.result == StepResult::Done) file_.reset(file.release());
  return outcome;
}

void LockFile::release() {
  if (!file_.valid()) return;
  // Unlocked before the close: a closed handle's lock may linger a moment.
  OVERLAPPED range = {};
  UnlockFileEx(file_.get(), 0, 1, 0, &range);
  file_.reset();
}

}  // namespace numra
