// The system calls whose failure a run reports, failing one at a time
// through the fault seam: the run must say so truthfully and the header
// must survive.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "console_output.h"
#include "driver.h"
#include "numra_files.h"
#include "posix/system_calls.h"
#include "temp_dir.h"
#include "version_header.h"

namespace numra {
namespace {

const std::string kBanner =
    "\n-----------------------\nNUMRA - Version Control\n-----------------------\n";

int calls = 0;  // how often the faulty call was reached in this case

bool isDirectory(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}
bool isTemporary(const char* name) { return std::strncmp(name, ".numra-", 7) == 0; }

ssize_t failWrite(int, const void*, size_t) { return errno = EIO, -1; }
ssize_t fillDisk(int, const void*, size_t) { return errno = ENOSPC, -1; }
// Writes half, fails the next call, then works again.
ssize_t halfThenFail(int fd, const void* data, size_t size) {
  switch (calls++) {
    case 0: return ::write(fd, data, size / 2);
    case 1: return errno = ENOSPC, -1;
    default: return ::write(fd, data, size);
  }
}
ssize_t failRead(int, void*, size_t) { return errno = EIO, -1; }
int failFileFsync(int fd) {
  if (isDirectory(fd)) return ::fsync(fd);
  return errno = EIO, -1;
}
int failDirectoryFsync(int fd) {
  if (!isDirectory(fd)) return ::fsync(fd);
  return errno = EIO, -1;
}
int failClose(int fd) {
  ::close(fd);
  return errno = EIO, -1;
}
int failRename(int, const char*, int, const char*) { return errno = EIO, -1; }
int busyRename(int, const char*, int, const char*) { return errno = EBUSY, -1; }
int failTemporaryOpen(int directory, const char* name, int flags, mode_t mode) {
  if (isTemporary(name)) return errno = EIO, -1;
  return ::openat(directory, name, flags, mode);
}
// The first temporary file goes as soon as it is made, by another's hand.
int removeFirstTemporary(int directory, const char* name, int flags, mode_t mode) {
  const int fd = ::openat(directory, name, flags, mode);
  if (fd >= 0 && isTemporary(name) && (flags & O_CREAT) && calls++ == 0) {
    ::unlinkat(directory, name, 0);
  }
  return fd;
}
// A killed run's temporary file stands in a directory that the user may
// no longer write: neither removed nor made again.
int leftoverInReadOnlyDirectory(int directory, const char* name, int flags, mode_t mode) {
  if (isTemporary(name) && (flags & O_CREAT)) return errno = EEXIST, -1;
  return ::openat(directory, name, flags, mode);
}
int refuseTemporaryUnlink(int directory, const char* name, int flags) {
  if (isTemporary(name)) return errno = EACCES, -1;
  return ::unlinkat(directory, name, flags);
}
int refuseTemporaryOpen(int directory, const char* name, int flags, mode_t mode) {
  if (isTemporary(name)) return errno = EACCES, -1;
  return ::openat(directory, name, flags, mode);
}
int exhaustDescriptors(int directory, const char* name, int flags, mode_t mode) {
  if (flags & O_DIRECTORY) return errno = EMFILE, -1;
  return ::openat(directory, name, flags, mode);
}
// The header's name always opens another file, as if the header were
// replaced between each open and its lock.
int openAnother(int directory, const char* name, int flags, mode_t mode) {
  if (std::strcmp(name, "version.h") == 0) name = "other.h";
  return ::openat(directory, name, flags, mode);
}
#ifdef O_PATH
// The header's directory may be searched but not read.
int unreadableDirectory(int directory, const char* name, int flags, mode_t mode) {
  if (directory == AT_FDCWD && (flags & O_DIRECTORY) && !(flags & O_PATH)) {
    return errno = EACCES, -1;
  }
  return ::openat(directory, name, flags, mode);
}
int noSyncfs(int) { return errno = ENOSYS, -1; }
#endif
ssize_t failReadlink(const char*, char*, size_t) { return errno = EIO, -1; }
int failFstat(int, struct stat*) { return errno = EIO, -1; }
int refuseAccess(int, const char*, int, int) { return errno = EACCES, -1; }
off_t failLseek(int, off_t, int) { return errno = EIO, -1; }
int failLinkat(int, const char*, int, const char*, int) { return errno = EIO, -1; }
int linkError = 0;  // what a file system without hard links answers
int noHardLinks(int, const char*, int, const char*, int) { return errno = linkError, -1; }
// Whether a spare header was linked into place, and the fstat that follows.
bool linked = false;
int linkThenNote(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  const int result = ::linkat(fromDirectory, from, toDirectory, to, flags);
  if (result == 0) linked = true;
  return result;
}
int failFstatOnceLinked(int fd, struct stat* status) {
  if (linked && calls++ == 0) return errno = EIO, -1;
  return ::fstat(fd, status);
}
bool isSpare(const char* name) {
  const size_t length = std::strlen(name);
  return isTemporary(name) && length > 4 && std::strcmp(name + length - 4, ".new") == 0;
}
// Fails once, as a removal that would work when tried again.
int failSpareUnlink(int directory, const char* name, int flags) {
  if (isSpare(name) && calls++ == 0) return errno = EIO, -1;
  return ::unlinkat(directory, name, flags);
}
// Another first run, which holds no lock yet, makes the spare's name its
// own twice, just before this one.
int spareTakenTwice(int directory, const char* name, int flags, mode_t mode) {
  if (isSpare(name) && (flags & O_CREAT) && calls++ < 2) return errno = EEXIST, -1;
  return ::openat(directory, name, flags, mode);
}
// numra's files cannot be removed, as in a sticky directory or where they
// are immutable.
int keepNumraFiles(int directory, const char* name, int flags) {
  if (isTemporary(name)) return errno = EPERM, -1;
  return ::unlinkat(directory, name, flags);
}
// The same, where the file system is mounted read-only.
int readOnlyNumraFiles(int directory, const char* name, int flags) {
  if (isTemporary(name)) return errno = EROFS, -1;
  return ::unlinkat(directory, name, flags);
}
// Another run's new header is renamed into place between the open and the
// lock, once: the header that was opened is then no longer the header.
std::string newerHeader, replacedHeader;
int replaceThenLock(int fd, short type) {
  if (calls++ == 0) ::rename(newerHeader.c_str(), replacedHeader.c_str());
  return realSystemCalls().recordLock(fd, type);
}
int failFchmod(int, mode_t) { return errno = EIO, -1; }
int noFchmod(int, mode_t) { return errno = ENOSYS, -1; }
int failFlock(int, int) { return errno = EIO, -1; }
int nfsFlock(int, int) { return errno = EBADF, -1; }
int noFlock(int, int) { return errno = ENOLCK, -1; }
int noRecordLock(int, short) { return errno = ENOLCK, -1; }
int failUnlink(int, const char*, int) { return errno = EIO, -1; }
int failTruncate(int, off_t) { return errno = EIO, -1; }
// A signal that arrives once the header has begun to change.
int signalThenRename(int fromDirectory, const char* from, int toDirectory, const char* to) {
  kill(getpid(), SIGTERM);
  return ::renameat(fromDirectory, from, toDirectory, to);
}
int realtimeSignalThenRename(int fromDirectory, const char* from, int toDirectory, const char* to) {
  kill(getpid(), SIGRTMAX);
  return ::renameat(fromDirectory, from, toDirectory, to);
}
ssize_t signalThenWrite(int fd, const void* data, size_t size) {
  kill(getpid(), SIGTERM);
  return ::write(fd, data, size);
}
// A signal as the header is read, and as a temporary file is made.
ssize_t signalThenRead(int fd, void* data, size_t size) {
  kill(getpid(), SIGTERM);
  return ::read(fd, data, size);
}
int signalAtTemporaryOpen(int directory, const char* name, int flags, mode_t mode) {
  if (isTemporary(name) && (flags & O_CREAT) && std::strstr(name, ".tmp") != nullptr) {
    kill(getpid(), SIGTERM);
  }
  return ::openat(directory, name, flags, mode);
}
// The same, the moment after the file is made.
int signalAfterTemporaryOpen(int directory, const char* name, int flags, mode_t mode) {
  const int fd = ::openat(directory, name, flags, mode);
  if (fd >= 0 && isTemporary(name) && (flags & O_CREAT) && std::strstr(name, ".tmp") != nullptr) {
    kill(getpid(), SIGTERM);
  }
  return fd;
}
// A signal at the copy's move into place, and at the unlock after the commit.
int signalThenRenameFlags(int fromDirectory, const char* from, int toDirectory, const char* to,
                          unsigned flags) {
  kill(getpid(), SIGTERM);
  return realSystemCalls().renameatFlags(fromDirectory, from, toDirectory, to, flags);
}
int signalAtUnlock(int fd, int operation) {
  if (operation == LOCK_UN) kill(getpid(), SIGHUP);
  return ::flock(fd, operation);
}
// A signal sent to the run itself during a flush: one that no hold keeps
// waiting is delivered before kill() returns, so the line after it is
// written only where the flush was held.
void signalDuringFlush(int signal) {
  kill(getpid(), signal);
  const char held[] = "the signal waited for the flush\n";
  const ssize_t written = ::write(2, held, sizeof held - 1);
  (void)written;
}
int signalAtDirectoryFsync(int fd) {
  if (isDirectory(fd)) signalDuringFlush(SIGTERM);
  return ::fsync(fd);
}
int signalAtFileFsync(int fd) {
  if (!isDirectory(fd)) signalDuringFlush(SIGTERM);
  return ::fsync(fd);
}
// A signal that numra does not handle, as the directory is flushed after
// the change: it waits for the run's last output.
int unhandledSignal = 0;
int unhandledSignalAtDirectoryFsync(int fd) {
  if (isDirectory(fd)) kill(getpid(), unhandledSignal);
  return ::fsync(fd);
}
// True when `signal`, sent by the process to itself while blocked, is seen
// pending, as under an emulator that has too few real-time signals it is
// not; the signal is then dropped unseen.
bool waitsWhenBlocked(int signal) {
  sigset_t set, old, pending;
  sigemptyset(&set);
  sigemptyset(&pending);
  sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, &old);
  const bool waits = kill(getpid(), signal) == 0 && sigpending(&pending) == 0 &&
                     sigismember(&pending, signal) == 1;
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(signal, &ignore, &previous);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(signal, &previous, nullptr);
  return waits;
}
// Reads one byte a call, as a read may return fewer than asked for.
ssize_t oneByteRead(int fd, void* data, size_t size) { return ::read(fd, data, size < 1 ? size : 1); }
// Reads at most 4 KiB a call.
ssize_t smallRead(int fd, void* data, size_t size) { return ::read(fd, data, size < 4096 ? size : 4096); }
// Writes the first call whole or by half, then fails every call.
ssize_t wholeThenFail(int fd, const void* data, size_t size) {
  if (calls++ == 0) return ::write(fd, data, size);
  return errno = ENOSPC, -1;
}
ssize_t halfThenAlwaysFail(int fd, const void* data, size_t size) {
  if (calls++ == 0) return ::write(fd, data, size / 2);
  return errno = ENOSPC, -1;
}
// Writes all but two bytes, fails the next call, then works again.
ssize_t nearlyThenFail(int fd, const void* data, size_t size) {
  switch (calls++) {
    case 0: return ::write(fd, data, size - 2);
    case 1: return errno = ENOSPC, -1;
    default: return ::write(fd, data, size);
  }
}
int failDirectoryClose(int fd) {
  ::close(fd);
  return errno = EIO, -1;
}

// The old header's attributes, as the seam shows them: `attributeNames`,
// NUL-separated, each with the value "x".
std::string attributeNames;
ssize_t listAttributes(int, char* names, size_t size) {
  if (size == 0) return static_cast<ssize_t>(attributeNames.size());
  if (size < attributeNames.size()) return errno = ERANGE, -1;
  std::memcpy(names, attributeNames.data(), attributeNames.size());
  return static_cast<ssize_t>(attributeNames.size());
}
ssize_t getAttribute(int, const char*, void* value, size_t size) {
  if (size > 0) static_cast<char*>(value)[0] = 'x';
  return 1;
}
int refuseAttribute(int, const char*, const void*, size_t) { return errno = EPERM, -1; }
int setAttribute(int, const char*, const void*, size_t) { return 0; }
int refuseRemoval(int, const char*) { return errno = EPERM, -1; }
ssize_t failList(int, char*, size_t) { return errno = EIO, -1; }
ssize_t noAttributes(int, char*, size_t) { return errno = ENOTSUP, -1; }
int failUncheckedClose(int fd) {
  ::close(fd);
  return errno = EIO, -1;
}
// Timers made and deleted, to see that none is left.
int timersMade = 0, timersDeleted = 0;
#ifdef NUMRA_HAVE_TIMERS
int failTimerCreate(struct sigevent*, TimerId*) { return errno = EAGAIN, -1; }
int countTimerCreate(struct sigevent* event, TimerId* timer) {
  const int result = realSystemCalls().timerCreate(event, timer);
  if (result == 0) ++timersMade;
  return result;
}
int failTimerSettime(TimerId, const struct itimerspec*) { return errno = EINVAL, -1; }
int countTimerDelete(TimerId timer) {
  ++timersDeleted;
  return realSystemCalls().timerDelete(timer);
}
#endif
// Without a timer nothing would end a blocked wait: it fails instead, so
// that a run that blocks anyway says so. Of the tries that do not block,
// the first `busyTries` find the lock taken.
int busyTries = 0;
int flockWithoutBlocking(int fd, int operation) {
  if (!(operation & LOCK_NB) && (operation & (LOCK_EX | LOCK_SH))) return errno = EIO, -1;
  if ((operation & LOCK_NB) && calls++ < busyTries) return errno = EWOULDBLOCK, -1;
  return ::flock(fd, operation);
}

// Another process at work in the copy's directory, once, just before the
// copy is moved into place: it exchanges the copy with a source file, or
// puts a source file where nothing stood. It exchanges them with what the
// system has: Linux's renameat2, macOS's renamex_np, else three renames
// through a third name.
std::string copyPath, sourcePath;
const char kSource[] = "int main(void) { return 0; }\n";
void exchangeFiles(const std::string& one, const std::string& other) {
  if (realSystemCalls().renameatFlags(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(),
                                      kRenameExchange) == 0) {
    return;
  }
#if defined(__APPLE__) && defined(RENAME_SWAP)
  if (renamex_np(one.c_str(), other.c_str(), RENAME_SWAP) == 0) return;
#endif
  const std::string aside = one + ".aside";
  if (::rename(one.c_str(), aside.c_str()) != 0 || ::rename(other.c_str(), one.c_str()) != 0 ||
      ::rename(aside.c_str(), other.c_str()) != 0) {
    std::abort();
  }
}
void rivalAtWork(bool exchanging) {
  if (exchanging) {
    exchangeFiles(copyPath, sourcePath);
  } else {
    numra_test::writeFile(copyPath, kSource);
  }
}
int swapThenRename(int fromDirectory, const char* from, int toDirectory, const char* to,
                   unsigned flags) {
  if (calls++ == 0) rivalAtWork(flags == kRenameExchange);
  return realSystemCalls().renameatFlags(fromDirectory, from, toDirectory, to, flags);
}
int noRenameFlags(int, const char*, int, const char*, unsigned) { return errno = ENOSYS, -1; }
// The same rival where the system has no renameat2, before the last look
// that a run makes there.
int swapThenNoRenameFlags(int, const char*, int, const char*, unsigned flags) {
  if (calls++ == 0) rivalAtWork(flags == kRenameExchange);
  return errno = ENOSYS, -1;
}
// Another process puts a source file at the name of the copy's temporary
// file, just before the move into place, which then fails.
std::string plantedName;
int plantThenFail(int fromDirectory, const char* from, int, const char*, unsigned) {
  plantedName = from;
  if (::renameat(AT_FDCWD, sourcePath.c_str(), fromDirectory, from) != 0) std::abort();
  return errno = EIO, -1;
}

// Another program writes into the header that a first run made empty, as
// the run checks that it may write there, which it then may not.
std::string placeholderPath;
int writeIntoPlaceholderThenRefuse(int, const char*, int, int) {
  const int fd = ::open(placeholderPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (::write(fd, "int x;\n", 7) != 7) std::abort();
    ::close(fd);
  }
  return errno = EACCES, -1;
}

// A Windows run that makes its lock file, and locks it, just after the run
// looked for one: as the run opens the header to lock it.
#ifdef F_OFD_SETLK
std::string windowsLockPath;
int windowsLock = -1;
int windowsRunAppearsThenOpen(int directory, const char* name, int flags, mode_t mode) {
  if (windowsLock < 0 && std::strcmp(name, "version.h") == 0) {
    windowsLock = ::open(windowsLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_len = 1;
    if (fcntl(windowsLock, F_OFD_SETLK, &byte) != 0) std::abort();
  }
  return ::openat(directory, name, flags, mode);
}
#endif

int refuseWindowsLockFile(int directory, const char* name, int flags, mode_t mode) {
  if (std::strcmp(name, ".numra.lock") == 0) return errno = EACCES, -1;
  return ::openat(directory, name, flags, mode);
}

class Faults : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { setSystemCallsForTesting(nullptr); }

  void reset() {
    numra_test::writeFile(path_, formatVersionHeader(VersionNumber{1, 4, 27}));
    calls = 0;
  }

  int run(std::vector<const char*> args, std::chrono::milliseconds timeout = kLockTimeout,
          const std::string& input = "") {
    args.insert(args.begin(), "numra");
    StringSource in(input);
    out_.clear();
    err_.clear();
    return runNumra(static_cast<int>(args.size()), args.data(), in, out_, err_, timeout);
  }

  std::string cause(const char* reason) const { return "numra: " + path_ + ": " + reason + "\n"; }
  std::string contents() const { return numra_test::readFile(path_); }

  numra_test::TempDir dir_;
  const std::string path_ = dir_.file("version.h");
  StringOutput out_, err_;
};

TEST_F(Faults, EachFailureIsReportedAndTheHeaderSurvives) {
  const SystemCalls real = realSystemCalls();
  const std::string old = formatVersionHeader(VersionNumber{1, 4, 27});
  const std::string raised = formatVersionHeader(VersionNumber{1, 4, 28});
  const std::string written = "Version: 1.4-28\n";
  const std::string writeFailed = "Write file \"" + path_ + "\" failed.\n";
  const std::string notDurable = "numra: warning: the new numbers were written to \"" + path_ +
                                 "\", but a crash now might undo that\n";
  struct Case {
    const char* what;
    void (*fault)(SystemCalls&);
    int status;
    std::string out;  // after the banner
    std::string err;
    std::string header;
  };
  const Case cases[] = {
      {"write", [](SystemCalls& c) { c.write = failWrite; }, 1, writeFailed,
       cause("Input/output error"), old},
      {"full disk", [](SystemCalls& c) { c.write = fillDisk; }, 1, writeFailed,
       cause("No space left on device"), old},
      {"short write, then a full disk", [](SystemCalls& c) { c.write = halfThenFail; }, 1,
       writeFailed, cause("No space left on device"), old},
      {"fsync", [](SystemCalls& c) { c.fsync = failFileFsync; }, 1, writeFailed,
       cause("Input/output error"), old},
      {"close", [](SystemCalls& c) { c.close = failClose; }, 1, writeFailed,
       cause("Input/output error"), old},
      {"rename", [](SystemCalls& c) { c.renameat = failRename; }, 1, writeFailed,
       cause("Input/output error"), old},
      {"a temporary file removed as soon as made",
       [](SystemCalls& c) { c.openat = removeFirstTemporary; }, 1, writeFailed,
       cause("No such file or directory"), old},
      {"the temporary file", [](SystemCalls& c) { c.openat = failTemporaryOpen; }, 1,
       "Create file \"" + path_ + "\" failed.\n", cause("Input/output error"), old},
      {"read", [](SystemCalls& c) { c.read = failRead; }, 1,
       "Read file \"" + path_ + "\" failed.\n", cause("Input/output error"), old},
      {"fstat", [](SystemCalls& c) { c.fstat = failFstat; }, 1,
       "Lock for \"" + path_ + "\" failed.\n", cause("Input/output error"), old},
      // A header that the lock opened for writing needs no access check:
      // here no record lock holds it open (as where none works).
      {"the access check",
       [](SystemCalls& c) {
         c.faccessat = refuseAccess;
         c.recordLock = noRecordLock;
       },
       1, "Create file \"" + path_ + "\" failed.\n", cause("Permission denied"), old},
      {"no descriptors left", [](SystemCalls& c) { c.openat = exhaustDescriptors; }, 1,
       "Lock for \"" + path_ + "\" failed.\n", cause("Too many open files"), old},
      {"flock", [](SystemCalls& c) { c.flock = failFlock; }, 1,
       "Lock for \"" + path_ + "\" failed.\n", cause("Input/output error"), old},
      // After the rename nothing can be taken back: say what was written.
      {"fsync of the directory", [](SystemCalls& c) { c.fsync = failDirectoryFsync; }, 1, written,
       notDurable + cause("Input/output error"), raised},
      {"close of the directory", [](SystemCalls& c) { c.closeDirectory = failDirectoryClose; }, 0,
       written, "", raised},
      // The closes of files only read, or given up on, have nothing to say.
      {"the closes that report nothing", [](SystemCalls& c) { c.closeUnchecked = failUncheckedClose; },
       0, written, "", raised},
#ifdef O_PATH
      // Such a directory cannot be flushed itself; its whole file system
      // can, where the system has the call for it.
      {"a directory that may only be searched",
       [](SystemCalls& c) { c.openat = unreadableDirectory; }, 0, written, "", raised},
      {"a directory that may only be searched, and no syncfs",
       [](SystemCalls& c) {
         c.openat = unreadableDirectory;
         c.syncfs = noSyncfs;
       },
       1, written, notDurable + cause("Bad file descriptor"), raised},
#endif
      // Where a rename cannot work, the header is rewritten in place.
      {"fchmod", [](SystemCalls& c) { c.fchmod = failFchmod; }, 0, written, "", raised},
      {"no modes at all", [](SystemCalls& c) { c.fchmod = noFchmod; }, 0, written, "", raised},
      {"a bind-mounted header", [](SystemCalls& c) { c.renameat = busyRename; }, 0, written, "",
       raised},
      // No record lock holds the header open: it is opened to be rewritten.
      {"a bind-mounted header, no record locks",
       [](SystemCalls& c) {
         c.renameat = busyRename;
         c.recordLock = noRecordLock;
       },
       0, written, "", raised},
      {"a directory the user may not write",
       [](SystemCalls& c) { c.openat = refuseTemporaryOpen; }, 0, written, "", raised},
      {"a killed run's file in a directory the user may not write",
       [](SystemCalls& c) {
         c.openat = leftoverInReadOnlyDirectory;
         c.unlinkat = refuseTemporaryUnlink;
       },
       0, written, "", raised},
      // Where the directory cannot be locked, another lock serialises runs.
      {"flock on NFS", [](SystemCalls& c) { c.flock = nfsFlock; }, 0, written, "", raised},
      {"no kernel lock at all",
       [](SystemCalls& c) {
         c.flock = noFlock;
         c.recordLock = noRecordLock;
       },
       0, written, "", raised},
  };
  for (const Case& c : cases) {
    reset();
    SystemCalls faulty = real;
    c.fault(faulty);
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run({path_.c_str(), "-incbuild"}), c.status) << c.what;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(out_.str(), kBanner + c.out) << c.what;
    EXPECT_EQ(err_.str(), c.err) << c.what;
    EXPECT_EQ(contents(), c.header) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

TEST_F(Faults, AHeaderReplacedBeforeItIsLockedIsReadAgain) {
  newerHeader = dir_.file("newer.h");
  replacedHeader = path_;
  numra_test::writeFile(newerHeader, formatVersionHeader(VersionNumber{1, 4, 40}));
  SystemCalls faulty = realSystemCalls();
  faulty.recordLock = replaceThenLock;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({"-q", path_.c_str(), "-incbuild"}), kExitSuccess);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 41}));
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"});
}

