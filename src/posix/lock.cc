#include "posix/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backoff.h"
#include "numra_files.h"
#include "posix/errors.h"
#include "posix/file_identity.h"
#include "posix/lock_wait.h"
#include "posix/paths.h"
#include "posix/system_calls.h"

namespace numra {

// Not the name that Windows runs give theirs, which stays for good.
const char DirectoryLock::kLockFileName[] = ".numra-posix.lock";
const char DirectoryLock::kWindowsLockFileName[] = ".numra.lock";

using Clock = std::chrono::steady_clock;

DirectoryLock::~DirectoryLock() {
  release();
  if (directory_.valid()) systemCalls().closeDirectory(directory_.release());
}

Outcome<StepResult> DirectoryLock::open(const std::string& directory) {
  if (!directory_.valid()) directory_ = openDirectory(directory, &readable_);
  if (directory_.valid()) return {StepResult::Done};
  return failure(errno == ENOENT || errno == ENOTDIR ? StepResult::Missing : StepResult::Failed);
}

StepFound DirectoryLock::acquire(const std::string& name, LockMode mode,
                                 std::chrono::milliseconds timeout) {
  release();
  name_ = name;
  windowsFirst_ = false;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    bool again = false;
    StepFound found = acquireOnce(mode, deadline, again);
    // A try that failed holds nothing of what it took.
    if (found.outcome.result != StepResult::Done) release();
    if (!again) return found;
    release();
    if (Clock::now() >= deadline) return {{StepResult::TimedOut}, {}, {}};
  }
}

StepFound DirectoryLock::acquireOnce(LockMode mode, Clock::time_point deadline, bool& again) {
  if (readable_) {
    const int operation = mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
    const Outcome<Waited> waited = takeFlock(directory_.get(), operation, deadline);
    if (waited.result == Waited::TimedOut) return {{StepResult::TimedOut}, {}, {}};
    directoryLocked_ = waited.result == Waited::Granted;
    if (!directoryLocked_ && !lockUnsupported(waited.error)) {
      return {{StepResult::Failed, waited.error}, {}, {}};
    }
  }

  // Windows runs lock their lock file, then the header. Where one has left
  // its file, the next try takes the two in the same order, so that the
  // two runs never wait for each other in a circle; the first only looks
  // for the file once it holds the header, which rarely has one beside it.
  if (windowsFirst_) {
    const Outcome<StepResult> windows = lockWindowsFile(mode, deadline);
    if (windows.result != StepResult::Done) return {windows, {}, {}};
  }

  // Every run also locks the header itself, creating it empty when it is
  // missing: the one lock that all runs can take, whether or not they can
  // read the directory or flock it.
  const Outcome<HeaderLock> header = lockHeader(mode, deadline);
  switch (header.result) {
    case HeaderLock::Locked:
      // A Windows run that makes its lock file after this look waits for
      // the header's lock; one that made it before is waited for. Once: a
      // file that the next try cannot open or lock is left to the header's
      // lock, as Windows runs that cannot open it are.
      if (!windowsFirst_ && windowsFileExists()) {
        windowsFirst_ = true;
        again = true;
      }
      return {{StepResult::Done}, {}, {}};
    case HeaderLock::NothingToLock:  // nothing will be written; later steps say why
      return {{StepResult::Done}, {}, {}};
    case HeaderLock::TimedOut:
      return {{StepResult::TimedOut}, {}, {}};
    case HeaderLock::InTheWay:
      return {{StepResult::InTheWay, header.error}, {}, numraFileName(NumraFile::Spare, name_)};
    case HeaderLock::Failed:
      return {{StepResult::Failed, header.error}, {}, {}};
    case HeaderLock::Unsupported:
    case HeaderLock::Retry:
      break;
  }
  // No record locks on this file system (NFS without a lock manager, which
  // has no flock either): a lock file stands in.
  if (directoryLocked_) return {{StepResult::Done}, {}, {}};
  return lockWithFile(mode, deadline);
}

