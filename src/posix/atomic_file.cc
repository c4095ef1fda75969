#include "posix/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "posix/critical_section.h"
#include "posix/errors.h"
#include "posix/system_calls.h"

namespace numra {

namespace {

// How many names one file tries before it gives up.
constexpr unsigned kMostNames = 100;

PendingFile pendingAs(NumraFile kind) {
  return kind == NumraFile::Copy ? PendingFile::Copy : PendingFile::Temporary;
}

}  // namespace

bool namesFile(int directory, const char* name, const FileIdentity& identity) {
  struct stat status;
  return systemCalls().fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         identityOf(status) == identity;
}

int AtomicFile::create(int directory, NumraFile kind, unsigned mode) {
  discard();
  directory_ = directory;
  kind_ = kind;
  const SystemCalls& calls = systemCalls();
  int error = 0;
  for (unsigned attempt = 0; attempt < kMostNames; ++attempt) {
    const std::string candidate = numraFileName(kind, attempt);
    const int fd = createPendingFile(pendingAs(kind), directory, candidate,
                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
      error = errno;
      if (error != EEXIST) return error;
      continue;
    }
    fd_ = fd;
    name_ = candidate;
    // Tells another run that it is not left over from a killed one. One
    // that came first and took it for such removes it: try another name.
    const bool locked = calls.recordLock(fd, F_WRLCK) == 0;
    error = locked ? 0 : errno;
    struct stat status;
    const bool known = calls.fstat(fd, &status) == 0;
    if (known) identity_ = identityOf(status);
    if (locked ? known && status.st_nlink == 0 : heldElsewhere(error)) {
      // Removed here too, where the other run has not done so yet: the name
      // is this run's, and no other run makes a file by it.
      discard();
      continue;
    }
    if (!known) {
      error = errno;
      discard();
      return error;
    }
    return 0;
  }
  return error;
}

int AtomicFile::write(const std::string& bytes, Durability durability) {
  const SystemCalls& calls = systemCalls();
  int error = 0;
  if (!writeAll(fd_, bytes) || (durability == Durability::Durable && calls.fsync(fd_) != 0)) {
    error = errno;
  }
  if (calls.close(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
  return error;
}

int AtomicFile::moveOver(const std::string& target, unsigned flags) {
  const SystemCalls& calls = systemCalls();
  const int moved =
      flags == 0 ? calls.renameat(directory_, name_.c_str(), directory_, target.c_str())
                 : calls.renameatFlags(directory_, name_.c_str(), directory_, target.c_str(), flags);
  if (moved != 0) return errno;
  if (flags != kRenameExchange) forget();
  return 0;
}

void AtomicFile::forget() {
  if (name_.empty()) return;
  clearPendingFile(pendingAs(kind_));
  name_.clear();
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (name_.empty()) return;
  // Removed only where it is still the file this run made.
  if (namesFile(directory_, name_.c_str(), identity_)) {
    systemCalls().unlinkat(directory_, name_.c_str(), 0);
  }
  forget();
}

}  // namespace numra