// A first run that fails, and does not say that it wrote, leaves the
// directory as it found it: no header, no spare name, no temporary file.
TEST_F(Faults, AFirstRunThatFailsLeavesNothing) {
  const std::string fresh = dir_.file("fresh.h");
  const std::string lockFailed = "Lock for \"" + fresh + "\" failed.\n";
  const std::string createFailed = "Create file \"" + fresh + "\" failed.\n";
  const std::string io = "numra: " + fresh + ": Input/output error\n";
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    std::string out;
    std::string err;
  } cases[] = {
      {"linkat", [](SystemCalls& c) { c.linkat = failLinkat; }, lockFailed, io},
      {"fstat after the link",
       [](SystemCalls& c) {
         c.linkat = linkThenNote;
         c.fstat = failFstatOnceLinked;
       },
       lockFailed, io},
      {"unlinkat of the spare", [](SystemCalls& c) { c.unlinkat = failSpareUnlink; }, lockFailed,
       io},
  };
  for (const auto& c : cases) {
    calls = 0;
    linked = false;
    SystemCalls faulty = realSystemCalls();
    c.fault(faulty);
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run({"-q", fresh.c_str(), "-incbuild"}), kExitFailure) << c.what;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(out_.str(), c.out) << c.what;
    EXPECT_EQ(err_.str(), c.err) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
    for (const std::string& name : dir_.list()) {
      if (name != "version.h") ::unlink(dir_.file(name).c_str());
    }
  }
}