// Windows runs keep a lock file beside the header for good and lock it
// for their whole run; LockFileEx there is a record lock here, through
// wine and Samba alike. One that cannot be opened or locked here is left
// to the header's own lock, which Windows runs take too.
Outcome<StepResult> DirectoryLock::lockWindowsFile(LockMode mode, Clock::time_point deadline) {
  const SystemCalls& calls = systemCalls();
  const int common = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  bool writable = mode == LockMode::Exclusive;
  UniqueFd file(calls.openat(directory_.get(), kWindowsLockFileName,
                             (writable ? O_RDWR : O_RDONLY) | common, 0));
  if (!file.valid() && writable && notPermitted(errno)) {
    writable = false;
    file.reset(calls.openat(directory_.get(), kWindowsLockFileName, O_RDONLY | common, 0));
  }
  if (!file.valid()) {
    if (errno == ENOENT || notPermitted(errno) || errno == ELOOP || errno == EISDIR ||
        errno == ENXIO) {
      return {StepResult::Done};
    }
    return failure(StepResult::Failed);
  }
  struct stat status;
  if (calls.fstat(file.get(), &status) != 0) return failure(StepResult::Failed);
  if (!S_ISREG(status.st_mode)) return {StepResult::Done};
  // A write lock needs a descriptor open for writing; a read lock still
  // keeps out a Windows run that writes.
  const Outcome<Waited> waited =
      takeRecordLock(file.get(), writable ? F_WRLCK : F_RDLCK, deadline);
  if (waited.result == Waited::TimedOut) return {StepResult::TimedOut};
  if (waited.result == Waited::Failed) {
    if (lockUnsupported(waited.error)) return {StepResult::Done};
    return {StepResult::Failed, waited.error};
  }
  windowsLock_ = std::move(file);
  return {StepResult::Done};
}

bool DirectoryLock::windowsFileExists() const {
  struct stat status;
  // The header itself under that name (a header so named, or a second name
  // of it) would be locked twice, and the second lock wait for the first.
  return systemCalls().fstatat(directory_.get(), kWindowsLockFileName, &status,
                               AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode) && !(identityOf(status) == identityOf(headerStatus_));
}

Outcome<HeaderLock> DirectoryLock::lockHeader(LockMode mode, Clock::time_point deadline) {
  const SystemCalls& calls = systemCalls();
  // A link here is one that appeared after the path was resolved: refused.
  const int flags =
      (mode == LockMode::Exclusive ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  const short type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
  for (;;) {
    UniqueFd header(calls.openat(directory_.get(), name_.c_str(), flags, 0));
    if (!header.valid()) {
      if (errno == ENOENT) {
        // A reader finds nothing to read; a writer makes the header to lock.
        if (mode == LockMode::Shared) return {HeaderLock::NothingToLock};
        const Outcome<HeaderLock> created =
            placeholder_.make(directory_.get(), name_, directoryLocked_, header_);
        if (created.result != HeaderLock::Retry) return created;
        if (Clock::now() >= deadline) return {HeaderLock::TimedOut};
        continue;  // another run made it first
      }
      if (notPermitted(errno) || errno == EISDIR || errno == ETXTBSY || errno == ENXIO) {
        return {HeaderLock::NothingToLock};
      }
      return failure(HeaderLock::Failed);
    }
    struct stat status;
    if (calls.fstat(header.get(), &status) != 0) return failure(HeaderLock::Failed);
    // A FIFO or device is refused when it is read.
    if (!S_ISREG(status.st_mode)) return {HeaderLock::NothingToLock};
    const Outcome<Waited> waited = takeRecordLock(header.get(), type, deadline);
    if (waited.result == Waited::TimedOut) return {HeaderLock::TimedOut};
    if (waited.result == Waited::Failed) {
      return {lockUnsupported(waited.error) ? HeaderLock::Unsupported : HeaderLock::Failed,
              waited.error};
    }
    // A run that held the lock may have put a new header in place.
    struct stat now;
    if (namesFile(directory_.get(), name_.c_str(), identityOf(status), &now)) {
      if (type == F_WRLCK && now.st_nlink > 1) removeSpareLink(directory_.get(), name_, now);
      header_ = std::move(header);
      headerStatus_ = now;
      headerWritable_ = type == F_WRLCK;
      return {HeaderLock::Locked};
    }
    if (Clock::now() >= deadline) return {HeaderLock::TimedOut};
  }
}

StepFound DirectoryLock::lockWithFile(LockMode mode, Clock::time_point deadline) {
  const SystemCalls& calls = systemCalls();
  Backoff backoff(deadline, processSeed);
  for (;;) {
    if (mode == LockMode::Shared) {
      // A reader only waits for writers to finish; it creates nothing.
      struct stat status;
      if (calls.fstatat(directory_.get(), kLockFileName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {{StepResult::Done}, {}, {}};
        return {failure(StepResult::Failed), {}, {}};
      }
    } else {
      const int fd = lockFile_.create(directory_.get(), kLockFileName, O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0) {
        calls.closeUnchecked(fd);
        return {{StepResult::Done}, kLockFileName, {}};
      }
      if (errno != EEXIST) return {failure(StepResult::Failed), {}, {}};
    }
    if (!backoff.wait()) return {{StepResult::StaleLock}, kLockFileName, {}};
  }
}

int DirectoryLock::release() {
  placeholder_.release();
  if (directoryLocked_) systemCalls().flock(directory_.get(), LOCK_UN);
  directoryLocked_ = false;
  header_.reset();
  headerWritable_ = false;
  windowsLock_.reset();
  return lockFile_.removeName();
}

}  // namespace numra
