// The header on disk, on POSIX systems.
#include "header_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/copy_file.h"
#include "posix/errors.h"
#include "process.h"
#include "posix/lock.h"
#include "posix/paths.h"
#include "posix/replacement_file.h"
#include "posix/system_calls.h"
#include "posix/unique_fd.h"

namespace numra {

namespace {

// The header's bytes, read straight from a descriptor that it does not own.
class FdSource : public ByteSource {
 public:
  void reset(int fd) {
    fd_ = fd;
    error_ = 0;
  }

  // The descriptor read from, -1 for none.
  int fd() const { return fd_; }

  std::ptrdiff_t read(char* data, size_t size) override {
    if (error_ != 0) return -1;
    return readDescriptor(fd_, data, size, error_);
  }

 private:
  int fd_ = -1;
};

// The header as one run holds it: the lock, the descriptor it is read
// through, and the replacement readied for it.
class PosixHeaderFile : public HeaderFile {
 public:
  explicit PosixHeaderFile(const std::string& path) {
    const std::string target = resolveLinks(path, linkError_);
    directory_ = directoryOf(target);
    name_ = baseNameOf(target);
    // "v.h/" names the directory v.h, which a file there is not.
    struct stat status;
    if (linkError_ == 0 && name_.empty()) {
      const bool found = systemCalls().fstatat(AT_FDCWD, directory_.c_str(), &status, 0) == 0;
      if (found ? !S_ISDIR(status.st_mode) : errno == ENOTDIR) linkError_ = ENOTDIR;
    }
  }

  ~PosixHeaderFile() override { PosixHeaderFile::close(); }

  ByteSource& contents() override { return source_; }
  int readAt(std::uint64_t offset, char* data, size_t size, size_t& got) override {
    if (source_.fd() < 0) return EBADF;
    return readFileAt(source_.fd(), offset, data, size, got);
  }
  Outcome<CommitResult> replace(std::uint64_t kept, const std::string& tail) override;
  CopyOutcome prepareCopy(const std::string& path, const std::string& text,
                          bool checkOnly) override {
    return copy_.prepare(path, text, checkOnly, timeout_);
  }
  CopyOutcome writeCopy(const std::string& path, const std::string& text) override {
    return copy_.write(path, text);
  }
  int close() override;

 protected:
  StepFound lock(LockMode mode, std::chrono::milliseconds timeout) override;
  Outcome<StepResult> openForReading() override;
  StepFound prepare(bool checkOnly) override;

 private:
  // What a step found, its files named by their paths beside the header.
  StepFound besideHeader(StepFound step) const {
    if (!step.lockFile.empty()) step.lockFile = besideHeader(step.lockFile);
    if (!step.inTheWay.empty()) step.inTheWay = besideHeader(step.inTheWay);
    return step;
  }

  // The path of `name` in the header's directory.
  std::string besideHeader(const std::string& name) const {
    return directory_ == "." ? name : directory_ + "/" + name;
  }

  void closeReading() {
    reading_.reset();
    source_.reset(-1);
  }

  std::string directory_;
  std::string name_;
  DirectoryLock lock_;
  UniqueFd reading_;
  FdSource source_;
  ReplacementFile replacement_;
  CopyWriter copy_;
  std::chrono::milliseconds timeout_{0};
  // Why the path's links may not be followed; nothing is then locked,
  // opened or created.
  int linkError_ = 0;
  // The directory's outcome, once it was opened.
  Outcome<StepResult> directoryOpened_{StepResult::Failed, EBADF};
};

StepFound PosixHeaderFile::lock(LockMode mode, std::chrono::milliseconds timeout) {
  // A path with nothing to lock is reported by opening it.
  if (linkError_ != 0 || namesDirectory(name_)) return {{StepResult::Missing}, {}, {}};
  timeout_ = timeout;
  directoryOpened_ = lock_.open(directory_);
  if (directoryOpened_.result != StepResult::Done) return {directoryOpened_, {}, {}};
  return besideHeader(lock_.acquire(name_, mode, timeout));
}

Outcome<StepResult> PosixHeaderFile::openForReading() {
  if (linkError_ != 0) return {StepResult::Failed, linkError_};
  if (namesDirectory(name_)) return {StepResult::NotRegular, EISDIR};
  if (directoryOpened_.result != StepResult::Done) return directoryOpened_;
  // Made empty only to be locked: the header is not there yet.
  if (lock_.placeholder().made()) return {StepResult::Missing, ENOENT};
  const SystemCalls& calls = systemCalls();
  int fd = lock_.locked().fd;
  // The lock's own descriptor was just opened on a regular file, and
  // nothing has read from it.
  if (fd < 0) {
    // Non-blocking, so that a FIFO or a device is refused, not waited on.
    reading_.reset(calls.openat(lock_.locked().directory, name_.c_str(),
                                O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!reading_.valid()) return failure(errno == ENOENT ? StepResult::Missing : StepResult::Failed);
    fd = reading_.get();
    struct stat status;
    if (calls.fstat(fd, &status) != 0) return failure(StepResult::Failed);
    if (!S_ISREG(status.st_mode)) {
      reading_.reset();
      return {StepResult::NotRegular};
    }
  }
  source_.reset(fd);
  return {StepResult::Done};
}

StepFound PosixHeaderFile::prepare(bool checkOnly) {
  if (linkError_ != 0 || namesDirectory(name_)) {
    return {{StepResult::Failed, linkError_ != 0 ? linkError_ : EISDIR}, {}, {}};
  }
  if (directoryOpened_.result != StepResult::Done) {
    return {{StepResult::Failed, directoryOpened_.error}, {}, {}};
  }
  if (checkOnly) return {ReplacementFile::check(lock_.locked(), name_), {}, {}};
  if (!lock_.held()) {
    // Say why nothing may be written here; if nothing else, that no lock
    // was taken (the header is read-only).
    const Outcome<StepResult> check = ReplacementFile::check(lock_.locked(), name_);
    return {{StepResult::Failed, check.result == StepResult::Done ? ENOLCK : check.error}, {}, {}};
  }
  return besideHeader(replacement_.create(lock_.locked(), name_, source_.fd()));
}

Outcome<CommitResult> PosixHeaderFile::replace(std::uint64_t kept, const std::string& tail) {
  if (kept > 0 && source_.fd() < 0) return {CommitResult::NotWritten, EBADF};
  // The commit holds signals only while the header changes, and stops the
  // placeholder's removal in the same hold.
  const Outcome<CommitResult> outcome = lock_.placeholder().replaceWith(
      [&] { return replacement_.commit(source_.fd(), kept, tail); });
  closeReading();
  return outcome;
}

int PosixHeaderFile::close() {
  replacement_.discard();
  copy_.discard();
  closeReading();
  return lock_.release();
}

}  // namespace

std::unique_ptr<HeaderFile> makeHeaderFile(const std::string& path) {
  return std::unique_ptr<HeaderFile>(new PosixHeaderFile(path));
}

}  // namespace numra
