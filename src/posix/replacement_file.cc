#include "posix/replacement_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "posix/attributes.h"
#include "posix/critical_section.h"
#include "in_place.h"
#include "numra_files.h"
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

// The header's own file, rewritten in place through descriptor `fd`,
// open for reading and writing, which it does not own; the signals that
// would end the process wait while its bytes change.
class InPlaceFile : public RewritableFile {
 public:
  explicit InPlaceFile(int fd) : fd_(fd) {}

  int size(std::uint64_t& bytes) override {
    struct stat status;
    if (systemCalls().fstat(fd_, &status) != 0) return errno;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return 0;
  }

  int readAt(std::uint64_t offset, char* data, size_t size, size_t& got) override {
    return readFileAt(fd_, offset, data, size, got);
  }

  int writeAt(std::uint64_t offset, const std::string& bytes, size_t& done) override {
    done = 0;
    if (systemCalls().lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
    return writeAll(fd_, bytes, &done) ? 0 : errno;
  }

  int truncate(std::uint64_t bytes) override {
    return systemCalls().ftruncate(fd_, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
  }

  int flush() override { return systemCalls().fsync(fd_) == 0 ? 0 : errno; }

  int beginChange() override {
    hold_.emplace();
    return 0;
  }

  void endChange(CommitResult now) override {
    if (!hold_) return;
    if (now == CommitResult::Written) hold_->changed();
    if (now == CommitResult::Damaged) hold_->replaced();
    hold_.reset();
  }

 private:
  int fd_;
  // The signals' hold while the header's bytes change.
  std::optional<CriticalSection> hold_;
};

}  // namespace

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  file_.reset();
  temporary_.discard();
  inPlaceFd_ = -1;
}

Outcome<StepResult> ReplacementFile::lookAt(const LockedHeader& at, const std::string& name,
                                            struct stat& status) {
  const SystemCalls& calls = systemCalls();
  // A header that the lock opened for writing is a regular file this run
  // may write, as its name still says.
  if (at.writable != nullptr) {
    status = *at.writable;
    return {StepResult::Done};
  }
  if (calls.fstatat(at.directory, name.c_str(), &status, 0) != 0) {
    return failure(errno == ENOENT ? StepResult::Missing : StepResult::Failed);
  }
  if (!S_ISREG(status.st_mode)) return {StepResult::NotRegular};
  // A rename would replace a header the user may not write; refuse it as an
  // ordinary open for writing would.
  if (calls.faccessat(at.directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return failure(StepResult::Failed);
  }
  return {StepResult::Done};
}

Outcome<StepResult> ReplacementFile::check(const LockedHeader& at, const std::string& name) {
  struct stat status;
  const Outcome<StepResult> found = lookAt(at, name, status);
  if (found.result != StepResult::Missing) return found;
  if (systemCalls().faccessat(at.directory, ".", W_OK | X_OK, AT_EACCESS) == 0) {
    return {StepResult::Done};
  }
  return failure(StepResult::Failed);
}

StepFound ReplacementFile::create(const LockedHeader& at, const std::string& name,
                                  int oldHeader) {
  discard();
  at_ = at;
  name_ = name;
  struct stat status {};
  const Outcome<StepResult> found = lookAt(at, name, status);
  if (found.result != StepResult::Done && found.result != StepResult::Missing) {
    return {found, {}, {}};
  }
  const bool exists = found.result == StepResult::Done;
  // Private until it has the old header's rights: no one else may open it
  // meanwhile and keep a descriptor that writes into the new header.
  bool inTheWay = false;
  const int error = temporary_.create(at.directory, name, exists ? 0600 : 0666, inTheWay);
  if (inTheWay) {
    return {{StepResult::InTheWay, error}, {}, numraFileName(NumraFile::Temporary, name)};
  }
  if (error != 0) {
    // The directory refuses the temporary file, although the header itself
    // may be writable.
    if (exists && notPermitted(error)) return {useInPlace(), {}, {}};
    return {{StepResult::Failed, error}, {}, {}};
  }
  if (exists) {
    const SystemCalls& calls = systemCalls();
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
      return {useInPlace(), {}, {}};
    }
  }
  return {{StepResult::Done}, {}, {}};
}

Outcome<StepResult> ReplacementFile::useInPlace() {
  if (at_.fd >= 0) {
    inPlaceFd_ = at_.fd;
  } else {
    // Read as well: what the new text overwrites is read back first.
    file_.reset(systemCalls().openat(at_.directory, name_.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (!file_.valid()) return failure(StepResult::Failed);
    inPlaceFd_ = file_.get();
  }
  return {StepResult::Done};
}
Outcome<CommitResult> ReplacementFile::writeInPlace(std::uint64_t kept, const std::string& tail) {
  InPlaceFile file(inPlaceFd_);
  const Outcome<CommitResult> outcome = rewriteInPlace(file, kept, tail);
  // Whatever happened, the file is closed and nothing more is ready.
  int closed = 0;
  if (file_.valid() && systemCalls().close(file_.release()) != 0) closed = errno;
  inPlaceFd_ = -1;
  if (outcome.result == CommitResult::Written && closed != 0) {
    return {CommitResult::WrittenNotDurable, closed};
  }
  return outcome;
}

Outcome<CommitResult> ReplacementFile::commit(int oldHeader, std::uint64_t kept,
                                              const std::string& tail) {
  if (!ready()) return {CommitResult::NotWritten, EBADF};
  return inPlaceFd_ >= 0 ? writeInPlace(kept, tail) : replace(oldHeader, kept, tail);
}

Outcome<CommitResult> ReplacementFile::replace(int oldHeader, std::uint64_t kept,
                                               const std::string& tail) {
  const SystemCalls& calls = systemCalls();
  Outcome<CommitResult> outcome{CommitResult::NotWritten,
                                temporary_.writeFrom(oldHeader, kept, tail)};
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
      const Outcome<StepResult> inPlace = useInPlace();
      if (inPlace.result == StepResult::Done) return writeInPlace(kept, tail);
      return {CommitResult::NotWritten, inPlace.error};
    }
    return outcome;
  }
  if (calls.fsync(at_.directory) == 0) return {CommitResult::Written};
  outcome = failure(CommitResult::WrittenNotDurable);
  // A directory that may not be read cannot be flushed by itself; flushing
  // its whole file system makes the rename durable all the same.
  if (outcome.error == EBADF && !at_.directoryReadable) {
    UniqueFd header(calls.openat(at_.directory, name_.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (header.valid() && calls.syncfs(header.get()) == 0) return {CommitResult::Written};
  }
  return outcome;
}

}  // namespace numra
