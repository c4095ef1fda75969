// The header on disk through the platform interface, on POSIX systems.
#include "header_file.h"
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace numra {
namespace {

// Each test gets a fresh fixture object and so its own directory, which lets the tests compare
// whole listings and catch any file left behind.
class OnDisk : public testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir.file(name); }
  numra_test::TempDir dir;
};

// Opens the header at `path` to write, as a run does before it writes;
// null, with the test failed, where that does not work.
std::unique_ptr<HeaderFile> openToWrite(const std::string& path) {
  // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value,
  // so callers must test the result for null before using it.
  OpenedHeader opened = HeaderFile::open(path, Access::Write, std::chrono::seconds(5));
  EXPECT_EQ(opened.locked.result, StepResult::Done);
  EXPECT_EQ(opened.read.result, StepResult::Done);
  EXPECT_EQ(opened.writable.result, StepResult::Done);
  if (opened.writable.result != StepResult::Done) return nullptr;
  return std::move(opened.header);
}

TEST_F(OnDisk, ACommitFollowsChainsOfLinksAndKeepsTheMode) {
  ASSERT_EQ(mkdir(file("real").c_str(), 0755), 0);
  numra_test::writeFile(file("real/version.h"), "old");
  ASSERT_EQ(chmod(file("real/version.h").c_str(), 0640), 0);
  // One link is relative and the next absolute: link2 leads to link1, which leads to
  // real/version.h, read from the directory that holds link1.
  ASSERT_EQ(symlink("real/version.h", file("link1").c_str()), 0);
  ASSERT_EQ(symlink(file("link1").c_str(), file("link2").c_str()), 0);
  {
    const std::unique_ptr<HeaderFile> header = openToWrite(file("link2"));
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->replace("new").result, CommitResult::Written);
  }
  EXPECT_EQ(numra_test::readFile(file("real/version.h")), "new");
  struct stat status;
  // lstat looks at the link itself, so a commit that had put a regular file over link1 would show
  // here.
  ASSERT_EQ(lstat(file("link1").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(stat(file("real/version.h").c_str(), &status), 0);
  // The mask drops the file type bits. A file newly made with 0666 under the common umask 022
  // would have 0644, so 0640 shows that the mode was carried over.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.list("real"), std::vector<std::string>{"version.h"});
}

// A Windows run on the same tree (through wine or Samba) holds a record
// lock on the first byte of its lock file for its whole run.
TEST_F(OnDisk, AWindowsRunsLockFileIsWaitedForAndLeftInPlace) {
  numra_test::writeFile(file("version.h"), "old");
  numra_test::writeFile(file(".numra.lock"), "");
  const int windows = open(file(".numra.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(windows, 0);
#ifdef F_OFD_SETLK
  // The braces zero l_start, so the lock covers byte 0 alone, and l_pid, which must be 0 for this
  // command.
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_len = 1;
  // A lock owned by the open file description conflicts even within one process, where ordinary
  // record locks would not.
  ASSERT_EQ(fcntl(windows, F_OFD_SETLK, &byte), 0);
#else
  close(windows);
  GTEST_SKIP() << "no open-file-description locks here, so this process cannot stand in for another";
#endif
  // The first try locks the header, then sees the lock file and starts over; the second waits for
  // that file until the one 100 ms deadline that both share. A shared lock conflicts with the
  // write lock too.
  for (const Access access : {Access::Write, Access::Check, Access::Read}) {
    const OpenedHeader opened =
        HeaderFile::open(file("version.h"), access, std::chrono::milliseconds(100));
    EXPECT_EQ(opened.locked.result, StepResult::TimedOut);
    EXPECT_EQ(opened.header, nullptr);
  }
  // Closing the only descriptor of this description drops its lock, so the next open can succeed.
  close(windows);
  {
    const std::unique_ptr<HeaderFile> header = openToWrite(file("version.h"));
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->replace("new").result, CommitResult::Written);
    EXPECT_EQ(header->close(), 0);
  }
  EXPECT_EQ(numra_test::readFile(file("version.h")), "new");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{".numra.lock", "version.h"}));
}

TEST_F(OnDisk, AnUncommittedReplacementLeavesNothing) {
  // The temporary dies at the end of the statement, so here the destructor alone cleans up; the
  // block below calls close() first, and the destructor then runs it again.
  numra_test::writeFile(file("version.h"), "old");
  { ASSERT_NE(openToWrite(file("version.h")), nullptr); }
  {
    const std::unique_ptr<HeaderFile> header = openToWrite(file("version.h"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->close(), 0);
  }
  EXPECT_EQ(numra_test::readFile(file("version.h")), "old");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(OnDisk, AFatalSignalRemovesThePendingFileAndStillEndsTheProcess) {
  numra_test::writeFile(file("version.h"), "old");
  // SIGABRT, as a fault would, ends the process at once (a sanitizer keeps
  // the fault signals for itself); the others wait until the temporary file
  // is gone, and a commit then changes nothing.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGABRT}) {
    for (const bool commit : {false, true}) {
      // The signal ends the process that raises it, so each pairing of signal and ending needs its
      // own child.
      const pid_t child = fork();
      if (child == 0) {
        OpenedHeader opened =
            HeaderFile::open(file("version.h"), Access::Write, std::chrono::seconds(5));
        if (opened.header == nullptr || opened.read.result != StepResult::Done ||
            opened.writable.result != StepResult::Done) {
          // The child reports by exit code: 3 for a failed open, 4 for no pending file, 5 for
          // surviving the signal. _exit skips destructors, so the parent's directory is not
          // removed.
          _exit(3);
        }
        // The two entries are version.h and the pending file; without the second, the removal
        // would go untested.
        if (numra_test::TempDir::countEntries(dir.path()) != 2) _exit(4);
        raise(signal);
        if (commit) {
          opened.header->replace("new");
        } else {
          opened.header->close();
        }
        _exit(5);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ", exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), signal);
      // The next child starts from this same directory, so a leftover would also upset its count
      // of two.
      EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"}) << "signal " << signal;
      EXPECT_EQ(numra_test::readFile(file("version.h")), "old") << "signal " << signal;
    }
  }
}

TEST(PrepareProcess, PutsTheNullDeviceOnClosedDescriptors) {
  const pid_t child = fork();
  if (child == 0) {
    // Done in a child, so that the test program keeps its own standard output.
    close(1);
    const StandardStreams streams = prepareProcess();
    struct stat status, null;
    // st_rdev is the device that a node stands for; st_dev would only tell which file system holds
    // the node.
    const bool onNull = fstat(1, &status) == 0 && stat("/dev/null", &null) == 0 &&
                        status.st_rdev == null.st_rdev;
    _exit(streams.outputClosed && !streams.inputClosed && onNull ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace numra
