#include "posix/directory_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "posix/signal_cleanup.h"
#include "posix/system_calls.h"

namespace numra {

const char DirectoryLock::kLockFileName[] = ".numra.lock";

namespace {

using Clock = std::chrono::steady_clock;

// Bounded, jittered waits between non-blocking tries, so that many runs
// queued on one lock neither spin nor wake in step.
class Backoff {
 public:
  explicit Backoff(Clock::time_point deadline) : deadline_(deadline) {}

  // Sleeps before the next try; false once the deadline has passed.
  bool wait() {
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) return false;
    if (step_ == kFirst) {
      random_.seed(static_cast<unsigned>(getpid()) ^
                   static_cast<unsigned>(now.time_since_epoch().count()));
    }
    std::uniform_int_distribution<long> jitter(step_.count() / 2, step_.count() * 3 / 2);
    const std::chrono::microseconds sleep{jitter(random_)};
    std::this_thread::sleep_for(
        std::min<Clock::duration>(sleep, deadline_ - now));
    step_ = std::min(step_ * 2, kLongest);
    return true;
  }

 private:
  static constexpr std::chrono::microseconds kFirst{500};
  static constexpr std::chrono::microseconds kLongest{20000};
  Clock::time_point deadline_;
  std::chrono::microseconds step_{kFirst};
  std::minstd_rand random_;
};

// Errors that say this kind of lock cannot be had here, not that it is held.
bool unsupported(int error) {
  return error == EBADF || error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ||
         error == ENOSYS
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
         || error == ENOTSUP
#endif
      ;
}

bool heldElsewhere(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EACCES; }

}  // namespace

DirectoryLock::~DirectoryLock() {
  release();
  if (directory_.valid()) systemCalls().closeDirectory(directory_.release());
}

StepResult DirectoryLock::open(const std::string& directory) {
  if (directory_.valid()) return StepResult::Done;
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
    return errno == ENOENT || errno == ENOTDIR ? StepResult::Missing : StepResult::Failed;
  }
  directory_.reset(fd);
  return StepResult::Done;
}

StepResult DirectoryLock::acquire(const std::string& name, LockMode mode,
                                  std::chrono::milliseconds timeout) {
  release();
  if (!directory_.valid()) {
    errno = EBADF;
    return StepResult::Failed;
  }
  const Clock::time_point deadline = Clock::now() + timeout;
  const SystemCalls& calls = systemCalls();
  if (readable_) {
    const int operation = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    Backoff backoff(deadline);
    for (;;) {
      if (calls.flock(directory_.get(), operation) == 0) {
        directoryLocked_ = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK && errno != EAGAIN) {
        if (!unsupported(errno)) return StepResult::Failed;
        break;
      }
      if (!backoff.wait()) return StepResult::TimedOut;
    }
  }

  // The header is locked as well, so that runs that cannot lock the
  // directory (it may not be read, or its file system has no flock) are
  // kept out too.
  const HeaderLock header = lockHeader(name, mode, deadline);
  switch (header) {
    case HeaderLock::Locked:
      break;
    case HeaderLock::TimedOut:
    case HeaderLock::Failed: {
      const int error = errno;
      release();
      errno = error;
      return header == HeaderLock::TimedOut ? StepResult::TimedOut : StepResult::Failed;
    }
    case HeaderLock::NotWritable:
      // Nothing will be written; the steps after this one say why.
      break;
    case HeaderLock::NoHeader:
    case HeaderLock::Unsupported:
      if (directoryLocked_) break;
      return lockWithFile(mode, deadline);
  }
  if (directoryLocked_) {
    // A run that could lock neither may hold the lock file.
    const StepResult file = waitForLockFile(deadline);
    if (file != StepResult::Done) {
      const int error = errno;
      release();
      errno = error;
      return file;
    }
  }
  return StepResult::Done;
}

DirectoryLock::HeaderLock DirectoryLock::lockHeader(const std::string& name, LockMode mode,
                                                    Clock::time_point deadline) {
  const SystemCalls& calls = systemCalls();
  const int flags = (mode == LockMode::Exclusive ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  const short type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
  Backoff backoff(deadline);
  for (;;) {
    UniqueFd header(calls.openat(directory_.get(), name.c_str(), flags, 0));
    if (!header.valid()) {
      if (errno == ENOENT) return HeaderLock::NoHeader;
      if (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR ||
          errno == ETXTBSY || directoryLocked_) {
        return HeaderLock::NotWritable;
      }
      return HeaderLock::Failed;
    }
    struct stat status;
    if (fstat(header.get(), &status) != 0) return HeaderLock::Failed;
    // A FIFO or device is refused when it is read.
    if (!S_ISREG(status.st_mode)) return HeaderLock::NotWritable;
    if (calls.recordLock(header.get(), type) == 0) {
      // A run that held the lock may have renamed a new header into place.
      struct stat now;
      if (fstatat(directory_.get(), name.c_str(), &now, 0) == 0 && now.st_dev == status.st_dev &&
          now.st_ino == status.st_ino) {
        header_ = std::move(header);
        return HeaderLock::Locked;
      }
      continue;
    }
    if (errno == EINTR) continue;
    if (unsupported(errno)) return HeaderLock::Unsupported;
    if (!heldElsewhere(errno)) return HeaderLock::Failed;
    if (!backoff.wait()) return HeaderLock::TimedOut;
  }
}

StepResult DirectoryLock::waitForLockFile(Clock::time_point deadline) {
  Backoff backoff(deadline);
  for (;;) {
    struct stat status;
    if (fstatat(directory_.get(), kLockFileName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? StepResult::Done : StepResult::Failed;
    }
    if (!backoff.wait()) {
      lockFile_ = kLockFileName;
      return StepResult::StaleLock;
    }
  }
}

StepResult DirectoryLock::lockWithFile(LockMode mode, Clock::time_point deadline) {
  // A reader only waits for writers to finish; it creates nothing.
  if (mode == LockMode::Shared) return waitForLockFile(deadline);
  Backoff backoff(deadline);
  for (;;) {
    const int fd = createPendingFile(PendingFile::LockFile, directory_.get(), kLockFileName,
                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      fileLocked_ = true;
      lockFile_ = kLockFileName;
      return StepResult::Done;
    }
    if (errno != EEXIST) return StepResult::Failed;
    if (!backoff.wait()) {
      lockFile_ = kLockFileName;
      return StepResult::StaleLock;
    }
  }
}

bool DirectoryLock::release() {
  if (directoryLocked_) flock(directory_.get(), LOCK_UN);
  directoryLocked_ = false;
  header_.reset();
  bool removed = true;
  if (fileLocked_) {
    removed = systemCalls().unlinkat(directory_.get(), kLockFileName, 0) == 0 || errno == ENOENT;
    const int error = errno;
    clearPendingFile(PendingFile::LockFile);
    errno = error;
  }
  fileLocked_ = false;
  if (removed) lockFile_.clear();
  return removed;
}

}  // namespace numra
