#include "posix/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backoff.h"
#include "posix/errors.h"
#include "posix/lock_wait.h"
#include "posix/critical_section.h"
#include "posix/system_calls.h"
#include "posix/leftovers.h"

namespace numra {

// Not the name that Windows runs give theirs, which stays for good.
const char DirectoryLock::kLockFileName[] = ".numra-posix.lock";
const char DirectoryLock::kWindowsLockFileName[] = ".numra.lock";

namespace {

using Clock = std::chrono::steady_clock;

// Errors that say this kind of lock cannot be had here, not that it is held.
bool unsupported(int error) { return lockUnsupported(error); }


}  // namespace

DirectoryLock::~DirectoryLock() {
  release();
  if (directory_.valid()) systemCalls().closeDirectory(directory_.release());
}

Outcome<StepResult> DirectoryLock::open(const std::string& directory) {
  if (directory_.valid()) return {StepResult::Done};
  const SystemCalls& calls = systemCalls();
  int fd = calls.openat(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  readable_ = fd >= 0;
#ifdef O_PATH
  // A directory that may be searched but not read (mode 0711) can still
  // be worked in; only its flock is out of reach.
  if (fd < 0 && errno == EACCES) {
    fd = calls.openat(AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  }
#endif
  if (fd < 0) {
    return failure(errno == ENOENT || errno == ENOTDIR ? StepResult::Missing : StepResult::Failed);
  }
  directory_.reset(fd);
  return {StepResult::Done};
}

Outcome<StepResult> DirectoryLock::acquire(const std::string& name, LockMode mode,
                                           std::chrono::milliseconds timeout) {
  release();
  if (!directory_.valid()) return {StepResult::Failed, EBADF};
  name_ = name;
  windowsFirst_ = false;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    bool again = false;
    const Outcome<StepResult> outcome = acquireOnce(mode, deadline, again);
    if (!again) return outcome;
    release();
    if (Clock::now() >= deadline) return {StepResult::TimedOut};
  }
}

Outcome<StepResult> DirectoryLock::acquireOnce(LockMode mode, Clock::time_point deadline,
                                               bool& again) {
  if (readable_) {
    const int operation = mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
    const Outcome<Waited> waited = takeFlock(directory_.get(), operation, deadline);
    if (waited.result == Waited::TimedOut) return {StepResult::TimedOut};
    directoryLocked_ = waited.result == Waited::Granted;
    if (!directoryLocked_ && !unsupported(waited.error)) return {StepResult::Failed, waited.error};
  }

  // Windows runs lock their lock file, then the header. Where one has left
  // its file, the next try takes the two in the same order, so that the
  // two runs never wait for each other in a circle; the first only looks
  // for the file once it holds the header, which rarely has one beside it.
  if (windowsFirst_) {
    const Outcome<StepResult> windows = lockWindowsFile(mode, deadline);
    if (windows.result != StepResult::Done) {
      release();
      return windows;
    }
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
      return {StepResult::Done};
    case HeaderLock::NothingToLock:  // nothing will be written; later steps say why
      return {StepResult::Done};
    case HeaderLock::TimedOut:
      release();
      return {StepResult::TimedOut};
    case HeaderLock::InTheWay:
      release();
      return {StepResult::InTheWay, header.error};
    case HeaderLock::Failed:
      release();
      return {StepResult::Failed, header.error};
    case HeaderLock::Unsupported:
    case HeaderLock::Retry:
      break;
  }
  // No record locks on this file system (NFS without a lock manager, which
  // has no flock either): a lock file stands in.
  if (directoryLocked_) return {StepResult::Done};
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
    if (unsupported(waited.error)) return {StepResult::Done};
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
         S_ISREG(status.st_mode) &&
         !(status.st_dev == headerStatus_.st_dev && status.st_ino == headerStatus_.st_ino);
}

Outcome<DirectoryLock::HeaderLock> DirectoryLock::lockHeader(LockMode mode,
                                                             Clock::time_point deadline) {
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
        const Outcome<HeaderLock> created = createPlaceholder();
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
      return {unsupported(waited.error) ? HeaderLock::Unsupported : HeaderLock::Failed,
              waited.error};
    }
    // A run that held the lock may have put a new header in place.
    struct stat now;
    if (namesInode(status, now)) return keepHeader(std::move(header), type, now);
    if (Clock::now() >= deadline) return {HeaderLock::TimedOut};
  }
}

Outcome<DirectoryLock::HeaderLock> DirectoryLock::keepHeader(UniqueFd header, short type,
                                                              const struct stat& status) {
  if (type == F_WRLCK && status.st_nlink > 1) removeSpareLink(status);
  header_ = std::move(header);
  headerStatus_ = status;
  headerWritable_ = type == F_WRLCK;
  return {HeaderLock::Locked};
}

