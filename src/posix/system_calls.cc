/*
 * Supplies the real system calls behind a table of function pointers, and the read and write loops
 * built on it. Calls that differ between systems go through small adapters chosen at compile time,
 * so that each table entry has one signature and fails with -1 and errno, or with an error number
 * for the thread mask. systemCalls() hands out whichever table `current` points to, and writeAll()
 * and readFileAt() go through that pointer too, so a table set by a test reaches them as well. The
 * adapters themselves call the system directly.
 */
#include "posix/system_calls.h"
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif

namespace numra {

namespace {

int realOpenat(int directory, const char* name, int flags, mode_t mode) {
  return ::openat(directory, name, flags, mode);
}

int realFsync(int fd) {
#ifdef F_FULLFSYNC
  // A plain fsync on macOS stops at the drive's cache.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  // Also the way out on macOS where the file system refuses F_FULLFSYNC; errno is then the one
  // from this call.
  return ::fsync(fd);
}

int setRecordLock(int fd, int type, bool wait) {
  // Zeroed, the start and length cover the whole file: a length of 0 reaches to the end however
  // far the file grows. Locks of the F_OFD kind also require l_pid to be 0.
  struct flock lock {};
  lock.l_type = static_cast<short>(type);
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  // Held by this descriptor alone, so no other close in the process drops it.
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
#else
  // These locks belong to the process: closing any descriptor of the same file drops them, even
  // one opened only to read it.
  return ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock);
#endif
}

int realRecordLock(int fd, short type) { return setRecordLock(fd, type, false); }

// A signal handler can interrupt the wait; the result is then -1 with EINTR, which is not retried
// here.
int realRecordLockWait(int fd, int type) { return setRecordLock(fd, type, true); }

int realSyncfs(int fd) {
#ifdef NUMRA_HAVE_SYNCFS
  return ::syncfs(fd);
#else
  // The rename is then reported as not durable.
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

int realRenameatFlags(int fromDirectory, const char* from, int toDirectory, const char* to,
                      unsigned flags) {
#if defined(__linux__) && defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
  // The flags go to renameat2 untranslated, so the build stops if the header's numbers differ from
  // the system's.
  static_assert(RENAME_NOREPLACE == kRenameNoReplace && RENAME_EXCHANGE == kRenameExchange,
                "the flags are Linux's own");
  return ::renameat2(fromDirectory, from, toDirectory, to, flags);
#else
  (void)fromDirectory, (void)from, (void)toDirectory, (void)to, (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}

int realDescriptorFlags(int fd) { return ::fcntl(fd, F_GETFD); }

#if defined(__linux__)
// Linux's calls as the table takes them, but the setter's flags.
constexpr auto realFlistxattr = ::flistxattr;
constexpr auto realFgetxattr = ::fgetxattr;
int realFsetxattr(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0);
}
constexpr auto realFremovexattr = ::fremovexattr;
#elif defined(__APPLE__)
ssize_t realFlistxattr(int fd, char* names, size_t size) {
  return ::flistxattr(fd, names, size, 0);
}
ssize_t realFgetxattr(int fd, const char* name, void* value, size_t size) {
  // The two zeros are the position, which matters only for resource forks, and the options.
  return ::fgetxattr(fd, name, value, size, 0, 0);
}
int realFsetxattr(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}
int realFremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name, 0); }
#else
// Elsewhere the attributes are reached by calls of the system's own.
ssize_t realFlistxattr(int, char*, size_t) { return errno = ENOTSUP, -1; }
ssize_t realFgetxattr(int, const char*, void*, size_t) { return errno = ENOTSUP, -1; }
int realFsetxattr(int, const char*, const void*, size_t) { return errno = ENOTSUP, -1; }
int realFremovexattr(int, const char*) { return errno = ENOTSUP, -1; }
#endif

#ifdef NUMRA_HAVE_TIMERS
#ifdef NUMRA_KERNEL_TIMERS
int realTimerCreate(struct sigevent* event, TimerId* timer) {
  return static_cast<int>(::syscall(SYS_timer_create, CLOCK_MONOTONIC, event, timer));
}
// Where time_t is wider than long (32-bit Linux built with 64-bit time),
// the C library's struct itimerspec is not what the old timer_settime
// reads: that call takes four longs and would see 5 seconds as 5,000,000,
// or as nothing at all. Such systems have timer_settime64, which reads two
// pairs of 64-bit numbers whatever the C library's layout.
#if defined(SYS_timer_settime64)
constexpr bool kTimerSettime64 = sizeof(time_t) > sizeof(long);
#else
constexpr bool kTimerSettime64 = false;
#endif
// With 8-byte longs both sides are 32 bytes. With 4-byte longs and a 64-bit time_t the right side
// is only 16, so the build stops unless timer_settime64 is there to take over.
static_assert(kTimerSettime64 || sizeof(struct itimerspec) == 4 * sizeof(long),
              "the old timer_settime reads an itimerspec of four longs");