// Where the file system has no hard links, a first run creates the header
// in place, however the system says so.
TEST_F(Faults, AFirstRunWithoutHardLinksCreatesTheHeaderInPlace) {
  const std::string fresh = dir_.file("fresh.h");
  const struct {
    const char* what;
    int error;
  } cases[] = {
      {"FAT on Linux", EPERM},
      // macOS's, which there differs from EOPNOTSUPP.
      {"ENOTSUP", ENOTSUP},
  };
  for (const auto& c : cases) {
    ::unlink(fresh.c_str());
    linkError = c.error;
    SystemCalls faulty = realSystemCalls();
    faulty.linkat = noHardLinks;
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run({"-q", fresh.c_str(), "-incbuild"}), kExitSuccess) << c.what;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(err_.str(), "") << c.what;
    EXPECT_EQ(numra_test::readFile(fresh), formatVersionHeader(VersionNumber{0, 0, 1})) << c.what;
    EXPECT_EQ(dir_.list(), (std::vector<std::string>{"fresh.h", "version.h"})) << c.what;
  }
}

// The header that a first run made empty to lock it goes with the run
// only while it is still empty: what another program wrote there stays.
TEST_F(Faults, AFirstRunRemovesOnlyTheEmptyHeaderItMade) {
  const std::string fresh = dir_.file("fresh.h");
  placeholderPath = fresh;
  SystemCalls faulty = realSystemCalls();
  faulty.faccessat = writeIntoPlaceholderThenRefuse;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({"-q", fresh.c_str(), "-incbuild"}), kExitFailure);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(err_.str(), "numra: " + fresh + ": Permission denied\n");
  EXPECT_EQ(numra_test::readFile(fresh), "int x;\n");
}

TEST_F(Faults, AWindowsRunThatLocksItsFileMeanwhileIsWaitedFor) {
#ifndef F_OFD_SETLK
  GTEST_SKIP() << "no open-file-description locks here, so this process cannot stand in for another";
#else
  windowsLockPath = dir_.file(".numra.lock");
  windowsLock = -1;
  SystemCalls faulty = realSystemCalls();
  faulty.openat = windowsRunAppearsThenOpen;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({path_.c_str(), "-incbuild"}, std::chrono::milliseconds(100)), kExitFailure);
  setSystemCallsForTesting(nullptr);
  ::close(windowsLock);
  EXPECT_EQ(out_.str(), kBanner + "Timed out waiting for the lock on \"" + path_ + "\".\n");
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27}));
#endif
}

