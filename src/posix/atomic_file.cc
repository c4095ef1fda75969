#include "posix/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "posix/critical_section.h"
#include "posix/errors.h"
#include "posix/leftovers.h"
#include "posix/lock_wait.h"
#include "posix/unique_fd.h"
#include "posix/system_calls.h"
#include "process.h"

namespace numra {

namespace {

PendingFile pendingAs(NumraFile kind) {
  return kind == NumraFile::Copy ? PendingFile::Copy : PendingFile::Temporary;
}

}  // namespace

bool namesFile(int directory, const char* name, const FileIdentity& identity) {
  struct stat status;
  return systemCalls().fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         identityOf(status) == identity;
}

int AtomicFile::create(int directory, NumraFile kind, const std::string& beside, unsigned mode,
                       bool& inTheWay) {
  discard();
  directory_ = directory;
  kind_ = kind;
  const std::string name = numraFileName(kind, beside);
  const int fd = createOwnFile(pendingAs(kind), directory, name, O_WRONLY | O_CLOEXEC | O_NOCTTY,
                               mode, inTheWay);
  if (fd < 0) return errno;
  fd_ = fd;
  name_ = name;
  // Made under the lock for its name, and so this run's to remove by name.
  return learnMade(directory, kind);
}

int AtomicFile::learnMade(int directory, NumraFile kind) {
  struct stat status;
  if (systemCalls().fstat(fd_, &status) != 0) {
    const int error = errno;
    systemCalls().unlinkat(directory, name_.c_str(), 0);
    name_.clear();
    clearPendingFile(pendingAs(kind));
    discard();
    return error;
  }
  identity_ = identityOf(status);
  owner_ = status.st_uid;
  group_ = status.st_gid;
  return 0;
}

int readFileAt(int fd, std::uint64_t offset, char* data, size_t size, size_t& got) {
  got = 0;
  if (systemCalls().lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  while (got < size) {
    int error = 0;
    const std::ptrdiff_t read = readDescriptor(fd, data + got, size - got, error);
    if (read < 0) return error;
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  return 0;
}

int AtomicFile::createLocked(int directory, NumraFile kind, const std::string& beside,
                             unsigned mode, std::chrono::steady_clock::time_point deadline,
                             bool& inTheWay, bool& timedOut) {
  discard();
  directory_ = directory;
  kind_ = kind;
  inTheWay = false;
  timedOut = false;
  const std::string name = numraFileName(kind, beside);
  const SystemCalls& calls = systemCalls();
  for (bool first = true;; first = false) {
    if (!first && std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      return ETIMEDOUT;
    }
    const int fd = createPendingFile(pendingAs(kind), directory, name,
                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
      fd_ = fd;
      name_ = name;
      // Just made, and no other run's until it is locked: removed by name.
      if (const int error = learnMade(directory, kind)) return error;
      // Held for a moment by a run that found the file unlocked, which
      // then removes it: this run makes another.
      const Outcome<Waited> locked = takeRecordLock(fd, F_WRLCK, deadline);
      if (locked.result == Waited::TimedOut) {
        discard();
        timedOut = true;
        return ETIMEDOUT;
      }
      if (locked.result == Waited::Failed && !lockUnsupported(locked.error)) {
        discard();
        return locked.error;
      }
      if (namesFile(directory, name.c_str(), identity_)) return 0;
      // Removed meanwhile: the name is not this file's to remove.
      forget();
      discard();
      directory_ = directory;
      continue;
    }
    if (errno != EEXIST) return errno;
    // A live run's file is locked; a killed run's is not, nor one made a
    // moment ago and not locked yet, whose maker finds it gone and makes
    // another.
    // Opened for writing where it can be, so that a write lock also waits
    // for a run that read-locks an old copy it is about to remove.
    const int common = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    UniqueFd old(calls.openat(directory, name.c_str(), O_RDWR | common, 0));
    const bool writable = old.valid();
    if (!writable) old.reset(calls.openat(directory, name.c_str(), O_RDONLY | common, 0));
    struct stat found;
    bool remove = true;
    if (old.valid()) {
      if (calls.fstat(old.get(), &found) != 0) return errno;
      const Outcome<Waited> locked =
          takeRecordLock(old.get(), writable ? F_WRLCK : F_RDLCK, deadline);
      if (locked.result == Waited::TimedOut) {
        timedOut = true;
        return ETIMEDOUT;
      }
      if (locked.result == Waited::Failed && !lockUnsupported(locked.error)) return locked.error;
      remove = namesFile(directory, name.c_str(), identityOf(found));
    } else if (errno == ENOENT) {
      continue;  // gone meanwhile
    }
    // One that cannot be opened (another user's) is removed unopened, as a
    // killed run's.
    if (remove && calls.unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
      // A directory that refuses every change refuses the new file as well.
      inTheWay = errno != EACCES && errno != EROFS;
      return errno;
    }
  }
}

int AtomicFile::writeKeepingOpen(const std::string& bytes) {
  return writeAll(fd_, bytes) ? 0 : errno;
}


namespace {

// Writes the first `kept` bytes of `source` and then `bytes` to `target`,
// the kept ones in blocks with the text after them, so that a small header
// is one write: 0, or the error.
int writeAfterKept(int source, std::uint64_t kept, const std::string& bytes, int target) {
  constexpr size_t kBlock = 64 * 1024;
  std::string pending;
  for (std::uint64_t at = 0; at < kept;) {
    const size_t start = pending.size();
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kBlock, kept - at));
    pending.resize(start + want);
    size_t got = 0;
    if (const int error = readFileAt(source, at, &pending[start], want, got)) return error;
    pending.resize(start + got);
    // The header grew no shorter under the lock: a short read is a fault.
    if (got == 0) return EIO;
    at += got;
    if (at < kept) {
      if (!writeAll(target, pending)) return errno;
      pending.clear();
    }
  }
  if (pending.empty()) return writeAll(target, bytes) ? 0 : errno;
  pending += bytes;
  return writeAll(target, pending) ? 0 : errno;
}

}  // namespace

int AtomicFile::write(const std::string& bytes, Durability durability) {
  return writeFrom(-1, 0, bytes, durability);
}

int AtomicFile::writeFrom(int source, std::uint64_t kept, const std::string& bytes,
                      Durability durability) {
  const SystemCalls& calls = systemCalls();
  int error = writeAfterKept(source, kept, bytes, fd_);
  if (error == 0 && durability == Durability::Durable && calls.fsync(fd_) != 0) error = errno;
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
  if (fd_ >= 0) systemCalls().closeUnchecked(std::exchange(fd_, -1));
  if (name_.empty()) return;
  // Removed only where it is still the file this run made.
  if (namesFile(directory_, name_.c_str(), identity_)) {
    systemCalls().unlinkat(directory_, name_.c_str(), 0);
  }
  forget();
}

int InPlaceFile::size(std::uint64_t& bytes) {
  struct stat status;
  if (systemCalls().fstat(fd_, &status) != 0) return errno;
  bytes = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

int InPlaceFile::readAt(std::uint64_t offset, char* data, size_t size, size_t& got) {
  return readFileAt(fd_, offset, data, size, got);
}

int InPlaceFile::writeAt(std::uint64_t offset, const std::string& bytes, size_t& done) {
  done = 0;
  if (systemCalls().lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  return writeAll(fd_, bytes, &done) ? 0 : errno;
}

int InPlaceFile::truncate(std::uint64_t bytes) {
  return systemCalls().ftruncate(fd_, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
}

int InPlaceFile::flush() { return systemCalls().fsync(fd_) == 0 ? 0 : errno; }

void InPlaceFile::endChange(CommitResult now) {
  if (!hold_) return;
  if (now == CommitResult::Written) hold_->changed();
  if (now == CommitResult::Damaged) hold_->replaced();
  hold_.reset();
}

}  // namespace numra
