#include "posix/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "posix/errors.h"
#include "posix/lock_wait.h"
#include "posix/unique_fd.h"
#include "posix/system_calls.h"

namespace numra {

int AtomicFile::create(int directory, const std::string& beside, unsigned mode, bool& inTheWay) {
  discard();
  fd_ = file_.replaceLeftover(directory, numraFileName(kind_, beside),
                              O_WRONLY | O_CLOEXEC | O_NOCTTY, mode, inTheWay);
  if (fd_ < 0) return errno;
  // Made under the lock for its name, and so this run's to remove by name.
  return learnMade();
}

int AtomicFile::learnMade() {
  struct stat status;
  if (systemCalls().fstat(fd_, &status) != 0) {
    const int error = errno;
    file_.removeName();
    discard();
    return error;
  }
  file_.holds(identityOf(status));
  owner_ = status.st_uid;
  group_ = status.st_gid;
  return 0;
}

int AtomicFile::createLocked(int directory, const std::string& beside, unsigned mode,
                             std::chrono::steady_clock::time_point deadline, bool& inTheWay,
                             bool& timedOut) {
  discard();
  inTheWay = false;
  timedOut = false;
  const std::string name = numraFileName(kind_, beside);
  const SystemCalls& calls = systemCalls();
  for (bool first = true;; first = false) {
    if (!first && std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      return ETIMEDOUT;
    }
    fd_ = file_.create(directory, name, O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    if (fd_ >= 0) {
      // Just made, and no other run's until it is locked: removed by name.
      if (const int error = learnMade()) return error;
      // Held for a moment by a run that found the file unlocked, which
      // then removes it: this run makes another.
      const Outcome<Waited> locked = takeRecordLock(fd_, F_WRLCK, deadline);
      if (locked.result == Waited::TimedOut) {
        discard();
        timedOut = true;
        return ETIMEDOUT;
      }
      if (locked.result == Waited::Failed && !lockUnsupported(locked.error)) {
        discard();
        return locked.error;
      }
      if (namesFile(directory, name.c_str(), identity())) return 0;
      // Removed meanwhile: the name is not this file's to remove.
      forget();
      discard();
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
    if (remove && !removeLeftover(directory, name, inTheWay)) return errno;
  }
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
  pending += bytes;
  return writeAll(target, pending) ? 0 : errno;
}

}  // namespace

int AtomicFile::writeFrom(int source, std::uint64_t kept, const std::string& bytes) {
  const SystemCalls& calls = systemCalls();
  int error = writeAfterKept(source, kept, bytes, fd_);
  if (error == 0 && calls.fsync(fd_) != 0) error = errno;
  if (calls.close(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
  return error;
}

int AtomicFile::moveOver(const std::string& target, unsigned flags) {
  const SystemCalls& calls = systemCalls();
  const int directory = file_.directory();
  const char* name = file_.name().c_str();
  const int moved =
      flags == 0 ? calls.renameat(directory, name, directory, target.c_str())
                 : calls.renameatFlags(directory, name, directory, target.c_str(), flags);
  if (moved != 0) return errno;
  if (flags != kRenameExchange) forget();
  return 0;
}

void AtomicFile::discard() {
  if (fd_ >= 0) systemCalls().closeUnchecked(std::exchange(fd_, -1));
  file_.remove();
}

}  // namespace numra