// A Windows runs' lock file that this run cannot lock, or that is the
// header itself, leaves the run to the header's lock, at once.
TEST_F(Faults, AWindowsLockFileThatCannotServeIsLeftToTheHeadersLock) {
  const std::string lockFile = dir_.file(".numra.lock");
  const struct {
    const char* what;
    bool unopenable;  // the run may not open it
    bool secondName;  // a second name of the header
    bool isHeader;    // the header is named so
  } cases[] = {
      {"a lock file that may not be opened", true, false, false},
      {"a second name of the header", false, true, false},
      {"the header of that name", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(lockFile.c_str());
    reset();
    const std::string header = c.isHeader ? lockFile : path_;
    if (c.isHeader) {
      ASSERT_EQ(::rename(path_.c_str(), lockFile.c_str()), 0);
    } else if (c.secondName) {
      ASSERT_EQ(::link(path_.c_str(), lockFile.c_str()), 0);
    } else {
      numra_test::writeFile(lockFile, "");
    }
    SystemCalls faulty = realSystemCalls();
    if (c.unopenable) faulty.openat = refuseWindowsLockFile;
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run({"-q", header.c_str(), "-incbuild"}, std::chrono::milliseconds(300)),
              kExitSuccess);
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(out_.str() + err_.str(), "");
    EXPECT_EQ(numra_test::readFile(header), formatVersionHeader(VersionNumber{1, 4, 28}));
  }
}

// A first run that finds the spare's name taken meanwhile tries again.
TEST_F(Faults, AFirstRunWhoseSpareNameIsTakenMeanwhileTriesAgain) {
  const std::string fresh = dir_.file("fresh.h");
  SystemCalls faulty = realSystemCalls();
  faulty.openat = spareTakenTwice;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({"-q", fresh.c_str(), "-incbuild"}), kExitSuccess);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(numra_test::readFile(fresh), formatVersionHeader(VersionNumber{0, 0, 1}));
}

// Without the directory's lock, another first run takes the spare's name
// between this run's making of it and its link: the link puts the other
// run's file in place, and this run, whose own file is then nowhere, tries
// again on the header now there; a rewrite in place writes into that header.
int spareSwappedBeforeLink(int fromDirectory, const char* from, int toDirectory, const char* to,
                           int flags) {
  if (isSpare(from) && calls++ == 0) {
    ::unlinkat(fromDirectory, from, 0);
    const int fd = ::openat(fromDirectory, from, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
  }
  return ::linkat(fromDirectory, from, toDirectory, to, flags);
}
int refuseTemporaryCopyOpen(int directory, const char* name, int flags, mode_t mode) {
  if (isTemporary(name) && std::strstr(name, ".tmp") != nullptr) return errno = EACCES, -1;
  return ::openat(directory, name, flags, mode);
}

TEST_F(Faults, AFirstRunWhoseSpareIsSwappedBeforeItsLinkWritesTheHeaderInPlace) {
  const std::string fresh = dir_.file("fresh.h");
  SystemCalls faulty = realSystemCalls();
  faulty.flock = noFlock;
  faulty.linkat = spareSwappedBeforeLink;
  faulty.openat = refuseTemporaryCopyOpen;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({"-q", fresh.c_str(), "-incbuild"}), kExitSuccess);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(out_.str() + err_.str(), "");
  EXPECT_EQ(numra_test::readFile(fresh), formatVersionHeader(VersionNumber{0, 0, 1}));
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"fresh.h", "version.h"}));
}

// A copy on another file system whose inode number is the header's is
// another file: the copy is written as any copy is.
std::string copyOnAnotherDevice, headerOnThisDevice;
int sameInodeOnAnotherDevice(int directory, const char* name, struct stat* status, int flags) {
  const int result = ::fstatat(directory, name, status, flags);
  if (result == 0 && directory == AT_FDCWD && name == copyOnAnotherDevice) {
    struct stat header;
    if (::stat(headerOnThisDevice.c_str(), &header) == 0) {
      status->st_ino = header.st_ino;
      status->st_dev = header.st_dev + 1;
    }
  }
  return result;
}

TEST_F(Faults, ACopyOnAnotherFileSystemWithTheHeadersInodeNumberIsWritten) {
  copyOnAnotherDevice = dir_.file("c.h");
  headerOnThisDevice = path_;
  ASSERT_EQ(run({"-q", "--copy-to", copyOnAnotherDevice.c_str(), path_.c_str(), "-incbuild"}),
            kExitSuccess);
  SystemCalls faulty = realSystemCalls();
  faulty.fstatat = sameInodeOnAnotherDevice;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({"-q", "--copy-to", copyOnAnotherDevice.c_str(), path_.c_str(), "-incbuild"}),
            kExitSuccess);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(out_.str() + err_.str(), "");
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 29}));
  EXPECT_NE(numra_test::readFile(copyOnAnotherDevice).find("#define VERSION_BUILD\t29\n"), std::string::npos)
      << numra_test::readFile(copyOnAnotherDevice);
}

// A file that a killed run left under one of numra's names, and that cannot
// be removed, ends the run before anything changes, naming it.
TEST_F(Faults, AKilledRunsFileThatCannotBeRemovedEndsTheRun) {
  const std::string fresh = dir_.file("fresh.h");
  const std::string copy = dir_.file("copy.h");
  const std::string spare = dir_.file(numraFileName(NumraFile::Spare, "fresh.h"));
  const std::string temporary = dir_.file(numraFileName(NumraFile::Temporary, "version.h"));
  const std::string copyTemporary = dir_.file(numraFileName(NumraFile::Copy, "copy.h"));
  const std::string inTheWay = "\" is in the way; remove it if no run of numra is active.\n";
  const struct {
    std::vector<const char*> args;
    std::string planted;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-q", fresh.c_str(), "-incbuild"}, spare, "File \"" + spare + inTheWay,
       "numra: " + spare + ": Operation not permitted\n"},
      {{"-q", path_.c_str(), "-incbuild"}, temporary, "File \"" + temporary + inTheWay,
       "numra: " + temporary + ": Operation not permitted\n"},
      {{"-q", "--copy-to", copy.c_str(), path_.c_str(), "-incbuild"}, copyTemporary,
       "File \"" + copyTemporary + inTheWay,
       "numra: the copy \"" + copy + "\" cannot be written; \"" + path_ +
           "\" was left unchanged\nnumra: " + copyTemporary + ": Operation not permitted\n"},
  };
  for (const auto& c : cases) {
    reset();
    numra_test::writeFile(c.planted, "left by a killed run\n");
    SystemCalls faulty = realSystemCalls();
    faulty.unlinkat = keepNumraFiles;
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run(c.args), kExitFailure) << c.planted;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(out_.str(), c.out) << c.planted;
    EXPECT_EQ(err_.str(), c.err) << c.planted;
    EXPECT_EQ(numra_test::readFile(c.planted), "left by a killed run\n") << c.planted;
    EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27})) << c.planted;
    ::unlink(c.planted.c_str());
  }
  EXPECT_NE(::access(fresh.c_str(), F_OK), 0);
  EXPECT_NE(::access(copy.c_str(), F_OK), 0);
}

// Where the file system refuses to remove a killed run's file, as a
// read-only one does, that file is not named as in the way: the file
// system refuses the new file as well, and the header is rewritten in
// place, the killed run's file left as it is.
TEST_F(Faults, AKilledRunsFileThatTheFileSystemWillNotRemoveLeavesTheHeaderRewrittenInPlace) {
  const std::string temporary = dir_.file(numraFileName(NumraFile::Temporary, "version.h"));
  numra_test::writeFile(temporary, "left by a killed run\n");
  SystemCalls faulty = realSystemCalls();
  faulty.unlinkat = readOnlyNumraFiles;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({"-q", path_.c_str(), "-incbuild"}), kExitSuccess);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(numra_test::readFile(temporary), "left by a killed run\n");
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28}));
  ::unlink(temporary.c_str());
}

TEST_F(Faults, AReadErrorNeverTurnsAFileIntoAHeader) {
  const std::string source = "int main(void) { return 0; }\n";
  const std::string main = dir_.file("main.c");
  numra_test::writeFile(main, source);
  SystemCalls faulty = realSystemCalls();
  faulty.read = failRead;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({main.c_str(), "-incbuild"}), kExitFailure);
  EXPECT_EQ(run({main.c_str()}, kLockTimeout, "1\n2\n3\n"), kExitFailure);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(numra_test::readFile(main), source);
}

TEST_F(Faults, TheLockTimeoutIsBounded) {
  const int directory = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(directory, LOCK_EX), 0);
  const std::string timedOut = "Timed out waiting for the lock on \"" + path_ + "\".\n";
  const std::string locked = cause("locked by another process (the header or its directory)");
  for (const auto timeout : {std::chrono::milliseconds(0), std::chrono::milliseconds(100)}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({path_.c_str(), "-incbuild"}, timeout), kExitFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(out_.str(), kBanner + timedOut);
    EXPECT_EQ(err_.str(), locked);
  }
  // The runs that only read take the lock too, and say the same; -q drops
  // nothing of it.
  EXPECT_EQ(run({"--show", path_.c_str()}, std::chrono::milliseconds(100)), kExitFailure);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), timedOut + locked);
  EXPECT_EQ(run({"--dry-run", "-q", path_.c_str(), "-incbuild"}, std::chrono::milliseconds(100)),
            kExitFailure);
  EXPECT_EQ(out_.str(), timedOut);
  EXPECT_EQ(err_.str(), "numra: dry run: nothing is written\n" + locked);
  close(directory);
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27}));

  // A header that is never the same file twice is retried until the
  // deadline, not for ever.
  numra_test::writeFile(dir_.file("other.h"), "");
  SystemCalls faulty = realSystemCalls();
  faulty.openat = openAnother;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({path_.c_str(), "-incbuild"}, std::chrono::milliseconds(100)), kExitFailure);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(out_.str(), kBanner + "Timed out waiting for the lock on \"" + path_ + "\".\n");
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27}));
  EXPECT_EQ(numra_test::readFile(dir_.file("other.h")), "");
}

