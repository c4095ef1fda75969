#include "header_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "system_calls.h"

namespace numra {

namespace {

// The temporary file that a fatal signal must remove. Written only while
// no such signal can see it half-written: the flag is set after the path.
char pendingPath[PATH_MAX + 1];
volatile sig_atomic_t hasPendingPath = 0;

void removePendingAndDie(int signal) {
  if (hasPendingPath) unlink(pendingPath);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void setPendingPath(const std::string& path) {
  hasPendingPath = 0;
  if (path.size() > PATH_MAX) return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  hasPendingPath = 1;
}

void clearPendingPath() { hasPendingPath = 0; }

void ignoreAlarm(int) {}

int openDirectory(const std::string& directory) {
  return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string resolveHeaderTarget(const std::string& path) {
  std::string current = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    std::vector<char> link(static_cast<size_t>(status.st_size) + 2);
    const ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<size_t>(length) >= link.size()) break;
    const std::string next(link.data(), static_cast<size_t>(length));
    if (next.empty()) break;
    if (next[0] == '/' || current.find('/') == std::string::npos) {
      current = next;
    } else {
      current = directoryOf(current) + "/" + next;
    }
  }
  return current;
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  for (;;) {
    const ssize_t got = read(fd_, &one_, 1);
    if (got == 1) {
      setg(&one_, &one_, &one_ + 1);
      return traits_type::to_int_type(one_);
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed_ = true;
    return traits_type::eof();
  }
}

std::streamsize FdInputBuffer::xsgetn(char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size && gptr() != nullptr && gptr() < egptr()) {
    data[done++] = *gptr();
    gbump(1);
  }
  while (done < size) {
    const ssize_t got = read(fd_, data + done, static_cast<size_t>(size - done));
    if (got > 0) {
      done += got;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (got < 0) failed_ = true;
      break;
    }
  }
  return done;
}

DirectoryLock::~DirectoryLock() { release(); }

void DirectoryLock::release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

DirectoryLock::Result DirectoryLock::acquire(const std::string& target,
                                             std::chrono::milliseconds timeout) {
  fd_ = openDirectory(directoryOf(target));
  if (fd_ < 0) return Result::NoDirectory;
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return Result::Locked;
  if (errno != EWOULDBLOCK) return Result::Failed;

  // Wait in the kernel's queue, and let an alarm interrupt the wait.
  struct sigaction alarm {}, previous {};
  alarm.sa_handler = ignoreAlarm;
  sigemptyset(&alarm.sa_mask);
  sigaction(SIGALRM, &alarm, &previous);
  struct itimerval timer {};
  timer.it_value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
  setitimer(ITIMER_REAL, &timer, nullptr);
  const int locked = flock(fd_, LOCK_EX);
  const int error = errno;
  struct itimerval off {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  if (locked == 0) return Result::Locked;
  return error == EINTR ? Result::TimedOut : Result::Failed;
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  if (fd_ >= 0) systemCalls().close(fd_);
  fd_ = -1;
  if (!temporary_.empty() && !renamed_) unlink(temporary_.c_str());
  if (!temporary_.empty()) clearPendingPath();
  temporary_.clear();
  if (directoryFd_ >= 0) close(directoryFd_);
  directoryFd_ = -1;
}

bool ReplacementFile::create(const std::string& target) {
  discard();
  const std::string base = baseNameOf(target);
  if (base.empty() || base == "." || base == "..") {
    errno = EISDIR;
    return false;
  }
  struct stat status;
  const bool exists = stat(target.c_str(), &status) == 0;
  // A rename would replace a read-only header too; refuse it as an
  // ordinary open for writing would.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;

  const std::string directory = directoryOf(target);
  directoryFd_ = openDirectory(directory);
  if (directoryFd_ < 0) return false;

  // Short enough for any file system's name limit, unique per process.
  const std::string stem = directory + "/." + base.substr(0, 200) + "." +
                           std::to_string(getpid()) + ".";
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temporary_ = stem + std::to_string(attempt) + ".tmp";
    setPendingPath(temporary_);
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      clearPendingPath();
      temporary_.clear();
      if (errno != EEXIST) break;
    }
  }
  if (fd_ < 0) {
    discard();
    return false;
  }
  target_ = target;
  renamed_ = false;
  if (exists) {
    // Ownership can only be kept where the process may give it away.
    if (fchown(fd_, status.st_uid, status.st_gid) != 0) {
      (void)fchown(fd_, static_cast<uid_t>(-1), status.st_gid);
    }
    if (fchmod(fd_, status.st_mode & 07777) != 0) {
      discard();
      return false;
    }
  }
  return true;
}

bool ReplacementFile::write(const std::string& contents) {
  if (fd_ < 0) return false;
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    const ssize_t done = systemCalls().write(fd_, data, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    left -= static_cast<size_t>(done);
  }
  return true;
}

bool ReplacementFile::commit() {
  if (fd_ < 0) return false;
  const SystemCalls& calls = systemCalls();
  const bool synced = calls.fsync(fd_) == 0;
  const bool closed = calls.close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed) return false;
  if (calls.rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  renamed_ = true;
  clearPendingPath();
  return calls.fsync(directoryFd_) == 0;
}

void closeInBackground(int fd) {
  const pid_t child = fork();
  if (child == 0) {
    // Nothing else stays open, so no pipe, terminal or lock waits for it.
    if (close_range(0, ~0u, 0) != 0) close(fd);
    _exit(0);
  }
  close(fd);
}

void installSignalCleanup() {
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    sigaction(signal, &action, &previous);
    // A signal the caller chose to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN) sigaction(signal, &previous, nullptr);
  }
}

}  // namespace numra
