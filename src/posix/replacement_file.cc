#include "posix/replacement_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "posix/attributes.h"
#include "posix/critical_section.h"
#include "posix/errors.h"
#include "posix/system_calls.h"

namespace numra {

namespace {

// Gives the new file `made` the owner and group of `old`; false when it
// ends up with others, which might grant someone what the old header did
// not.
bool keepOwner(const AtomicFile& made, const struct stat& old) {
  if (made.owner() == old.st_uid && made.group() == old.st_gid) return true;
  const SystemCalls& calls = systemCalls();
  const int fd = made.fd();
  if (calls.fchown(fd, old.st_uid, old.st_gid) == 0) return true;
  const int error = errno;
  struct stat now;
  if (calls.fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid) {
    return true;
  }
  // A file system without owners gives every file the same one.
  return notSupported(error);
}

}  // namespace

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  file_.reset();
  temporary_.discard();
  inPlaceFd_ = -1;
  inPlace_ = false;
  ready_ = false;
}

Outcome<StepResult> ReplacementFile::create(int directory, bool directoryReadable,
                                            const std::string& name, int oldHeader,
                                            int lockedHeader, const struct stat* known,
                                            bool checkOnly) {
  discard();
  directory_ = directory;
  directoryReadable_ = directoryReadable;
  name_ = name;
  lockedHeader_ = lockedHeader;
  const SystemCalls& calls = systemCalls();

  // A header that the lock opened for writing is a regular file this run
  // may write, as its name still says.
  struct stat status {};
  if (known != nullptr) status = *known;
  const bool exists =
      known != nullptr || calls.fstatat(directory, name.c_str(), &status, 0) == 0;
  if (!exists && errno != ENOENT) return failure(StepResult::Failed);
  if (exists && !S_ISREG(status.st_mode)) return {StepResult::NotRegular};
  // A rename would replace a header the user may not write; refuse it as an
  // ordinary open for writing would.
  if (exists && known == nullptr &&
      calls.faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return failure(StepResult::Failed);
  }
  if (checkOnly) {
    if (exists || calls.faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) == 0) {
      return {StepResult::Done};
    }
    return failure(StepResult::Failed);
  }

  // Private until it has the old header's rights: no one else may open it
  // meanwhile and keep a descriptor that writes into the new header.
  bool inTheWay = false;
  const int error =
      temporary_.create(directory, NumraFile::Temporary, name, exists ? 0600 : 0666, inTheWay);
  if (inTheWay) return {StepResult::InTheWay, error};
  if (error != 0) {
    // The directory refuses the temporary file, although the header itself
    // may be writable.
    if (exists && notPermitted(error)) return useInPlace(lockedHeader);
    return {StepResult::Failed, error};
  }

  if (exists) {
    const int fd = temporary_.fd();
    const bool ownerKept = keepOwner(temporary_, status);
    // After a POSIX.1e ACL, whose mask the group bits set; before an NFSv4
    // one, which the mode would cut down to what the mode says.
    const bool modeFirst = aclCarriesMode(fd);
    const auto keepMode = [&] {
      return calls.fchmod(fd, status.st_mode & 07777) == 0 || notSupported(errno);
    };
    const bool modeSetFirst = !modeFirst || keepMode();
    const bool attributesKept = oldHeader < 0 || copyAttributes(oldHeader, fd);
    const bool modeKept = modeFirst ? modeSetFirst : keepMode();
    if (!ownerKept || !attributesKept || !modeKept) {
      // Only the old file itself is sure to grant no one more than before.
      discard();
      return useInPlace(lockedHeader);
    }
  }
  ready_ = true;
  return {StepResult::Done};
}

Outcome<StepResult> ReplacementFile::useInPlace(int lockedHeader) {
  inPlace_ = true;
  if (lockedHeader >= 0) {
    inPlaceFd_ = lockedHeader;
  } else {
    // Read as well: what the new text overwrites is read back first.
    const int fd = systemCalls().openat(directory_, name_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      inPlace_ = false;
      return failure(StepResult::Failed);
    }
    file_.reset(fd);
    inPlaceFd_ = fd;
  }
  ready_ = true;
  return {StepResult::Done};
}

Outcome<CommitResult> ReplacementFile::writeInPlace(std::uint64_t kept, const std::string& tail) {
  InPlaceFile file(inPlaceFd_);
  const Outcome<CommitResult> outcome = rewriteInPlace(file, kept, tail);
  // Whatever happened, the file is closed and nothing more is ready.
  const int closed = finishInPlace();
  if (outcome.result == CommitResult::Written && closed != 0) {
    return {CommitResult::WrittenNotDurable, closed};
  }
  return outcome;
}

int ReplacementFile::finishInPlace() {
  int error = 0;
  if (file_.valid() && systemCalls().close(file_.release()) != 0) error = errno;
  inPlaceFd_ = -1;
  ready_ = false;
  return error;
}

Outcome<CommitResult> ReplacementFile::commit(int oldHeader, std::uint64_t kept,
                                              const std::string& tail) {
  if (!ready_) return {CommitResult::NotWritten, EBADF};
  return inPlace_ ? writeInPlace(kept, tail) : replace(oldHeader, kept, tail);
}

Outcome<CommitResult> ReplacementFile::replace(int oldHeader, std::uint64_t kept,
                                               const std::string& tail) {
  const SystemCalls& calls = systemCalls();
  Outcome<CommitResult> outcome{CommitResult::NotWritten,
                                temporary_.writeFrom(oldHeader, kept, tail, Durability::Durable)};
  if (outcome.error != 0) {
    discard();
    return outcome;
  }
  {
    // Only the rename waits for a signal: one that comes while it is held
    // ends the run once the change is made and armed to say so.
    CriticalSection hold;
    outcome.error = temporary_.moveOver(name_);
    if (outcome.error == 0) hold.changed();
  }
  if (outcome.error != 0) {
    discard();
    // A bind-mounted header, or another user's in a sticky directory.
    if (outcome.error == EBUSY || outcome.error == EXDEV || outcome.error == EPERM) {
      const Outcome<StepResult> inPlace = useInPlace(lockedHeader_);
      if (inPlace.result == StepResult::Done) return writeInPlace(kept, tail);
      return {CommitResult::NotWritten, inPlace.error};
    }
    return outcome;
  }
  ready_ = false;
  if (calls.fsync(directory_) == 0) return {CommitResult::Written};
  outcome = failure(CommitResult::WrittenNotDurable);
  // A directory that may not be read cannot be flushed by itself; flushing
  // its whole file system makes the rename durable all the same.
  if (outcome.error == EBADF && !directoryReadable_) {
    UniqueFd header(calls.openat(directory_, name_.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (header.valid() && calls.syncfs(header.get()) == 0) return {CommitResult::Written};
  }
  return outcome;
}

}  // namespace numra