ino_t inodeOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_ino;
}

// A header whose attributes cannot all be kept by a new file, or whose
// ACL the new file would widen, is rewritten in place; one whose file
// system keeps no attributes, or that loses only an ordinary attribute, is
// replaced.
TEST_F(Faults, AttributesThatCannotBeKeptLeaveTheHeaderInPlace) {
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    std::string names;
    bool inPlace;
  } cases[] = {
      {"the names cannot be listed", [](SystemCalls& c) { c.flistxattr = failList; }, "", true},
      {"no attributes on this file system", [](SystemCalls& c) { c.flistxattr = noAttributes; },
       "", false},
#ifdef __linux__
      {"the ACL cannot be copied",
       [](SystemCalls& c) {
         c.flistxattr = listAttributes;
         c.fgetxattr = getAttribute;
         c.fsetxattr = refuseAttribute;
       },
       std::string("user.note\0system.posix_acl_access\0", 34), true},
      {"an inherited ACL cannot be removed",
       [](SystemCalls& c) {
         c.flistxattr = listAttributes;
         c.fgetxattr = getAttribute;
         c.fremovexattr = refuseRemoval;
       },
       "", true},
      {"the ACL is copied",
       [](SystemCalls& c) {
         c.flistxattr = listAttributes;
         c.fgetxattr = getAttribute;
         c.fsetxattr = setAttribute;
       },
       std::string("system.posix_acl_access\0", 24), false},
#endif
      {"an ordinary attribute cannot be copied",
       [](SystemCalls& c) {
         c.flistxattr = listAttributes;
         c.fgetxattr = getAttribute;
         c.fsetxattr = refuseAttribute;
       },
       std::string("user.note\0", 10), false},
  };
  for (const auto& c : cases) {
    reset();
    attributeNames = c.names;
    const ino_t before = inodeOf(path_);
    SystemCalls faulty = realSystemCalls();
    c.fault(faulty);
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run({path_.c_str(), "-incbuild"}), kExitSuccess) << c.what;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(out_.str(), kBanner + "Version: 1.4-28\n") << c.what;
    EXPECT_EQ(err_.str(), "") << c.what;
    EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28})) << c.what;
    EXPECT_EQ(inodeOf(path_) == before, c.inPlace) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

#ifdef NUMRA_HAVE_TIMERS
// Without a timer to end it, a lock wait tries again and again until the
// deadline, and takes the lock once it is free; no timer outlives it.
TEST_F(Faults, ALockWaitWithoutATimerTriesAgain) {
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    bool held;  // for the whole wait, by another run
  } cases[] = {
      {"no timer can be made", [](SystemCalls& c) { c.timerCreate = failTimerCreate; }, true},
      {"no timer can be made, the lock freed meanwhile",
       [](SystemCalls& c) { c.timerCreate = failTimerCreate; }, false},
      {"the timer cannot be set", [](SystemCalls& c) { c.timerSettime = failTimerSettime; }, true},
      {"the timer cannot be set, the lock freed meanwhile",
       [](SystemCalls& c) { c.timerSettime = failTimerSettime; }, false},
  };
  for (const auto& c : cases) {
    reset();
    timersMade = timersDeleted = 0;
    busyTries = c.held ? 0 : 3;
    const int directory = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (c.held) {
      ASSERT_EQ(flock(directory, LOCK_EX), 0);
    }
    SystemCalls faulty = realSystemCalls();
    faulty.flock = flockWithoutBlocking;
    faulty.timerCreate = countTimerCreate;
    faulty.timerDelete = countTimerDelete;
    c.fault(faulty);
    setSystemCallsForTesting(&faulty);
    const int status = run({path_.c_str(), "-incbuild"},
                           c.held ? std::chrono::milliseconds(100) : kLockTimeout);
    setSystemCallsForTesting(nullptr);
    close(directory);
    if (c.held) {
      EXPECT_EQ(status, kExitFailure) << c.what;
      EXPECT_EQ(out_.str(), kBanner + "Timed out waiting for the lock on \"" + path_ + "\".\n")
          << c.what;
      EXPECT_EQ(err_.str(), cause("locked by another process (the header or its directory)"))
          << c.what;
      EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27})) << c.what;
    } else {
      EXPECT_EQ(status, kExitSuccess) << c.what;
      EXPECT_EQ(out_.str(), kBanner + "Version: 1.4-28\n") << c.what;
      EXPECT_EQ(err_.str(), "") << c.what;
      EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28})) << c.what;
    }
    EXPECT_EQ(timersDeleted, timersMade) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}
#endif

TEST_F(Faults, ALinkThatCannotBeReadIsNotGuessedAt) {
  const std::string link = dir_.file("link.h");
  ASSERT_EQ(symlink("version.h", link.c_str()), 0);
  SystemCalls faulty = realSystemCalls();
  faulty.readlink = failReadlink;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({"-q", link.c_str(), "-incbuild"}), kExitFailure);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(out_.str(), "Open file \"" + link + "\" failed.\n");
  EXPECT_EQ(err_.str(), "numra: " + link + ": Input/output error\n");
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27}));
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"link.h", "version.h"}));
}

// The descriptor of the last file of numra's that was created, whose
// fstat then fails.
int createdFd = -1;
const char* createdPrefix = ".numra-";
int openNotingCreated(int directory, const char* name, int flags, mode_t mode) {
  const int fd = ::openat(directory, name, flags, mode);
  if ((flags & O_CREAT) != 0 && std::strncmp(name, createdPrefix, std::strlen(createdPrefix)) == 0) {
    createdFd = fd;
  }
  return fd;
}
int failFstatOfCreated(int fd, struct stat* status) {
  if (fd >= 0 && fd == createdFd) return errno = EIO, -1;
  return ::fstat(fd, status);
}

// A file of numra's that was made and cannot be looked at is removed
// again: it would otherwise stay until the next run that writes there.
TEST_F(Faults, AFileOfNumrasThatCannotBeLookedAtIsRemovedAtOnce) {
  const std::string copy = dir_.file("c.h");
  const struct {
    const char* prefix;
    std::vector<const char*> args;
    std::string err;
  } cases[] = {
      {".numra-", {"-q", path_.c_str(), "-incbuild"},
       "Create file \"" + path_ + "\" failed.\n" + cause("Input/output error")},
      {".numra-copy-", {"-q", "--copy-to", copy.c_str(), path_.c_str(), "-incbuild"},
       "numra: the copy \"" + copy + "\" cannot be written; \"" + path_ +
           "\" was left unchanged\nnumra: " + copy + ": Input/output error\n"},
  };
  for (const auto& c : cases) {
    reset();
    createdFd = -1;
    createdPrefix = c.prefix;
    SystemCalls faulty = realSystemCalls();
    faulty.openat = openNotingCreated;
    faulty.fstat = failFstatOfCreated;
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run(c.args), kExitFailure) << c.err;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(out_.str() + err_.str(), c.err);
    EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27}));
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.err;
  }
}

// Where no kernel lock works, a first run's header is made with the rights
// that the umask leaves, as where one does.
TEST_F(Faults, AFirstRunWithoutKernelLocksGetsTheUsualMode) {
  const std::string fresh = dir_.file("fresh.h");
  SystemCalls faulty = realSystemCalls();
  faulty.flock = noFlock;
  faulty.recordLock = noRecordLock;
  setSystemCallsForTesting(&faulty);
  const mode_t umaskBefore = umask(022);
  EXPECT_EQ(run({"-q", fresh.c_str(), "-incbuild"}), kExitSuccess);
  umask(umaskBefore);
  setSystemCallsForTesting(nullptr);
  struct stat status;
  ASSERT_EQ(stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(numra_test::readFile(fresh), formatVersionHeader(VersionNumber{0, 0, 1}));
}

// --quiet drops the summary of a run that succeeds, not of one whose
// change may not last, which exits 1.
TEST_F(Faults, QuietStillSummarisesAChangeThatMayNotBeDurable) {
  SystemCalls faulty = realSystemCalls();
  faulty.fsync = failDirectoryFsync;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({"-q", path_.c_str(), "-incbuild"}), kExitFailure);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(out_.str(), "Version: 1.4-28\n");
  EXPECT_EQ(err_.str(), "numra: warning: the new numbers were written to \"" + path_ +
                            "\", but a crash now might undo that\n" + cause("Input/output error"));
}