/// What timer_settime64 reads.
struct KernelItimerspec64 {
  long long intervalSeconds;
  long long intervalNanoseconds;
  long long valueSeconds;
  long long valueNanoseconds;
};
static_assert(sizeof(KernelItimerspec64) == 32, "timer_settime64 reads 32 bytes");

int realTimerSettime(TimerId timer, const struct itimerspec* when) {
#if defined(SYS_timer_settime64)
  if (kTimerSettime64) {
    // Copied field by field, because the library's tv_nsec may be a 4-byte long beside padding,
    // while the kernel reads 8 bytes for each number.
    const KernelItimerspec64 wide = {when->it_interval.tv_sec, when->it_interval.tv_nsec,
                                     when->it_value.tv_sec, when->it_value.tv_nsec};
    return static_cast<int>(::syscall(SYS_timer_settime64, timer, 0, &wide, nullptr));
  }
#endif
  return static_cast<int>(::syscall(SYS_timer_settime, timer, 0, when, nullptr));
}
int realTimerDelete(TimerId timer) { return static_cast<int>(::syscall(SYS_timer_delete, timer)); }
#else
int realTimerCreate(struct sigevent* event, TimerId* timer) {
  // The monotonic clock keeps a timeout's length when someone sets the system time.
  return ::timer_create(CLOCK_MONOTONIC, event, timer);
}
int realTimerSettime(TimerId timer, const struct itimerspec* when) {
  return ::timer_settime(timer, 0, when, nullptr);
}
int realTimerDelete(TimerId timer) { return ::timer_delete(timer); }
#endif
#endif

// Filled by position, so the order must follow the members of SystemCalls. Neighbours of the same
// type, such as the first two ::close entries, could be swapped without a compile error. ::close
// stands here three times so that a test can fail each use separately.
const SystemCalls kReal = {realOpenat, ::readlink, ::read,    ::write,      realFsync,
                           ::close,    ::close,    ::renameat, ::unlinkat,   ::fchmod,
                           ::ftruncate, ::flock,   ::fstat,    ::fstatat,    ::lseek,
                           ::linkat,   ::fchown,   ::faccessat, realSyncfs,  realRecordLock,
                           realRecordLockWait, realRenameatFlags, ::close, realDescriptorFlags,
                           realFlistxattr, realFgetxattr, realFsetxattr, realFremovexattr,
                           ::sigaction, ::sigprocmask, ::pthread_sigmask, ::sigpending,
#ifdef NUMRA_HAVE_TIMERS
                           realTimerCreate, realTimerSettime, realTimerDelete,
#endif
};
// Not owned: a table set by a test must outlive its use. The pointer is a plain variable without a
// lock, so it must not be changed while another thread makes calls.
const SystemCalls* current = &kReal;

}  // namespace

const SystemCalls& systemCalls() { return *current; }

void setSystemCallsForTesting(const SystemCalls* calls) {
  current = calls != nullptr ? calls : &kReal;
}

const SystemCalls& realSystemCalls() { return kReal; }

// Handles short writes: if 4 of 10 bytes are taken, `data` moves on by 4 and the loop asks for the
// remaining 6. `written` is added to and not reset, so the caller sets it to 0 first; after a
// failure it still tells how much reached the file.
bool writeAll(int fd, const char* data, size_t left, size_t* written) {
  while (left > 0) {
    const ssize_t done = current->write(fd, data, left);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    // A write that takes nothing would repeat forever, and it sets no errno, so the caller is
    // given EIO to report.
    if (done == 0) {
      errno = EIO;
      return false;
    }
    data += done;
    left -= static_cast<size_t>(done);
    if (written != nullptr) *written += static_cast<size_t>(done);
  }
  return true;
}

int readFileAt(int fd, std::uint64_t offset, char* data, size_t size, size_t& got) {
  got = 0;
  // Moves the descriptor's own position, which every duplicate of it shares, and leaves it after
  // the last byte read.
  if (current->lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return errno;
  while (got < size) {
    int error = 0;
    // readDescriptor() already retries after EINTR, so an error here is final; `got` keeps the
    // count of bytes read before it.
    const std::ptrdiff_t read = readDescriptor(fd, data + got, size - got, error);
    if (read < 0) return error;
    // The end of the file is no error: 20 bytes asked for at offset 90 of a 100-byte file give 0
    // with `got` at 10, so callers must check `got`.
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  return 0;
}

}  // namespace numra
