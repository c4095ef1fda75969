#include "posix/replacement_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "posix/attributes.h"
#include "posix/signal_cleanup.h"
#include "posix/system_calls.h"

namespace numra {

namespace {

// Errors that say a file or mode cannot be set on this file system at all.
bool notSupported(int error) {
  return error == ENOSYS || error == EOPNOTSUPP
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
         || error == ENOTSUP
#endif
      ;
}

// Errors for which the temporary file cannot live beside the header, although
// the header itself may be writable.
bool directoryRefuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool writeAll(int fd, const std::string& text) {
  const SystemCalls& calls = systemCalls();
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t done = calls.write(fd, data, left);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) {
      errno = EIO;
      return false;
    }
    data += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}

// A name no other run uses at the same moment: the process ID, mixed with
// the clock and a counter.
std::string temporaryName(unsigned attempt) {
  const auto ticks = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long mixed =
      (static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ull) ^ (ticks >> 10) ^
      (attempt * 0xBF58476D1CE4E5B9ull);
  char name[ReplacementFile::kTemporaryNameLength + 1];
  std::snprintf(name, sizeof name, ".numra-%08x.tmp", static_cast<unsigned>(mixed ^ (mixed >> 32)));
  return name;
}

}  // namespace

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  file_.reset();
  if (!temporary_.empty()) {
    unlinkat(directory_, temporary_.c_str(), 0);
    clearPendingFile(PendingFile::Temporary);
    temporary_.clear();
  }
  inPlaceFd_ = -1;
  inPlace_ = false;
  ready_ = false;
}

StepResult ReplacementFile::create(int directory, const std::string& name, int oldHeader,
                                   int lockedHeader, bool checkOnly) {
  discard();
  directory_ = directory;
  name_ = name;
  lockedHeader_ = lockedHeader;
  const SystemCalls& calls = systemCalls();

  struct stat status;
  const bool exists = fstatat(directory, name.c_str(), &status, 0) == 0;
  if (!exists && errno != ENOENT) return StepResult::Failed;
  if (exists && !S_ISREG(status.st_mode)) return StepResult::NotRegular;
  // A rename would replace a header the user may not write; refuse it as an
  // ordinary open for writing would.
  if (exists && faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return StepResult::Failed;
  }
  if (checkOnly) {
    if (exists) return StepResult::Done;
    return faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0 ? StepResult::Done
                                                                     : StepResult::Failed;
  }

  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporaryName(attempt);
    setPendingFile(PendingFile::Temporary, directory, candidate);
    const int fd = calls.openat(directory, candidate.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file_.reset(fd);
      temporary_ = candidate;
      break;
    }
    const int error = errno;
    clearPendingFile(PendingFile::Temporary);
    errno = error;
    if (error != EEXIST) break;
  }
  if (!file_.valid()) {
    if (exists && directoryRefuses(errno)) return useInPlace(lockedHeader);
    return StepResult::Failed;
  }

  if (exists) {
    // The owner can only be kept where the process may give a file away.
    if (fchown(file_.get(), status.st_uid, status.st_gid) != 0) {
      (void)fchown(file_.get(), static_cast<uid_t>(-1), status.st_gid);
    }
    const bool attributesKept = oldHeader < 0 || copyAttributes(oldHeader, file_.get());
    // After the ACL, whose mask the group bits set.
    const bool modeKept =
        calls.fchmod(file_.get(), status.st_mode & 07777) == 0 || notSupported(errno);
    if (!attributesKept || !modeKept) {
      // Only the old file itself is sure to keep every right as it was.
      discard();
      return useInPlace(lockedHeader);
    }
  }
  ready_ = true;
  return StepResult::Done;
}

StepResult ReplacementFile::useInPlace(int lockedHeader) {
  inPlace_ = true;
  if (lockedHeader >= 0) {
    inPlaceFd_ = lockedHeader;
  } else {
    const int fd = systemCalls().openat(directory_, name_.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) {
      inPlace_ = false;
      return StepResult::Failed;
    }
    file_.reset(fd);
    inPlaceFd_ = fd;
  }
  ready_ = true;
  return StepResult::Done;
}

CommitResult ReplacementFile::writeInPlace(const std::string& text) {
  const SystemCalls& calls = systemCalls();
  const bool written = lseek(inPlaceFd_, 0, SEEK_SET) == 0 && writeAll(inPlaceFd_, text) &&
                       ftruncate(inPlaceFd_, static_cast<off_t>(text.size())) == 0 &&
                       calls.fsync(inPlaceFd_) == 0;
  const int error = errno;
  const bool owned = file_.valid();
  const bool closed = !owned || calls.close(file_.release()) == 0;
  inPlaceFd_ = -1;
  ready_ = false;
  if (!written || !closed) {
    if (written) return CommitResult::WrittenNotDurable;
    errno = error;
    return CommitResult::NotWritten;
  }
  return CommitResult::Written;
}

CommitResult ReplacementFile::commit(const std::string& text) {
  if (!ready_) {
    errno = EBADF;
    return CommitResult::NotWritten;
  }
  if (inPlace_) return writeInPlace(text);
  const SystemCalls& calls = systemCalls();
  const bool written = writeAll(file_.get(), text) && calls.fsync(file_.get()) == 0;
  int error = errno;
  const bool closed = calls.close(file_.release()) == 0;
  if (!closed && written) error = errno;
  if (!written || !closed) {
    discard();
    errno = error;
    return CommitResult::NotWritten;
  }
  if (calls.renameat(directory_, temporary_.c_str(), directory_, name_.c_str()) != 0) {
    error = errno;
    discard();
    // A bind-mounted header, or another user's in a sticky directory.
    if (error == EBUSY || error == EXDEV || error == EPERM) {
      if (useInPlace(lockedHeader_) == StepResult::Done) return writeInPlace(text);
      return CommitResult::NotWritten;
    }
    errno = error;
    return CommitResult::NotWritten;
  }
  clearPendingFile(PendingFile::Temporary);
  temporary_.clear();
  ready_ = false;
  return calls.fsync(directory_) == 0 ? CommitResult::Written : CommitResult::WrittenNotDurable;
}

}  // namespace numra