// A copy's temporary file that another process holds locked is a live
// run's: it is neither removed nor written over, and the wait for it is
// bounded and said as a wait.
TEST_F(Faults, ACopyFileLockedByAnotherProcessIsWaitedForInVain) {
#ifndef F_OFD_SETLK
  GTEST_SKIP() << "no open-file-description locks here, so this process cannot stand in for another";
#else
  const std::string copy = dir_.file("c.h");
  const std::string temporary = dir_.file(numraFileName(NumraFile::Copy, "c.h"));
  numra_test::writeFile(temporary, "");
  const int held = ::open(temporary.c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &whole), 0);
  for (const bool dryRun : {false, true}) {
    std::vector<const char*> args = {"-q", "--copy-to", copy.c_str(), path_.c_str(), "-incbuild"};
    if (dryRun) args.insert(args.begin(), "--dry-run");
    EXPECT_EQ(run(args, std::chrono::milliseconds(100)), dryRun ? kExitSuccess : kExitFailure);
    EXPECT_EQ(out_.str(), dryRun ? "Version: 1.4-28\n" : "");
    EXPECT_EQ(err_.str(), dryRun ? "numra: dry run: nothing is written\n"
                                 : "numra: the copy \"" + copy + "\" cannot be written; \"" +
                                       path_ + "\" was left unchanged\nnumra: " + temporary +
                                       ": locked by another process (a run that writes the same "
                                       "copy)\n");
    EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27}));
  }
  ::close(held);
  EXPECT_EQ(numra_test::readFile(temporary), "");
  // Unlocked, it is a killed run's, and goes.
  EXPECT_EQ(run({"-q", "--copy-to", copy.c_str(), path_.c_str(), "-incbuild"}), kExitSuccess);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"c.h", "version.h"}));
  // Also by a run whose copy is current already, and stays as it is.
  const std::string current = numra_test::readFile(copy);
  numra_test::writeFile(temporary, "left by a killed run\n");
  EXPECT_EQ(run({"-q", "--copy-to", copy.c_str(), "--set", "1.4.28", path_.c_str()}), kExitSuccess);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(numra_test::readFile(copy), current);
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"c.h", "version.h"}));
#endif
}

TEST_F(Faults, ALockFileLeftBehindIsNamed) {
  SystemCalls faulty = realSystemCalls();
  faulty.flock = noFlock;
  faulty.recordLock = noRecordLock;
  setSystemCallsForTesting(&faulty);
  numra_test::writeFile(dir_.file(".numra-posix.lock"), "");
  EXPECT_EQ(run({path_.c_str(), "-incbuild"}, std::chrono::milliseconds(100)), kExitFailure);
  EXPECT_EQ(out_.str(), kBanner + "Lock file \"" + dir_.file(".numra-posix.lock") +
                            "\" is in the way; remove it if no run of numra is active.\n");
  EXPECT_EQ(err_.str(),
            "numra: " + dir_.file(".numra-posix.lock") + ": stood for the whole wait for the lock\n");
  unlink(dir_.file(".numra-posix.lock").c_str());
  // The lock file that Windows runs leave on purpose is no stale one.
  numra_test::writeFile(dir_.file(".numra.lock"), "");
  EXPECT_EQ(run({path_.c_str(), "-incbuild"}), kExitSuccess);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28}));
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{".numra.lock", "version.h"}));
}

// Each row rewrites the header in place, as where the directory refuses a
// temporary file.
TEST_F(Faults, AnInPlaceRewriteIsUndoneOrReported) {
  const std::string old = formatVersionHeader(VersionNumber{1, 4, 27});
  const std::string raised = formatVersionHeader(VersionNumber{1, 4, 28});
  const std::string shortHeader = formatVersionHeader(VersionNumber{1, 2, 3});
  const std::string longHeader = formatVersionHeader(VersionNumber{65535, 65535, 65535});
  const std::string largeHeader = longHeader + "/*" + std::string(5000, '*') + "*/\n";
  const std::string paddedHeader =
      longHeader + "/*" + std::string(4096 - longHeader.size() - 5, '*') + "*/\n";
  // The comment after the guard is the header's own, and stays.
  const std::string largeRewritten = shortHeader + largeHeader.substr(longHeader.size());
  const std::string writeFailed = kBanner + "Write file \"" + path_ + "\" failed.\n";
  const std::string damaged = "numra: warning: \"" + path_ +
                              "\" was only partly rewritten in place; check the file\n";
  const std::string notDurable = "numra: warning: the new numbers were written to \"" + path_ +
                                 "\", but a crash now might undo that\n";
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    std::string before;
    std::vector<const char*> args;  // nullptr: the header's path
    int status;
    std::string out;
    std::string err;
    std::string after;
  } cases[] = {
      // A write that stops part way is undone.
      {"a short write", [](SystemCalls& c) { c.write = halfThenFail; }, old,
       {nullptr, "-incbuild"}, 1, writeFailed, cause("No space left on device"), old},
      // The write ran past the old end: undone, the old length too.
      {"a longer header, cut short", [](SystemCalls& c) { c.write = nearlyThenFail; },
       shortHeader, {"--set", "65535.65535.65535", nullptr}, 1, writeFailed,
       cause("No space left on device"), shortHeader},
      // The old text cannot be read back to undo a write with: none is made.
      {"lseek", [](SystemCalls& c) { c.lseek = failLseek; }, old, {nullptr, "-incbuild"}, 1,
       writeFailed, cause("Input/output error"), old},
      {"no byte written", [](SystemCalls& c) { c.write = failWrite; }, shortHeader,
       {"--set", "65535.65535.65535", nullptr}, 1, writeFailed, cause("Input/output error"),
       shortHeader},
      // After the write nothing can be undone: the run says what was written.
      {"fsync", [](SystemCalls& c) { c.fsync = failFileFsync; }, old,
       {nullptr, "-incbuild"}, 1, kBanner + "Version: 1.4-28\n", notDurable + cause("Input/output error"), raised},
      // The new text is in, but the old tail could not be cut off: the old
      // text is put back.
      {"a large header, not truncated", [](SystemCalls& c) { c.ftruncate = failTruncate; },
       largeHeader, {"--set", "1.2.3", nullptr}, 1, writeFailed, cause("Input/output error"),
       largeHeader},
      // What cannot be put back is reported.
      {"a large header, neither truncated nor put back",
       [](SystemCalls& c) {
         c.ftruncate = failTruncate;
         c.write = wholeThenFail;
       },
       largeHeader, {"--set", "1.2.3", nullptr}, 1, writeFailed,
       damaged + cause("Input/output error"), largeRewritten + largeHeader.substr(largeRewritten.size())},
      {"a short write that cannot be undone", [](SystemCalls& c) { c.write = halfThenAlwaysFail; },
       old, {nullptr, "-incbuild"}, 1, writeFailed, damaged + cause("No space left on device"),
       raised.substr(0, raised.size() / 2) + old.substr(raised.size() / 2)},
      {"a longer header, cut short, not cut back",
       [](SystemCalls& c) {
         c.write = nearlyThenFail;
         c.ftruncate = failTruncate;
       },
       shortHeader, {"--set", "65535.65535.65535", nullptr}, 1, writeFailed,
       damaged + cause("No space left on device"),
       shortHeader + longHeader.substr(shortHeader.size(), longHeader.size() - 2 - shortHeader.size())},
      // A header that numra wrote is overwritten whole by one write: what is
      // there before the truncation, which is what a kill then leaves, is
      // the new header and blanks.
      // The old text is read back whole, however few bytes each read gives.
      {"a short write, after reads of one byte", [](SystemCalls& c) {
         c.read = oneByteRead;
         c.write = halfThenFail;
       },
       old, {"--set", "9.4.27", nullptr}, 1, writeFailed, cause("No space left on device"), old},
      // A file of comments is filled after all of its bytes.
      {"a file of comments", [](SystemCalls&) {}, "// v\n", {"-q", nullptr, "-incbuild"}, 0, "", "",
       "// v\n" + formatVersionHeader(VersionNumber{0, 0, 1})},
      // The largest header rewritten by one write, its frame kept.
      {"a header of the largest padded size, not truncated",
       [](SystemCalls& c) { c.ftruncate = failTruncate; }, paddedHeader,
       {"-q", "--set", "1.2.3", nullptr}, 0, "", "",
       shortHeader + paddedHeader.substr(longHeader.size()) +
           std::string(longHeader.size() - shortHeader.size(), ' ')},
      {"a header of numra's, not truncated", [](SystemCalls& c) { c.ftruncate = failTruncate; },
       longHeader, {"-q", "--set", "1.2.3", nullptr}, 0, "", "",
       shortHeader + std::string(longHeader.size() - shortHeader.size(), ' ')},
  };
  for (const auto& c : cases) {
    numra_test::writeFile(path_, c.before);
    calls = 0;
    SystemCalls faulty = realSystemCalls();
    faulty.openat = refuseTemporaryOpen;
    c.fault(faulty);
    std::vector<const char*> args = c.args;
    for (const char*& arg : args) {
      if (arg == nullptr) arg = path_.c_str();
    }
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run(args), c.status) << c.what;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(out_.str(), c.out) << c.what;
    EXPECT_EQ(err_.str(), c.err) << c.what;
    EXPECT_EQ(contents(), c.after) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

