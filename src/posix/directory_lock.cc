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
  explicit Backoff(Clock::time_point deadline)
      : deadline_(deadline),
        random_(static_cast<unsigned>(getpid()) ^
                static_cast<unsigned>(Clock::now().time_since_epoch().count())) {}

  // Sleeps before the next try; false once the deadline has passed.
  bool wait() {
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) return false;
    std::uniform_int_distribution<long> jitter(step_.count() / 2, step_.count() * 3 / 2);
    const std::chrono::microseconds sleep{jitter(random_)};
    std::this_thread::sleep_for(
        std::min<Clock::duration>(sleep, deadline_ - now));
    step_ = std::min(step_ * 2, kLongest);
    return true;
  }

 private:
  static constexpr std::chrono::microseconds kLongest{20000};
  Clock::time_point deadline_;
  std::chrono::microseconds step_{500};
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
        held_ = Kind::Directory;
        return StepResult::Done;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK && errno != EAGAIN) break;
      if (!backoff.wait()) return StepResult::TimedOut;
    }
    if (!unsupported(errno)) return StepResult::Failed;
  }
  bool noRecordLock = false;
  const StepResult record = tryRecordLock(name, mode, deadline, noRecordLock);
  if (!noRecordLock) return record;
  return tryLockFile(mode, deadline);
}

StepResult DirectoryLock::tryRecordLock(const std::string& name, LockMode mode,
                                        Clock::time_point deadline, bool& noRecordLock) {
  const SystemCalls& calls = systemCalls();
  const int flags = (mode == LockMode::Exclusive ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  const short type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
  Backoff backoff(deadline);
  for (;;) {
    UniqueFd header(calls.openat(directory_.get(), name.c_str(), flags, 0));
    if (!header.valid()) {
      // No header to lock yet: only a lock file can stand for it.
      if (errno == ENOENT) noRecordLock = true;
      return StepResult::Failed;
    }
    struct stat status;
    if (fstat(header.get(), &status) != 0) return StepResult::Failed;
    if (!S_ISREG(status.st_mode)) {
      noRecordLock = true;
      return StepResult::Failed;
    }
    if (calls.recordLock(header.get(), type) == 0) {
      // A run that held the lock may have renamed a new header into place.
      struct stat now;
      if (fstatat(directory_.get(), name.c_str(), &now, 0) == 0 && now.st_dev == status.st_dev &&
          now.st_ino == status.st_ino) {
        header_ = std::move(header);
        held_ = Kind::Record;
        return StepResult::Done;
      }
      continue;
    }
    if (errno == EINTR) continue;
    if (unsupported(errno)) {
      noRecordLock = true;
      return StepResult::Failed;
    }
    if (!heldElsewhere(errno)) return StepResult::Failed;
    if (!backoff.wait()) return StepResult::TimedOut;
  }
}

StepResult DirectoryLock::tryLockFile(LockMode mode, Clock::time_point deadline) {
  const SystemCalls& calls = systemCalls();
  Backoff backoff(deadline);
  for (;;) {
    if (mode == LockMode::Shared) {
      // A reader only waits for writers to finish; it creates nothing.
      struct stat status;
      if (fstatat(directory_.get(), kLockFileName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return StepResult::Failed;
        return StepResult::Done;
      }
    } else {
      if (!setPendingFile(PendingFile::LockFile, directory_.get(), kLockFileName)) {
        return StepResult::Failed;
      }
      const int fd = calls.openat(directory_.get(), kLockFileName,
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        held_ = Kind::File;
        lockFile_ = kLockFileName;
        return StepResult::Done;
      }
      const int error = errno;
      clearPendingFile(PendingFile::LockFile);
      errno = error;
      if (error != EEXIST) return StepResult::Failed;
    }
    if (!backoff.wait()) {
      lockFile_ = kLockFileName;
      return StepResult::StaleLock;
    }
  }
}

void DirectoryLock::release() {
  switch (held_) {
    case Kind::None: break;
    case Kind::Directory: flock(directory_.get(), LOCK_UN); break;
    case Kind::Record: header_.reset(); break;
    case Kind::File:
      unlinkat(directory_.get(), kLockFileName, 0);
      clearPendingFile(PendingFile::LockFile);
      break;
  }
  held_ = Kind::None;
  lockFile_.clear();
}

}  // namespace numra
