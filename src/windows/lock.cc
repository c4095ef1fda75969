// The lock file beside the headers, the header's far byte, and their
// LockFileEx locks.
#include "windows/lock.h"

#include "backoff.h"
#include "windows/paths.h"
#include "windows/system_calls.h"
#include "windows/wide_text.h"

namespace numra {

namespace {

using Clock = std::chrono::steady_clock;

// Creation refused by the rights or the volume, not by another holder.
bool cannotCreate(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_NOT_SUPPORTED;
}

// Opens, or creates, the lock file at `path`. A reader that finds none,
// where none can be made, gets no handle and Done.
WinOutcome<StepResult> openLockFile(const std::wstring& path, LockMode mode, Backoff& backoff, UniqueHandle& file) {
  for (;;) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = systemCalls().createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_HIDDEN, handle);
    if (error == ERROR_SUCCESS) {
      file.reset(handle);
      return {StepResult::Done};
    }
    if (cannotCreate(error)) {
      // A directory the user may not write may still hold a lock file; a
      // lock needs no more than read access.
      const DWORD reading = openShared(path, GENERIC_READ, file);
      if (reading == ERROR_SUCCESS) return {StepResult::Done};
      // Reading needs no lock file that cannot be made: every header is
      // put in place whole, so a reader sees the old one or the new one.
      if (reading == ERROR_FILE_NOT_FOUND && mode == LockMode::Shared) return {StepResult::Done};
      if (reading != ERROR_FILE_NOT_FOUND) error = reading;
    }
    if (isMissing(error, path)) return {StepResult::Missing, error};
    if (!isSharingViolation(error)) return {StepResult::Failed, error};
    if (!backoff.wait()) return {StepResult::TimedOut, error};
  }
}

// Locks the byte at `offset` of the open `file`, waiting in the lock call
// itself, so that the wait ends the moment another run releases it. A wait
// that the system cannot end takes `file` with it.
WinOutcome<StepResult> lockByte(UniqueHandle& file, ULONGLONG offset, LockMode mode, Clock::time_point deadline) {
  const DWORD flags = mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  const DWORD error = systemCalls().lockFile(file.get(), flags | LOCKFILE_FAIL_IMMEDIATELY, offset);
  if (error == ERROR_SUCCESS) return {StepResult::Done};
  if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return {StepResult::Failed, error};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return {StepResult::TimedOut, ERROR_LOCK_VIOLATION};
  const DWORD waited = systemCalls().lockFileWait(file.get(), flags, offset, static_cast<DWORD>(left.count()));
  if (waited == ERROR_SUCCESS) return {StepResult::Done};
  if (waited == ERROR_IO_PENDING) file.release();
  if (waited == WAIT_TIMEOUT || waited == ERROR_IO_PENDING) return {StepResult::TimedOut, ERROR_LOCK_VIOLATION};
  return {StepResult::Failed, waited};
}

// True when `full` still names the file open as `file`.
bool stillNames(const std::wstring& full, HANDLE file) {
  FILE_ID_INFO locked = {}, named = {};
  return fileIdOf(file, locked) == ERROR_SUCCESS && fileIdAt(full, named) == ERROR_SUCCESS &&
         sameFileId(locked, named);
}

// Locks the header's far byte. A header that is missing, that is no file,
// or that cannot be opened has nothing to lock: the steps after this one
// say why, or make it. One that another program holds without sharing
// sets `pending`, and is locked once the header could be opened.
WinOutcome<StepResult> lockHeader(const std::wstring& full, LockMode mode, Clock::time_point deadline,
                               UniqueHandle& locked, bool& pending) {
  pending = false;
  for (;;) {
    UniqueHandle header;
    const DWORD error = openShared(full, GENERIC_READ, header);
    if (error != ERROR_SUCCESS) {
      pending = isSharingViolation(error);
      return {StepResult::Done};
    }
    DWORD type = FILE_TYPE_UNKNOWN;
    systemCalls().fileType(header.get(), type);
    if (type != FILE_TYPE_DISK) return {StepResult::Done};
    const WinOutcome<StepResult> outcome = lockByte(header, LockFile::kHeaderByte, mode, deadline);
    // A file system without byte-range locks has no one to keep apart.
    if (outcome.result == StepResult::Failed &&
        (outcome.error == ERROR_NOT_SUPPORTED || outcome.error == ERROR_INVALID_FUNCTION)) {
      return {StepResult::Done};
    }
    if (outcome.result != StepResult::Done) return outcome;
    // A POSIX run that held it may have put a new header in place.
    if (stillNames(full, header.get())) {
      locked.reset(header.release());
      return {StepResult::Done};
    }
    systemCalls().unlockFile(header.get(), LockFile::kHeaderByte);
    if (Clock::now() >= deadline) return {StepResult::TimedOut, ERROR_LOCK_VIOLATION};
  }
}

}  // namespace

WinOutcome<StepResult> LockFile::acquire(const std::wstring& directory, const std::wstring& full, LockMode mode,
                                      std::chrono::milliseconds timeout) {
  release();
  const auto deadline = Clock::now() + timeout;
  Backoff backoff = backoffFor(timeout);
  UniqueHandle file;
  WinOutcome<StepResult> outcome = openLockFile(directory + L"\\" + kName, mode, backoff, file);
  if (outcome.result == StepResult::Done && file.valid()) outcome = lockByte(file, 0, mode, deadline);
  if (outcome.result != StepResult::Done) return outcome;
  // The lock file first, then the header: POSIX runs that find the lock
  // file take the two in the same order.
  file_.reset(file.release());
  mode_ = mode;
  outcome = lockHeader(full, mode, deadline, header_, pending_);
  if (outcome.result != StepResult::Done) release();
  return outcome;
}

WinOutcome<StepResult> LockFile::lockPendingHeader(const std::wstring& full, std::chrono::milliseconds timeout) {
  if (!pending_) return {StepResult::Done};
  const WinOutcome<StepResult> outcome = lockHeader(full, mode_, Clock::now() + timeout, header_, pending_);
  pending_ = false;
  return outcome;
}

void LockFile::releaseHeader() {
  if (!header_.valid()) return;
  // A failed unlock, here as everywhere in this file, is not reported: the close that
  // follows ends the lock too.
  systemCalls().unlockFile(header_.get(), kHeaderByte);
  header_.reset();
}

void LockFile::release() {
  releaseHeader();
  pending_ = false;
  if (!file_.valid()) return;
  // Unlocked before the close: a closed handle's lock may linger a moment.
  systemCalls().unlockFile(file_.get(), 0);
  file_.reset();
}

std::string lockFilePathFor(const std::string& path) {
  return path.substr(0, nameStart(path)) + toUtf8(LockFile::kName);
}

}  // namespace numra