// A header's own frame is kept by both ways of writing it: renamed into
// place, and rewritten in place, where a write that stops part way is
// undone. The 64 MiB before the numbers are copied or left where they are,
// never held whole.
TEST_F(Faults, ALargeFrameIsKeptByEveryWayOfWriting) {
  const std::string opening = "/*" + std::string(64 << 20, '*') + "*/\n";
  const std::string before = opening + "#ifndef BIG_H\n#define BIG_H\n";
  const std::string after = "#endif // BIG_H\n/* " + std::string(5000, '-') + " */\n";
  const auto header = [&](int build) {
    return before + "#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t" +
           std::to_string(build) + "\n" + after;
  };
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    int status;
    int build;  // what the header holds after
  } cases[] = {
      {"renamed into place", [](SystemCalls&) {}, 0, 10},
      {"renamed into place, after reads of at most 4 KiB", [](SystemCalls& c) { c.read = smallRead; },
       0, 10},
      {"in place", [](SystemCalls& c) { c.openat = refuseTemporaryOpen; }, 0, 10},
      {"in place, a write that stops part way",
       [](SystemCalls& c) {
         c.openat = refuseTemporaryOpen;
         c.write = halfThenFail;
       },
       1, 9},
      // What follows the numbers cannot be read again to keep it.
      {"the frame unread", [](SystemCalls& c) { c.lseek = failLseek; }, 1, 9},
  };
  for (const auto& c : cases) {
    numra_test::writeFile(path_, header(9));
    calls = 0;
    SystemCalls faulty = realSystemCalls();
    c.fault(faulty);
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run({"-q", path_.c_str(), "-incbuild"}), c.status) << c.what << ": " << err_.str();
    setSystemCallsForTesting(nullptr);
    EXPECT_TRUE(contents() == header(c.build)) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

// A signal once the header has begun to change ends the run, but only after
// the change is complete and durable, and the run has said what it wrote.
TEST_F(Faults, ASignalDuringTheChangeWaitsForItsEnd) {
  const std::string shortHeader = formatVersionHeader(VersionNumber{1, 2, 3});
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
  } cases[] = {
      {"rename", [](SystemCalls& c) { c.renameat = signalThenRename; }},
      {"in place",
       [](SystemCalls& c) {
         c.openat = refuseTemporaryOpen;
         c.write = signalThenWrite;
       }},
  };
  for (const auto& c : cases) {
    numra_test::writeFile(path_, formatVersionHeader(VersionNumber{65535, 65535, 65535}));
    const auto setUnderFault = [&](TextOutput& err) {
      SystemCalls faulty = realSystemCalls();
      c.fault(faulty);
      setSystemCallsForTesting(&faulty);
      const char* args[] = {"numra", "--set", "1.2.3", path_.c_str()};
      StringSource in;
      return runNumra(4, args, in, out_, err, kLockTimeout);
    };
    const auto interrupted = [&] {
      ConsoleOutput err(2, false);
      setUnderFault(err);
    };
    EXPECT_EXIT(interrupted(), testing::KilledBySignal(SIGTERM),
                "^numra: the new numbers were written to .*: 1\\.2-3\n$")
        << c.what;
    EXPECT_EQ(contents(), shortHeader) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;

    // One that the caller ignores, as a shell does for background jobs,
    // changes nothing about the run.
    numra_test::writeFile(path_, formatVersionHeader(VersionNumber{65535, 65535, 65535}));
    const auto ignored = [&] {
      signal(SIGTERM, SIG_IGN);
      StringOutput err;
      const int status = setUnderFault(err);
      const bool summarised = out_.str().find("Version: 1.2-3\n") != std::string::npos;
      std::exit(status == 0 && summarised && err.str().empty() ? 0 : 3);
    };
    EXPECT_EXIT(ignored(), testing::ExitedWithCode(0), "^$") << c.what;
    EXPECT_EQ(contents(), shortHeader) << c.what;
  }
}

// From the moment the header has changed, a signal that ends the run says
// which numbers were written, whatever the run was doing: flushing a change
// that is not durable, writing the copy or unlocking; and no copy is
// written once a signal waits to end the run.
TEST_F(Faults, ASignalAfterTheChangeReportsIt) {
  const std::string copy = dir_.file("c.h");
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    bool withCopy;
    int signal;
  } cases[] = {
      {"a commit that is not durable",
       [](SystemCalls& c) {
         c.renameat = signalThenRename;
         c.fsync = failDirectoryFsync;
       },
       false, SIGTERM},
      {"in place, not durable",
       [](SystemCalls& c) {
         c.openat = refuseTemporaryOpen;
         c.write = signalThenWrite;
         c.fsync = failFileFsync;
       },
       false, SIGTERM},
      {"a signal during the change, with a copy to write",
       [](SystemCalls& c) { c.renameat = signalThenRename; }, true, SIGTERM},
      // Not held: the run ends at once, and its temporary copy goes.
      {"the copy's move into place",
       [](SystemCalls& c) { c.renameatFlags = signalThenRenameFlags; }, true, SIGTERM},
      {"the unlock", [](SystemCalls& c) { c.flock = signalAtUnlock; }, false, SIGHUP},
      // Not held: the flushes after the change end at once, with the report.
      {"the directory's flush", [](SystemCalls& c) { c.fsync = signalAtDirectoryFsync; }, false,
       SIGTERM},
      {"in place, the flush",
       [](SystemCalls& c) {
         c.openat = refuseTemporaryOpen;
         c.fsync = signalAtFileFsync;
       },
       false, SIGTERM},
  };
  for (const auto& c : cases) {
    numra_test::writeFile(path_, formatVersionHeader(VersionNumber{65535, 65535, 65535}));
    ::unlink(copy.c_str());
    const auto interrupted = [&] {
      SystemCalls faulty = realSystemCalls();
      c.fault(faulty);
      setSystemCallsForTesting(&faulty);
      std::vector<const char*> args = {"numra", "-q", "--set", "1.2.3", path_.c_str()};
      if (c.withCopy) args.insert(args.begin() + 1, {"--copy-to", copy.c_str()});
      StringSource in;
      ConsoleOutput err(2, false);
      runNumra(static_cast<int>(args.size()), args.data(), in, out_, err, kLockTimeout);
    };
    EXPECT_EXIT(interrupted(), testing::KilledBySignal(c.signal),
                "^numra: the new numbers were written to .*: 1\\.2-3\n$")
        << c.what;
    EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 2, 3})) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

// Before the header changes, nothing holds a signal, also not a file of
// numra's that is recorded for removal (the fallback lock file, a first
// run's header): the run ends at once, and leaves nothing.
TEST_F(Faults, ASignalBeforeTheChangeEndsTheRunAtOnce) {
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    bool firstRun;
  } cases[] = {
      {"reading, under the fallback lock file",
       [](SystemCalls& c) {
         c.flock = noFlock;
         c.recordLock = noRecordLock;
         c.read = signalThenRead;
       },
       false},
      {"a first run, making the temporary file",
       [](SystemCalls& c) { c.openat = signalAtTemporaryOpen; }, true},
      // Made and recorded with no signal in between: it goes with the run.
      {"the moment the temporary file is made",
       [](SystemCalls& c) { c.openat = signalAfterTemporaryOpen; }, false},
      // Held until the temporary file is written, it ends the run before
      // the rename.
      {"writing the temporary file", [](SystemCalls& c) { c.write = signalThenWrite; }, false},
      // The header that the first run made empty to lock goes with it.
      {"a first run, writing the temporary file",
       [](SystemCalls& c) { c.write = signalThenWrite; }, true},
      // Not held across the temporary file's flush either.
      {"flushing the temporary file", [](SystemCalls& c) { c.fsync = signalAtFileFsync; }, false},
      {"a first run, flushing the temporary file",
       [](SystemCalls& c) { c.fsync = signalAtFileFsync; }, true},
  };
  for (const auto& c : cases) {
    reset();
    if (c.firstRun) ::unlink(path_.c_str());
    const auto interrupted = [&] {
      SystemCalls faulty = realSystemCalls();
      c.fault(faulty);
      setSystemCallsForTesting(&faulty);
      const char* args[] = {"numra", "-q", path_.c_str(), "-incbuild"};
      StringSource in;
      ConsoleOutput err(2, false);
      runNumra(4, args, in, out_, err, kLockTimeout);
    };
    EXPECT_EXIT(interrupted(), testing::KilledBySignal(SIGTERM), "^$") << c.what;
    if (c.firstRun) {
      EXPECT_TRUE(dir_.list().empty()) << c.what;
    } else {
      EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27})) << c.what;
      EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
    }
  }
}

// The fallback lock file, once this run has removed it, is no longer its
// own: another run's, made at once under the same name, stays when a signal
// ends this run afterwards, as it writes its last output.
bool lockFileRemade = false;
int remakeLockFileAfterUnlink(int directory, const char* name, int flags) {
  const int removed = ::unlinkat(directory, name, flags);
  if (removed == 0 && std::strcmp(name, ".numra-posix.lock") == 0) {
    const int fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
    lockFileRemade = fd >= 0;
  }
  return removed;
}
ssize_t signalAtWriteOnceLockFileRemade(int fd, const void* data, size_t size) {
  if (lockFileRemade) kill(getpid(), SIGHUP);
  return ::write(fd, data, size);
}

TEST_F(Faults, ASignalAfterTheLockFileIsRemovedLeavesAnotherRunsLockFile) {
  const auto interrupted = [&] {
    SystemCalls faulty = realSystemCalls();
    faulty.flock = noFlock;
    faulty.recordLock = noRecordLock;
    faulty.unlinkat = remakeLockFileAfterUnlink;
    faulty.write = signalAtWriteOnceLockFileRemade;
    setSystemCallsForTesting(&faulty);
    const char* args[] = {"numra", path_.c_str(), "-incbuild"};
    StringSource in;
    ConsoleOutput shown(2, false), err(2, false);
    runNumra(3, args, in, shown, err, kLockTimeout);
  };
  EXPECT_EXIT(interrupted(), testing::KilledBySignal(SIGHUP),
              "\nnumra: the new numbers were written to .*: 1\\.4-28\n$");
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28}));
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{".numra-posix.lock", "version.h"}));
}

