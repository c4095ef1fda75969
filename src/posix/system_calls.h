// The system calls through which a header is locked, written and
// installed, gathered in one table so that tests can make any of them fail.
#ifndef NUMRA_POSIX_SYSTEM_CALLS_H_
#define NUMRA_POSIX_SYSTEM_CALLS_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <dirent.h>
#include <sys/syscall.h>
#endif

#include <cstdint>
#include <string>

// With 32-bit ones, stat, fstatat and readdir fail with EOVERFLOW on a file
// whose inode number, size or time does not fit, and every run on it fails.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8 && sizeof(time_t) == 8,
              "off_t, ino_t and time_t must be 64-bit: build with -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64");

#if defined(_POSIX_TIMERS) && _POSIX_TIMERS > 0
#define NUMRA_HAVE_TIMERS 1
#endif

namespace numra {

#ifdef NUMRA_HAVE_TIMERS
// The kernel's timers themselves on Linux, where the C library's wrappers
// would bring its thread machinery into a static binary; syscall() is
// declared where the library's own extensions are, which DT_REG shows.
#if defined(__linux__) && defined(SYS_timer_create) && defined(DT_REG)
#define NUMRA_KERNEL_TIMERS 1
using TimerId = int;
#else
using TimerId = timer_t;
#endif
#endif

/// The calls that can fail in a way the run must report.
struct SystemCalls {
  int (*openat)(int directory, const char* name, int flags, mode_t mode);
  /// Reads a symbolic link that numra follows itself.
  ssize_t (*readlink)(const char* path, char* target, size_t size);
  ssize_t (*read)(int fd, void* data, size_t size);
  ssize_t (*write)(int fd, const void* data, size_t size);
  /// Makes a file's data durable (the strongest flush the system has).
  int (*fsync)(int fd);
  /// Closes a file that was written.
  int (*close)(int fd);
  /// Closes the header's directory.
  int (*closeDirectory)(int fd);
  int (*renameat)(int fromDirectory, const char* from, int toDirectory, const char* to);
  /// Removes the lock file, or a file that a killed run left behind.
  int (*unlinkat)(int directory, const char* name, int flags);
  int (*fchmod)(int fd, mode_t mode);
  int (*ftruncate)(int fd, off_t length);
  int (*flock)(int fd, int operation);
  int (*fstat)(int fd, struct stat* status);
  /// Also stat and lstat, with AT_FDCWD.
  int (*fstatat)(int directory, const char* name, struct stat* status, int flags);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*linkat)(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*faccessat)(int directory, const char* name, int mode, int flags);
  /// Flushes the whole file system that holds `fd`, where the system can;
  /// -1 with ENOSYS where not.
  int (*syncfs)(int fd);
  /// A non-blocking record lock on the whole file, F_RDLCK or F_WRLCK, held
  /// by the open file description where the system allows it.
  int (*recordLock)(int fd, short type);
  /// The same lock, waited for until it is granted.
  int (*recordLockWait)(int fd, int type);
  /// renameat with kRenameNoReplace or kRenameExchange, where the system
  /// has them; -1 with ENOSYS (or EINVAL, from a file system) where not.
  int (*renameatFlags)(int fromDirectory, const char* from, int toDirectory, const char* to,
                       unsigned flags);
  /// Closes a descriptor whose close has nothing to report: one only read,
  /// or one given up on.
  int (*closeUnchecked)(int fd);
  /// F_GETFD: -1 with EBADF where `fd` is not open.
  int (*descriptorFlags)(int fd);
  /// The names of `fd`'s extended attributes (on Linux its POSIX ACL among
  /// them), NUL-separated; with `size` 0, the size they need.
  ssize_t (*flistxattr)(int fd, char* names, size_t size);
  /// One attribute's value; with `size` 0, the size it needs.
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  /// Creates or replaces one attribute.
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size);
  int (*fremovexattr)(int fd, const char* name);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* previous);
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* previous);
  /// The calling thread's mask; 0 or the error number, as pthread_sigmask.
  int (*pthreadSigmask)(int how, const sigset_t* set, sigset_t* previous);
  int (*sigpending)(sigset_t* set);
#ifdef NUMRA_HAVE_TIMERS
  /// A CLOCK_MONOTONIC timer that signals as `event` says.
  int (*timerCreate)(struct sigevent* event, TimerId* timer);
  /// Arms `timer` relative to now.
  int (*timerSettime)(TimerId timer, const struct itimerspec* when);
  int (*timerDelete)(TimerId timer);
#endif
};

/// Fails with EEXIST where `to` exists, instead of replacing it.
constexpr unsigned kRenameNoReplace = 1;
/// Swaps `from` and `to`, both of which must exist, in one step.
constexpr unsigned kRenameExchange = 2;

/// The table in use: the real calls unless a test replaced them.
const SystemCalls& systemCalls();

/// Replaces the table until called again; nullptr restores the real calls.
void setSystemCallsForTesting(const SystemCalls* calls);

/// The real calls.
const SystemCalls& realSystemCalls();

/// Writes all `size` bytes of `data` to `fd` through the table; false with
/// errno kept when it could not. `written`, when given, counts the bytes
/// that made it.
bool writeAll(int fd, const char* data, size_t size, size_t* written = nullptr);

/// writeAll() for all of `text`.
inline bool writeAll(int fd, const std::string& text, size_t* written = nullptr) {
  return writeAll(fd, text.data(), text.size(), written);
}

/// Reads at most `size` bytes of the file open as `fd` from `offset`: 0, or
/// the system's error code; `got` says how many, fewer only at the end.
int readFileAt(int fd, std::uint64_t offset, char* data, size_t size, size_t& got);

}  // namespace numra

#endif  // NUMRA_POSIX_SYSTEM_CALLS_H_
