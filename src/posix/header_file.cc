// The header on disk, on POSIX systems.
#include "header_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "posix/directory_lock.h"
#include "posix/replacement_file.h"
#include "posix/signal_cleanup.h"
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

  std::ptrdiff_t read(char* data, size_t size) override {
    if (error_ != 0) return -1;
    for (;;) {
      const ssize_t got = systemCalls().read(fd_, data, size);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      error_ = errno;
      return -1;
    }
  }

 private:
  int fd_ = -1;
};

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A last path component that can only name a directory ("dir/", ".", "..").
bool namesDirectory(const std::string& name) { return name.empty() || name == "." || name == ".."; }

// Whether the kernel would follow the link `status` in `directory`: in a
// sticky directory that anyone may write, only a link of the caller's own
// or of the directory's owner, since anyone else could have planted it.
bool mayFollow(const struct stat& status, const std::string& directory) {
#ifdef S_ISVTX
  const mode_t sticky = S_ISVTX;
#else
  const mode_t sticky = 01000;  // an XSI name, but the same bit everywhere
#endif
  struct stat parent;
  if (systemCalls().fstatat(AT_FDCWD, directory.c_str(), &parent, 0) != 0) {
    return true;  // opening it will say why
  }
  const bool shared = (parent.st_mode & sticky) != 0 && (parent.st_mode & S_IWOTH) != 0;
  return !shared || status.st_uid == geteuid() || status.st_uid == parent.st_uid;
}

// `path` with every symlink in its last component followed, so that
// replacing the result keeps the links; the result may not exist yet.
// `error` gets why a link may not be followed, and is 0 otherwise.
std::string resolveLinks(const std::string& path, int& error) {
  const SystemCalls& calls = systemCalls();
  error = 0;
  std::string current = path;
  // The kernel's own limit on links followed in one lookup.
  const int kMaxLinks = 40;
  for (int hops = 0;; ++hops) {
    struct stat status;
    if (calls.fstatat(AT_FDCWD, current.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(status.st_mode)) {
      break;
    }
    if (hops == kMaxLinks) {
      error = ELOOP;
      break;
    }
    if (!mayFollow(status, directoryOf(current))) {
      error = EACCES;
      break;
    }
    std::vector<char> link(static_cast<size_t>(status.st_size) + 2);
    const ssize_t length = calls.readlink(current.c_str(), link.data(), link.size());
    if (length < 0) {
      error = errno;
      break;
    }
    // Changed while being read: it is not the link that was checked.
    if (length == 0 || static_cast<size_t>(length) >= link.size()) {
      error = EAGAIN;
      break;
    }
    const std::string next(link.data(), static_cast<size_t>(length));
    if (next[0] == '/' || current.find('/') == std::string::npos) {
      current = next;
    } else {
      current = directoryOf(current) + "/" + next;
    }
  }
  // Links in the directory parts count against the same limit when the
  // kernel follows the whole path at once.
  struct stat status;
  if (error == 0 && current != path && calls.fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0 &&
      errno == ELOOP) {
    error = ELOOP;
  }
  return current;
}

}  // namespace

struct HeaderFile::State {
  std::string target;
  std::string directory;
  std::string name;
  DirectoryLock lock;
  UniqueFd reading;
  int readFd = -1;
  FdSource source;
  ReplacementFile replacement;
  // Why the path's links may not be followed; nothing is then locked,
  // opened or created.
  int linkError = 0;
};

HeaderFile::HeaderFile(const std::string& path) : state_(new State) {
  state_->target = resolveLinks(path, state_->linkError);
  state_->directory = directoryOf(state_->target);
  state_->name = baseNameOf(state_->target);
}

HeaderFile::~HeaderFile() {
  state_->replacement.discard();
  close();
}

Outcome<StepResult> HeaderFile::lock(LockMode mode, std::chrono::milliseconds timeout) {
  State& s = *state_;
  // Nothing to lock: opening says why.
  if (s.linkError != 0 || namesDirectory(s.name)) return {StepResult::Missing};
  const Outcome<StepResult> opened = s.lock.open(s.directory);
  if (opened.result != StepResult::Done) return opened;
  return s.lock.acquire(s.name, mode, timeout);
}

int HeaderFile::unlock() {
  if (state_->readFd == state_->lock.lockedHeader()) state_->readFd = -1;
  return state_->lock.release();
}

Outcome<StepResult> HeaderFile::open() {
  State& s = *state_;
  close();
  if (s.linkError != 0) return {StepResult::Failed, s.linkError};
  if (namesDirectory(s.name)) return {StepResult::NotRegular, EISDIR};
  const Outcome<StepResult> opened = s.lock.open(s.directory);
  if (opened.result != StepResult::Done) return opened;
  // Made empty only to be locked: the header is not there yet.
  if (s.lock.createdHeader()) return {StepResult::Missing, ENOENT};
  const SystemCalls& calls = systemCalls();
  int fd = s.lock.lockedHeader();
  if (fd >= 0) {
    if (calls.lseek(fd, 0, SEEK_SET) != 0) return failure(StepResult::Failed);
  } else {
    // Non-blocking, so that a FIFO or a device is refused, not waited on.
    s.reading.reset(calls.openat(s.lock.directory(), s.name.c_str(),
                                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!s.reading.valid()) return failure(errno == ENOENT ? StepResult::Missing : StepResult::Failed);
    fd = s.reading.get();
  }
  struct stat status;
  if (calls.fstat(fd, &status) != 0) return failure(StepResult::Failed);
  if (!S_ISREG(status.st_mode)) {
    s.reading.reset();
    return {StepResult::NotRegular};
  }
  s.readFd = fd;
  s.source.reset(fd);
  return {StepResult::Done};
}

ByteSource& HeaderFile::contents() { return state_->source; }

void HeaderFile::close() {
  state_->reading.reset();
  state_->readFd = -1;
}

Outcome<StepResult> HeaderFile::prepare(bool checkOnly) {
  State& s = *state_;
  if (s.linkError != 0 || namesDirectory(s.name)) {
    return {StepResult::Failed, s.linkError != 0 ? s.linkError : EISDIR};
  }
  const Outcome<StepResult> opened = s.lock.open(s.directory);
  if (opened.result != StepResult::Done) return {StepResult::Failed, opened.error};
  if (!checkOnly && !s.lock.held()) {
    // Say why nothing may be written here; if nothing else, that no lock
    // was taken (locking found no directory, or the header is read-only).
    const Outcome<StepResult> check = s.replacement.create(
        s.lock.directory(), s.lock.directoryReadable(), s.name, -1, -1, true);
    return {StepResult::Failed, check.result == StepResult::Done ? ENOLCK : check.error};
  }
  return s.replacement.create(s.lock.directory(), s.lock.directoryReadable(), s.name, s.readFd,
                              s.lock.lockedHeader(), checkOnly);
}

void HeaderFile::discard() { state_->replacement.discard(); }

Outcome<CommitResult> HeaderFile::commit(const std::string& text) {
  State& s = *state_;
  s.lock.disarmPlaceholder();
  const Outcome<CommitResult> outcome = s.replacement.commit(text);
  if (outcome.result != CommitResult::NotWritten) s.lock.placeholderWritten();
  return outcome;
}

std::string HeaderFile::lockFilePath() const {
  const std::string& name = state_->lock.lockFile();
  if (name.empty()) return name;
  return state_->directory == "." ? name : state_->directory + "/" + name;
}

}  // namespace numra