// A rewrite in place that stops part way and is undone has changed nothing:
// a signal after it, as the run unlocks, ends the run without a report of
// numbers written, and the header is the old one.
TEST_F(Faults, ASignalAfterAnUndoneRewriteInPlaceReportsNoChange) {
  const auto interrupted = [&] {
    SystemCalls faulty = realSystemCalls();
    faulty.openat = refuseTemporaryOpen;
    faulty.write = halfThenFail;
    faulty.flock = signalAtUnlock;
    setSystemCallsForTesting(&faulty);
    const char* args[] = {"numra", "-q", path_.c_str(), "-incbuild"};
    StringSource in;
    ConsoleOutput err(2, false);
    runNumra(4, args, in, out_, err, kLockTimeout);
  };
  EXPECT_EXIT(interrupted(), testing::KilledBySignal(SIGHUP), "^$");
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 27}));
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"});
}

// A signal that numra does not handle, once the header has changed, waits
// for the run's last output; then the run says which numbers it wrote, and
// the signal ends it.
void unhandledSignalWaitsForTheLastOutput(int signal, const std::string& path) {
  unhandledSignal = signal;
  const auto interrupted = [&] {
    SystemCalls faulty = realSystemCalls();
    faulty.fsync = unhandledSignalAtDirectoryFsync;
    setSystemCallsForTesting(&faulty);
    const char* args[] = {"numra", "--set", "1.2.3", path.c_str()};
    StringSource in;
    // The summary goes to standard error too, to be seen before the report.
    ConsoleOutput shown(2, false), err(2, false);
    runNumra(4, args, in, shown, err, kLockTimeout);
  };
  EXPECT_EXIT(interrupted(), testing::KilledBySignal(signal),
              "Version: 1\\.2-3\nnumra: the new numbers were written to .*: 1\\.2-3\n$");
  EXPECT_EQ(numra_test::readFile(path), formatVersionHeader(VersionNumber{1, 2, 3}));

  // One that the caller ignores is let through as ignored: the run ends
  // as it would have, and says nothing more.
  // A quiet raise with the signal at the directory's fsync, once `prepare`
  // has set how the caller takes it: exits 0 where it says nothing.
  const auto quietRaise = [&](void (*prepare)(int)) {
    prepare(signal);
    SystemCalls faulty = realSystemCalls();
    faulty.fsync = unhandledSignalAtDirectoryFsync;
    setSystemCallsForTesting(&faulty);
    const char* args[] = {"numra", "-q", path.c_str(), "-incbuild"};
    StringSource in;
    StringOutput out, err;
    const int status = runNumra(4, args, in, out, err, kLockTimeout);
    std::exit(status == kExitSuccess && err.str().empty() ? 0 : 3);
  };
  EXPECT_EXIT(quietRaise([](int ignoredSignal) { ::signal(ignoredSignal, SIG_IGN); }),
              testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(numra_test::readFile(path), formatVersionHeader(VersionNumber{1, 2, 4}));

  // One that the caller blocks stays blocked: it ends nothing, and the run
  // says nothing more.
  EXPECT_EXIT(quietRaise([](int blockedSignal) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, blockedSignal);
                sigprocmask(SIG_BLOCK, &set, nullptr);
              }),
              testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(numra_test::readFile(path), formatVersionHeader(VersionNumber{1, 2, 5}));
}

TEST_F(Faults, AnUnhandledSignalAfterTheChangeWaitsForTheLastOutput) {
  unhandledSignalWaitsForTheLastOutput(SIGVTALRM, path_);
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"});
}

TEST_F(Faults, ARealTimeSignalAfterTheChangeWaitsForTheLastOutput) {
  if (!waitsWhenBlocked(SIGRTMAX - 1)) {
    GTEST_SKIP() << "SIGRTMAX-1 is not kept pending here (an emulator short of real-time "
                    "signals)";
  }
  unhandledSignalWaitsForTheLastOutput(SIGRTMAX - 1, path_);
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"});
}

// The signal that ends lock waits stays ignored where the caller ignores
// it, also after a wait: one that comes during the change changes nothing.
TEST_F(Faults, AnIgnoredWakeSignalStaysIgnored) {
  const auto run = [&] {
    signal(SIGRTMAX, SIG_IGN);
    const int directory = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    flock(directory, LOCK_EX);
    const int waited = this->run({path_.c_str(), "-incbuild"}, std::chrono::milliseconds(20));
    close(directory);
    SystemCalls faulty = realSystemCalls();
    faulty.renameat = realtimeSignalThenRename;
    setSystemCallsForTesting(&faulty);
    const int raised = this->run({"-q", path_.c_str(), "-incbuild"});
    std::exit(waited == kExitFailure && raised == kExitSuccess && err_.str().empty() ? 0 : 3);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28}));
}

TEST_F(Faults, ALockFileThatCannotBeRemovedIsReported) {
  SystemCalls faulty = realSystemCalls();
  faulty.flock = noFlock;
  faulty.recordLock = noRecordLock;
  faulty.unlinkat = failUnlink;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(run({path_.c_str(), "-incbuild"}), kExitSuccess);
  setSystemCallsForTesting(nullptr);
  EXPECT_EQ(out_.str(), kBanner + "Version: 1.4-28\n");
  EXPECT_EQ(err_.str(), "numra: warning: the lock file \"" + dir_.file(".numra-posix.lock") +
                            "\" could not be removed; remove it by hand\n" +
                            cause("Input/output error"));
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28}));
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{".numra-posix.lock", "version.h"}));
}

// The copy replaces only the file that was judged to be a copy: one that
// another process swaps in for it meanwhile, or puts where nothing stood,
// is neither replaced nor lost.
TEST_F(Faults, ACopyNeverReplacesAFileThatWasNotJudged) {
  copyPath = dir_.file("c.h");
  sourcePath = dir_.file("main.c");
  const std::string mark =
      "/* Written by numra --copy-to; edit the header it copies, not this file. */\n";
  const std::string oldCopy = mark + formatVersionHeader(VersionNumber{1, 4, 26});
  const std::string newCopy = mark + formatVersionHeader(VersionNumber{1, 4, 28});
  const std::string refused = "numra: the new numbers were written to \"" + path_ +
                              "\", but not to its copy \"" + copyPath + "\": File exists\n" +
                              "numra: \"" + copyPath +
                              "\" is not a copy that numra wrote, and was left alone; delete it "
                              "if it is an old copy\n";
  const std::string failed = "numra: the new numbers were written to \"" + path_ +
                             "\", but not to its copy \"" + copyPath + "\": Input/output error\n";
  const struct {
    const char* what;
    bool copyBefore;  // an old copy stands at the copy's path
    void (*fault)(SystemCalls&);
    int status;
    std::string err;
    std::string copy;    // at the copy's path after the run
    std::string source;  // at the source's path, "" for none
  } cases[] = {
      {"swapped with a source", true, [](SystemCalls& c) { c.renameatFlags = swapThenRename; }, 1,
       refused, kSource, oldCopy},
      {"a source put where nothing stood", false,
       [](SystemCalls& c) { c.renameatFlags = swapThenRename; }, 1, refused, kSource, ""},
      // Without an exchange, what comes in before the last look is found.
      {"no exchange, swapped with a source", true,
       [](SystemCalls& c) { c.renameatFlags = swapThenNoRenameFlags; }, 1, refused, kSource, oldCopy},
      {"no exchange, a source put where nothing stood", false,
       [](SystemCalls& c) { c.renameatFlags = swapThenNoRenameFlags; }, 1, refused, kSource, ""},
      {"no exchange, over a copy", true, [](SystemCalls& c) { c.renameatFlags = noRenameFlags; },
       0, "", newCopy, kSource},
      {"no exchange, where nothing stood", false,
       [](SystemCalls& c) { c.renameatFlags = noRenameFlags; }, 0, "", newCopy, ""},
      {"an exchange, over a copy", true, [](SystemCalls&) {}, 0, "", newCopy, kSource},
      {"a rename that replaces nothing", false, [](SystemCalls&) {}, 0, "", newCopy, ""},
      // The file at the temporary name is no longer the run's: it stays.
      {"a source put at the temporary name", true,
       [](SystemCalls& c) { c.renameatFlags = plantThenFail; }, 1, failed, oldCopy, ""},
  };
  for (const auto& c : cases) {
    reset();
    plantedName.clear();
    for (const std::string& name : dir_.list()) {
      if (name != "version.h") ::unlink(dir_.file(name).c_str());
    }
    if (c.copyBefore) {
      numra_test::writeFile(copyPath, oldCopy);
      numra_test::writeFile(sourcePath, kSource);
    }
    SystemCalls faulty = realSystemCalls();
    c.fault(faulty);
    setSystemCallsForTesting(&faulty);
    EXPECT_EQ(run({"-q", "--copy-to", copyPath.c_str(), path_.c_str(), "-incbuild"}), c.status)
        << c.what;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(err_.str(), c.err) << c.what;
    EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28})) << c.what;
    EXPECT_EQ(numra_test::readFile(copyPath), c.copy) << c.what;
    std::vector<std::string> files{"c.h", "version.h"};
    if (!c.source.empty()) {
      EXPECT_EQ(numra_test::readFile(sourcePath), c.source) << c.what;
      files = {"c.h", "main.c", "version.h"};
    }
    if (!plantedName.empty()) {
      EXPECT_EQ(numra_test::readFile(dir_.file(plantedName)), kSource) << c.what;
      files.insert(files.begin(), plantedName);
    }
    EXPECT_EQ(dir_.list(), files) << c.what;
  }
}

}  // namespace
}  // namespace numra