void DirectoryLock::removeSpareLink(const struct stat& status) {
  const SystemCalls& calls = systemCalls();
  const std::string spare = numraFileName(NumraFile::Spare, name_);
  struct stat found;
  if (calls.fstatat(directory_.get(), spare.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
      found.st_dev == status.st_dev && found.st_ino == status.st_ino) {
    calls.unlinkat(directory_.get(), spare.c_str(), 0);
  }
}

bool DirectoryLock::namesInode(const struct stat& status, struct stat& now) const {
  return systemCalls().fstatat(directory_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == status.st_dev && now.st_ino == status.st_ino;
}

// Retry when another run created the header first.
Outcome<DirectoryLock::HeaderLock> DirectoryLock::createPlaceholder() {
  const SystemCalls& calls = systemCalls();
  // The names change hands here: a signal waits until each is recorded.
  const CriticalSection hold;
  // Made under another name, locked, then linked into place, so that no
  // other run can find it unlocked.
  const std::string spareName = numraFileName(NumraFile::Spare, name_);
  const char* spare = spareName.c_str();
  bool inTheWay = false;
  UniqueFd fd(createOwnFile(PendingFile::Placeholder, directory_.get(), spareName,
                            O_RDWR | O_CLOEXEC, 0666, inTheWay));
  const char* at = spare;
  if (!fd.valid()) {
    if (inTheWay) return failure(HeaderLock::InTheWay);
    // Another first run made the name its own meanwhile.
    if (errno == EEXIST) return {HeaderLock::Retry};
    if (notPermitted(errno)) return {HeaderLock::NothingToLock};
    return failure(HeaderLock::Failed);
  }
  auto create = [&](const std::string& name) {
    return createPendingFile(PendingFile::Placeholder, directory_.get(), name,
                             O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  };
  auto dropSpare = [&] {
    calls.unlinkat(directory_.get(), at, 0);
    clearPendingFile(PendingFile::Placeholder);
  };
  // The file just made is removed again when it cannot be locked.
  auto lockFailed = [&] {
    const Outcome<HeaderLock> outcome =
        failure(unsupported(errno) ? HeaderLock::Unsupported : HeaderLock::Failed);
    dropSpare();
    return outcome;
  };
  // Held already: another first run has made the name its own.
  if (calls.recordLock(fd.get(), F_WRLCK) != 0) {
    if (!heldElsewhere(errno)) return lockFailed();
    clearPendingFile(PendingFile::Placeholder);
    return {HeaderLock::Retry};
  }
  if (calls.linkat(directory_.get(), spare, directory_.get(), name_.c_str(), 0) != 0) {
    const Outcome<HeaderLock> linked = failure(HeaderLock::Failed);
    dropSpare();
    const int error = linked.error;
    if (error == EEXIST || error == ENOENT) return {HeaderLock::Retry};
    if (error != EPERM && error != EMLINK && !notSupported(error)) return linked;
    // No hard links here (FAT): create it in place; a reader may then find
    // it empty for the moment before it is locked.
    fd.reset(create(name_));
    at = name_.c_str();
    if (!fd.valid()) {
      if (errno == EEXIST) return {HeaderLock::Retry};
      if (notPermitted(errno)) return {HeaderLock::NothingToLock};
      return failure(HeaderLock::Failed);
    }
    if (calls.recordLock(fd.get(), F_WRLCK) != 0) return lockFailed();
  } else {
    // From here on the header's name is the one to remove on failure.
    setPendingFile(PendingFile::Placeholder, directory_.get(), name_);
    at = name_.c_str();
    if (calls.unlinkat(directory_.get(), spare, 0) != 0 && errno != ENOENT) {
      // A spare that stays would be a second name of the header: the run
      // fails, takes back the link, and removes the spare if it now can.
      const Outcome<HeaderLock> outcome = failure(HeaderLock::Failed);
      dropSpare();
      calls.unlinkat(directory_.get(), spare, 0);
      return outcome;
    }
  }
  if (calls.fstat(fd.get(), &placeholder_) != 0) {
    const Outcome<HeaderLock> outcome = failure(HeaderLock::Failed);
    dropSpare();
    return outcome;
  }
  // Without the directory's lock, another first run may have made the spare
  // name its own meanwhile, and the link put its file in place.
  struct stat now;
  if (!directoryLocked_ && !namesInode(placeholder_, now)) {
    clearPendingFile(PendingFile::Placeholder);
    return {HeaderLock::Retry};
  }
  hasPlaceholder_ = true;
  header_ = std::move(fd);
  return {HeaderLock::Locked};
}

void DirectoryLock::placeholderWritten() {
  clearPendingFile(PendingFile::Placeholder);
  hasPlaceholder_ = false;
}

Outcome<StepResult> DirectoryLock::lockWithFile(LockMode mode, Clock::time_point deadline) {
  const SystemCalls& calls = systemCalls();
  Backoff backoff(deadline, processSeed);
  for (;;) {
    if (mode == LockMode::Shared) {
      // A reader only waits for writers to finish; it creates nothing.
      struct stat status;
      if (calls.fstatat(directory_.get(), kLockFileName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Outcome<StepResult>{StepResult::Done}
                               : failure(StepResult::Failed);
      }
    } else {
      const int fd = createPendingFile(PendingFile::LockFile, directory_.get(), kLockFileName,
                                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        calls.closeUnchecked(fd);
        fileLocked_ = true;
        lockFile_ = kLockFileName;
        return {StepResult::Done};
      }
      if (errno != EEXIST) return failure(StepResult::Failed);
    }
    if (!backoff.wait()) {
      lockFile_ = kLockFileName;
      return {StepResult::StaleLock};
    }
  }
}

int DirectoryLock::release() {
  const SystemCalls& calls = systemCalls();
  if (hasPlaceholder_) {
    // Never written: the header was missing, and is again.
    struct stat now;
    if (namesInode(placeholder_, now) && now.st_size == 0) {
      calls.unlinkat(directory_.get(), name_.c_str(), 0);
    }
    clearPendingFile(PendingFile::Placeholder);
    hasPlaceholder_ = false;
  }
  if (directoryLocked_) calls.flock(directory_.get(), LOCK_UN);
  directoryLocked_ = false;
  header_.reset();
  headerWritable_ = false;
  windowsLock_.reset();
  int error = 0;
  if (fileLocked_) {
    if (calls.unlinkat(directory_.get(), kLockFileName, 0) != 0 && errno != ENOENT) error = errno;
    clearPendingFile(PendingFile::LockFile);
  }
  fileLocked_ = false;
  if (error == 0) lockFile_.clear();
  return error;
}

}  // namespace numra
