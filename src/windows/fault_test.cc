// Each Win32 call of the fault seam, failing: the run must say so
// truthfully and the header must survive.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "driver.h"
#include "error_text.h"
#include "path_exists.h"
#include "temp_dir.h"
#include "windows/critical_section.h"
#include "windows/lock.h"
#include "windows/system_calls.h"

namespace numra {
namespace {

const std::string kBanner =
    "\n-----------------------\nNUMRA - Version Control\n-----------------------\n";

int calls = 0;  // how often the faulty call was reached in this row

const SystemCalls& real() { return realSystemCalls(); }

DWORD fullDisk(HANDLE, const void*, DWORD, DWORD&) { return ERROR_DISK_FULL; }
// Writes half, then finds the disk full.
DWORD halfThenFull(HANDLE file, const void* data, DWORD size, DWORD& written) {
  if (calls++ == 0) return real().writeFile(file, data, size / 2, written);
  return ERROR_DISK_FULL;
}
DWORD failRead(HANDLE, void*, DWORD, DWORD&) { return ERROR_CRC; }
DWORD failWrite(HANDLE, const void*, DWORD, DWORD&) { return ERROR_IO_DEVICE; }
// Writes half, or all but two bytes, fails the next call, then works again.
template <DWORD cut(DWORD)>
DWORD partlyThenFull(HANDLE file, const void* data, DWORD size, DWORD& written) {
  switch (calls++) {
    case 0: return real().writeFile(file, data, cut(size), written);
    case 1: return ERROR_DISK_FULL;
    default: return real().writeFile(file, data, size, written);
  }
}
constexpr DWORD half(DWORD size) { return size / 2; }
constexpr DWORD allButTwo(DWORD size) { return size - 2; }
DWORD failFilePointer(HANDLE, ULONGLONG) { return ERROR_IO_DEVICE; }
DWORD failSize(HANDLE, ULONGLONG&) { return ERROR_IO_DEVICE; }
// A directory that refuses the temporary file, and a header that another
// program holds without sharing it the first time it is opened to be
// rewritten.
DWORD noTemporaryAndHeldOnce(const wchar_t* path, DWORD access, DWORD share, DWORD how, DWORD flags,
                             HANDLE& file) {
  if (how == CREATE_NEW) return ERROR_ACCESS_DENIED;
  if (how == OPEN_EXISTING && access == (GENERIC_READ | GENERIC_WRITE) && calls++ == 0) {
    return ERROR_SHARING_VIOLATION;
  }
  return real().createFile(path, access, share, how, flags, file);
}
// Writes the first call whole, or half of it, then fails every call.
DWORD wholeThenFail(HANDLE file, const void* data, DWORD size, DWORD& written) {
  if (calls++ == 0) return real().writeFile(file, data, size, written);
  return ERROR_IO_DEVICE;
}
DWORD halfThenAlwaysFull(HANDLE file, const void* data, DWORD size, DWORD& written) {
  if (calls++ == 0) return real().writeFile(file, data, size / 2, written);
  return ERROR_DISK_FULL;
}
DWORD failFileSize(HANDLE, ULONGLONG) { return ERROR_IO_DEVICE; }
// Each write counted, as one that rewrites a header in place.
DWORD countedWrite(HANDLE file, const void* data, DWORD size, DWORD& written) {
  ++calls;
  return real().writeFile(file, data, size, written);
}
DWORD failFlush(HANDLE) { return ERROR_IO_DEVICE; }
// Flushes the replacement, then fails the flush of the replaced header.
DWORD failSecondFlush(HANDLE file) {
  if (calls++ == 0) return real().flushFileBuffers(file);
  return ERROR_IO_DEVICE;
}
DWORD failClose(HANDLE file) {
  real().closeHandle(file);
  return ERROR_IO_DEVICE;
}
DWORD failMove(const wchar_t*, const wchar_t*, DWORD) { return ERROR_IO_DEVICE; }
DWORD failReplace(const wchar_t*, const wchar_t*) { return ERROR_IO_DEVICE; }
// What ReplaceFileW reports when it moved the old header away but could not
// put the new one in its place.
DWORD replaceMovesOnlyTheOld(const wchar_t*, const wchar_t*) { return ERROR_UNABLE_TO_MOVE_REPLACEMENT_2; }
DWORD failLock(HANDLE, DWORD, ULONGLONG) { return ERROR_NOT_SUPPORTED; }
// The rename by handle as systems before Windows 10 1607 (and wine) answer
// it, and as one that fails.
template <DWORD code>
DWORD renameByHandleFails(HANDLE, const wchar_t*) {
  return code;
}
// Another program's byte-range lock on the header, released after one read.
DWORD lockedOnce(HANDLE file, void* data, DWORD size, DWORD& got) {
  if (calls++ == 0) return ERROR_LOCK_VIOLATION;
  return real().readFile(file, data, size, got);
}
// A read or a rename refused by the rights, counted.
DWORD deniedRead(HANDLE, void*, DWORD, DWORD&) {
  ++calls;
  return ERROR_ACCESS_DENIED;
}
DWORD deniedMove(const wchar_t*, const wchar_t*, DWORD) {
  ++calls;
  return ERROR_ACCESS_DENIED;
}
DWORD deniedRenameByHandle(HANDLE, const wchar_t*) {
  ++calls;
  return ERROR_ACCESS_DENIED;
}
// Opens for deletion refused by the rights, the rest as usual.
DWORD noDeleteRight(const wchar_t* path, DWORD access, DWORD share, DWORD how, DWORD flags, HANDLE& file) {
  if (access == DELETE) return ERROR_ACCESS_DENIED;
  return real().createFile(path, access, share, how, flags, file);
}
// The same, but only once the first look found the header deletable, as
// when its rights change during the run.
int deleteLooks = 0;
DWORD noDeleteRightAfterALook(const wchar_t* path, DWORD access, DWORD share, DWORD how, DWORD flags,
                              HANDLE& file) {
  if (access == DELETE && deleteLooks++ > 0) return ERROR_ACCESS_DENIED;
  return real().createFile(path, access, share, how, flags, file);
}
DWORD failFullPath(const wchar_t*, wchar_t*, DWORD, DWORD&) { return ERROR_FILENAME_EXCED_RANGE; }
DWORD failAttributes(const wchar_t*, DWORD&) { return ERROR_ACCESS_DENIED; }
DWORD failGetAccessList(HANDLE, PACL&, PSECURITY_DESCRIPTOR&) { return ERROR_PRIVILEGE_NOT_HELD; }
DWORD failSetBasicInfo(HANDLE, const FILE_BASIC_INFO&) { return ERROR_ACCESS_DENIED; }
// Every file has the same 64-bit index, as two may on ReFS.
DWORD sameIndex(HANDLE, BY_HANDLE_FILE_INFORMATION& info) {
  info = {};
  return ERROR_SUCCESS;
}
// Each look finds another file, as when the header is replaced each time.
DWORD newIdEachLook(HANDLE, FILE_ID_INFO& id) {
  id = {};
  id.FileId.Identifier[0] = static_cast<BYTE>(++calls);
  return ERROR_SUCCESS;
}
DWORD noFileId(HANDLE, FILE_ID_INFO&) { return ERROR_INVALID_PARAMETER; }
// Every file is a character device, as a console or a serial port is.
DWORD notADisk(HANDLE, DWORD& type) {
  type = FILE_TYPE_CHAR;
  return ERROR_SUCCESS;
}
// A handle the system cannot tell the type of.
DWORD noFileType(HANDLE, DWORD& type) {
  type = FILE_TYPE_UNKNOWN;
  return ERROR_INVALID_HANDLE;
}
// A file that cannot be removed, counted.
template <DWORD code>
DWORD deleteFails(const wchar_t*) {
  ++calls;
  return code;
}
// An unlock or a close that fails, counted; the close still closes.
DWORD failUnlock(HANDLE, ULONGLONG) {
  ++calls;
  return ERROR_NOT_LOCKED;
}
HANDLE writtenFile = INVALID_HANDLE_VALUE;
DWORD noteWrite(HANDLE file, const void* data, DWORD size, DWORD& written) {
  writtenFile = file;
  return real().writeFile(file, data, size, written);
}
// The close of the file that was written fails, and that alone.
DWORD failCloseOfWritten(HANDLE file) {
  const DWORD error = real().closeHandle(file);
  if (file != writtenFile) return error;
  return ERROR_IO_DEVICE;
}
// The close of a file that was not written fails.
DWORD failCloseUnlessWritten(HANDLE file) {
  const DWORD error = real().closeHandle(file);
  if (file == writtenFile) return error;
  ++calls;
  return ERROR_IO_DEVICE;
}
// Another holds the byte at `heldByte`, and a wait for it cannot be ended:
// the file it was made on is then the request's, noted here.
ULONGLONG heldByte = 0;
HANDLE pendingFile = INVALID_HANDLE_VALUE;
BY_HANDLE_FILE_INFORMATION pendingIdentity = {};
DWORD heldElsewhere(HANDLE file, DWORD flags, ULONGLONG offset) {
  if (offset == heldByte) return ERROR_LOCK_VIOLATION;
  return real().lockFile(file, flags, offset);
}
DWORD waitNotEnded(HANDLE file, DWORD, ULONGLONG, DWORD) {
  pendingFile = file;
  GetFileInformationByHandle(file, &pendingIdentity);
  return ERROR_IO_PENDING;
}
// Fails to create the file that `disposition` creates, and opens the rest.
template <DWORD disposition, DWORD code>
DWORD failCreating(const wchar_t* path, DWORD access, DWORD share, DWORD how, DWORD flags, HANDLE& file) {
  if (how == disposition) return code;
  return real().createFile(path, access, share, how, flags, file);
}

class Faults : public testing::Test {
 protected:
  void TearDown() override { setSystemCallsForTesting(nullptr); }

  int run(const SystemCalls& faulty, std::chrono::milliseconds timeout = kLockTimeout) {
    const char* args[] = {"numra", path_.c_str(), "-incbuild"};
    StringSource in;
    out_.clear();
    err_.clear();
    calls = 0;
    setSystemCallsForTesting(&faulty);
    const int status = runNumra(3, args, in, out_, err_, timeout);
    setSystemCallsForTesting(nullptr);
    return status;
  }

  std::string cause(DWORD code) const {
    return "numra: " + path_ + ": " + describeError(static_cast<int>(code)) + "\n";
  }

  numra_test::TempDir dir_;
  const std::string path_ = dir_.file("version.h");
  StringOutput out_, err_;
};

TEST_F(Faults, EachFailureIsReportedAndTheHeaderSurvives) {
  const std::string old = numra_test::versionHeader(1, 4, 27);
  const std::string raised = numra_test::versionHeader(1, 4, 28);
  const std::string written = "Version: 1.4-28\n";
  const std::string writeFailed = "Write file \"" + path_ + "\" failed.\n";
  const std::string lockFailed = "Lock for \"" + path_ + "\" failed.\n";
  const std::string notRegular = "\"" + path_ + "\" is not a regular file; left unchanged.\n";
  const std::string notRegularCause =
      "numra: " + path_ + ": not a regular file (a directory, a FIFO or a device); a header must be one\n";
  const std::string notDurable = "numra: warning: the new numbers were written to \"" + path_ +
                                 "\", but a crash now might undo that\n";
  // The status, what was printed on stdout after the banner and on stderr,
  // and the header.
  using Seen = std::tuple<int, std::string, std::string, std::string>;
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    Seen expected;
  } cases[] = {
      {"a full disk", [](SystemCalls& c) { c.writeFile = fullDisk; },
       {1, writeFailed, cause(ERROR_DISK_FULL), old}},
      {"a short write, then a full disk", [](SystemCalls& c) { c.writeFile = halfThenFull; },
       {1, writeFailed, cause(ERROR_DISK_FULL), old}},
      {"the flush", [](SystemCalls& c) { c.flushFileBuffers = failFlush; },
       {1, writeFailed, cause(ERROR_IO_DEVICE), old}},
      {"the close", [](SystemCalls& c) { c.closeHandle = failClose; },
       {1, writeFailed, cause(ERROR_IO_DEVICE), old}},
      {"the rename",
       [](SystemCalls& c) {
         c.renameByHandle = renameByHandleFails<ERROR_INVALID_PARAMETER>;
         c.moveFile = failMove;
       },
       {1, writeFailed, cause(ERROR_IO_DEVICE), old}},
      // Without the rename by handle, the rename by name takes its place.
      {"no rename by handle", [](SystemCalls& c) { c.renameByHandle = renameByHandleFails<ERROR_INVALID_PARAMETER>; },
       {0, written, "", raised}},
      {"a rename by handle not supported here",
       [](SystemCalls& c) { c.renameByHandle = renameByHandleFails<ERROR_NOT_SUPPORTED>; }, {0, written, "", raised}},
      {"a rename by handle that the volume cannot make (exFAT)",
       [](SystemCalls& c) { c.renameByHandle = renameByHandleFails<kErrorFileSystemLimitation>; },
       {0, written, "", raised}},
      {"the rename by handle", [](SystemCalls& c) { c.renameByHandle = renameByHandleFails<ERROR_IO_DEVICE>; },
       {1, writeFailed, cause(ERROR_IO_DEVICE), old}},
      // A network that fails is no missing header: nothing starts from 0.
      {"the header's share", [](SystemCalls& c) { c.createFile = failCreating<OPEN_EXISTING, ERROR_BAD_NET_NAME>; },
       {1, "Open file \"" + path_ + "\" failed.\n", cause(ERROR_BAD_NET_NAME), old}},
      {"the lock file's share", [](SystemCalls& c) { c.createFile = failCreating<OPEN_ALWAYS, ERROR_BAD_NETPATH>; },
       {1, lockFailed, cause(ERROR_BAD_NETPATH), old}},
      {"another program's byte-range lock, released", [](SystemCalls& c) { c.readFile = lockedOnce; },
       {0, written, "", raised}},
      {"the temporary file", [](SystemCalls& c) { c.createFile = failCreating<CREATE_NEW, ERROR_IO_DEVICE>; },
       {1, "Create file \"" + path_ + "\" failed.\n", cause(ERROR_IO_DEVICE), old}},
      {"the read", [](SystemCalls& c) { c.readFile = failRead; },
       {1, "Read file \"" + path_ + "\" failed.\n", cause(ERROR_CRC), old}},
      {"a header that is no disk file", [](SystemCalls& c) { c.fileType = notADisk; },
       {1, notRegular, notRegularCause, old}},
      {"a header of no type the system can tell", [](SystemCalls& c) { c.fileType = noFileType; },
       {1, notRegular, notRegularCause, old}},
      {"the lock file", [](SystemCalls& c) { c.createFile = failCreating<OPEN_ALWAYS, ERROR_TOO_MANY_OPEN_FILES>; },
       {1, lockFailed, cause(ERROR_TOO_MANY_OPEN_FILES), old}},
      {"the lock", [](SystemCalls& c) { c.lockFile = failLock; },
       {1, lockFailed, cause(ERROR_NOT_SUPPORTED), old}},
      {"the full path", [](SystemCalls& c) { c.getFullPathName = failFullPath; },
       {1, lockFailed, cause(ERROR_FILENAME_EXCED_RANGE), old}},
      {"the attributes", [](SystemCalls& c) { c.getFileAttributes = failAttributes; },
       {1, "Create file \"" + path_ + "\" failed.\n", cause(ERROR_ACCESS_DENIED), old}},
      // What cannot be carried over to the new header, ReplaceFileW keeps.
      {"the access list", [](SystemCalls& c) { c.getAccessList = failGetAccessList; }, {0, written, "", raised}},
      {"the creation time", [](SystemCalls& c) { c.setBasicInfo = failSetBasicInfo; }, {0, written, "", raised}},
      {"the access list, then the replace",
       [](SystemCalls& c) {
         c.getAccessList = failGetAccessList;
         c.replaceFile = failReplace;
       },
       {1, writeFailed, cause(ERROR_IO_DEVICE), old}},
      {"a replace that moved only the old header",
       [](SystemCalls& c) {
         c.getAccessList = failGetAccessList;
         c.replaceFile = replaceMovesOnlyTheOld;
       },
       {0, written, "", raised}},
      // After the replace nothing can be taken back: say what was written.
      {"the flush after the replace",
       [](SystemCalls& c) {
         c.getAccessList = failGetAccessList;
         c.flushFileBuffers = failSecondFlush;
       },
       {1, written, notDurable + cause(ERROR_IO_DEVICE), raised}},
  };
  for (const auto& c : cases) {
    numra_test::writeFile(path_, old);
    SystemCalls faulty = real();
    c.fault(faulty);
    const int status = run(faulty);
    std::string shown = out_.str();
    if (shown.compare(0, kBanner.size(), kBanner) == 0) shown.erase(0, kBanner.size());
    EXPECT_EQ(Seen(status, shown, err_.str(), numra_test::readFile(path_)), c.expected) << c.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

// A killed run's temporary file that cannot be removed is in the way: the
// run names it and leaves the header alone.
TEST_F(Faults, AKilledRunsFileThatCannotBeRemovedIsInTheWay) {
  const std::string leftover =
      dir_.file(numra_test::numraFileName(numra_test::kTemporaryName, "version.h"));
  const struct {
    const char* what;
    DWORD (*deleteFile)(const wchar_t*);
    DWORD code;
  } cases[] = {
      {"a file the user may not remove", deleteFails<ERROR_ACCESS_DENIED>, ERROR_ACCESS_DENIED},
      {"a file that a process still holds open", deleteFails<ERROR_SHARING_VIOLATION>,
       ERROR_SHARING_VIOLATION},
  };
  const std::string old = numra_test::versionHeader(1, 4, 27);
  for (const auto& c : cases) {
    numra_test::writeFile(path_, old);
    numra_test::writeFile(leftover, "killed");
    SystemCalls faulty = real();
    faulty.deleteFile = c.deleteFile;
    EXPECT_EQ(run(faulty), 1) << c.what;
    EXPECT_EQ(out_.str(), kBanner + "File \"" + leftover +
                              "\" is in the way; remove it if no run of numra is active.\n")
        << c.what;
    EXPECT_EQ(err_.str(), "numra: " + leftover + ": " + describeError(static_cast<int>(c.code)) + "\n")
        << c.what;
    EXPECT_EQ(calls, 1) << c.what;
    EXPECT_EQ(numra_test::readFile(path_), old) << c.what;
    EXPECT_EQ(numra_test::readFile(leftover), "killed") << c.what;
  }
}

// An unlock or a close that fails after the work is done changes nothing
// the user sees: the close ends the lock all the same, and a file that
// was only read or locked has nothing to lose.
TEST_F(Faults, AnUnlockOrACloseThatFailsChangesNothing) {
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
  } cases[] = {
      {"the unlocks", [](SystemCalls& c) { c.unlockFile = failUnlock; }},
      {"the closes of the files read or locked",
       [](SystemCalls& c) {
         // The written file's close is reported, as another row shows.
         writtenFile = INVALID_HANDLE_VALUE;
         c.writeFile = noteWrite;
         c.closeHandle = failCloseUnlessWritten;
       }},
  };
  for (const auto& c : cases) {
    numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
    SystemCalls faulty = real();
    c.fault(faulty);
    EXPECT_EQ(run(faulty), 0) << c.what;
    EXPECT_EQ(out_.str(), kBanner + "Version: 1.4-28\n") << c.what;
    EXPECT_EQ(err_.str(), "") << c.what;
    EXPECT_GT(calls, 0) << c.what;
    EXPECT_EQ(numra_test::readFile(path_), numra_test::versionHeader(1, 4, 28)) << c.what;
    // A second run finds the lock free.
    EXPECT_EQ(run(real()), 0) << c.what;
    EXPECT_EQ(numra_test::readFile(path_), numra_test::versionHeader(1, 4, 29)) << c.what;
  }
}

// The header that was locked must still be the file that its path names,
// told by the 128-bit id, or by the 64-bit index where there is no such id.
TEST_F(Faults, TheLockedHeaderIsTheFileThatItsPathNames) {
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    int status;
    std::string shown;  // after the banner
    int build;          // in the header after the run
    std::string err;
  } cases[] = {
      {"one 64-bit index for every file, and another file at each look",
       [](SystemCalls& c) {
         c.fileIdentity = sameIndex;
         c.fileId = newIdEachLook;
       },
       1, "Timed out waiting for the lock on \"" + path_ + "\".\n", 27,
       "numra: " + path_ + ": locked by another process (the header or the lock file beside it)\n"},
      {"no 128-bit ids", [](SystemCalls& c) { c.fileId = noFileId; }, 0, "Version: 1.4-28\n", 28,
       ""},
  };
  for (const auto& c : cases) {
    numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
    SystemCalls faulty = real();
    c.fault(faulty);
    EXPECT_EQ(run(faulty, std::chrono::milliseconds(100)), c.status) << c.what;
    EXPECT_EQ(out_.str(), kBanner + c.shown) << c.what;
    EXPECT_EQ(err_.str(), c.err) << c.what;
    EXPECT_EQ(numra_test::readFile(path_), numra_test::versionHeader(1, 4, c.build)) << c.what;
  }
}

// A lock wait that the system cannot end is given up at once, and the file
// whose request is still in flight is left open: a close could wait as
// long as the request.
TEST_F(Faults, ALockWaitThatCannotBeEndedLeavesItsFileOpen) {
  const struct {
    const char* what;
    ULONGLONG byte;
  } cases[] = {{"the lock file", 0}, {"the header", LockFile::kHeaderByte}};
  for (const auto& c : cases) {
    numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
    heldByte = c.byte;
    pendingFile = INVALID_HANDLE_VALUE;
    SystemCalls faulty = real();
    faulty.lockFile = heldElsewhere;
    faulty.lockFileWait = waitNotEnded;
    EXPECT_EQ(run(faulty), 1) << c.what;
    EXPECT_EQ(out_.str(), kBanner + "Timed out waiting for the lock on \"" + path_ + "\".\n") << c.what;
    EXPECT_EQ(numra_test::readFile(path_), numra_test::versionHeader(1, 4, 27)) << c.what;
    ASSERT_NE(pendingFile, INVALID_HANDLE_VALUE) << c.what;
    // Still open on the same file, and then the test's to close.
    BY_HANDLE_FILE_INFORMATION now = {};
    const bool open = GetFileInformationByHandle(pendingFile, &now) &&
                      now.dwVolumeSerialNumber == pendingIdentity.dwVolumeSerialNumber &&
                      now.nFileIndexHigh == pendingIdentity.nFileIndexHigh &&
                      now.nFileIndexLow == pendingIdentity.nFileIndexLow;
    EXPECT_TRUE(open) << c.what;
    if (open) CloseHandle(pendingFile);
  }
}

// ERROR_ACCESS_DENIED says a program holds the header open only where a
// replace returns it over a header that may be deleted; anywhere else the
// user's rights forbid the step, and it fails at once (a rename that they
// forbid gives way to a rewrite in place at once, as another test shows).
TEST_F(Faults, AccessThatTheRightsForbidIsNotWaitedFor) {
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    std::string shown;
  } cases[] = {
      {"the read", [](SystemCalls& c) { c.readFile = deniedRead; }, "Read file \"" + path_ + "\" failed.\n"},
  };
  const std::string old = numra_test::versionHeader(1, 4, 27);
  for (const auto& c : cases) {
    numra_test::writeFile(path_, old);
    SystemCalls faulty = real();
    c.fault(faulty);
    EXPECT_EQ(run(faulty), 1) << c.what;
    EXPECT_EQ(out_.str(), kBanner + c.shown) << c.what;
    EXPECT_EQ(err_.str(), cause(ERROR_ACCESS_DENIED)) << c.what;
    EXPECT_EQ(calls, 1) << c.what;
    EXPECT_EQ(numra_test::readFile(path_), old) << c.what;
  }
}

// A header that may be written but not replaced, in a directory that
// refuses the temporary file or with rights that forbid its deletion, is
// rewritten in place; a write that stops part way is undone, and what
// cannot be undone is reported.
TEST_F(Faults, AnInPlaceRewriteIsUndoneOrReported) {
  const std::string old = numra_test::versionHeader(1, 4, 27);
  const std::string raised = numra_test::versionHeader(1, 4, 28);
  const std::string shortHeader = numra_test::versionHeader(1, 2, 3);
  const std::string longHeader = numra_test::versionHeader(65535, 65535, 65535);
  const std::string largeHeader = longHeader + "/*" + std::string(5000, '*') + "*/\r\n";
  // The comment after the guard is the header's own, and stays.
  const std::string largeRewritten = shortHeader + largeHeader.substr(longHeader.size());
  const std::string writeFailed = "Write file \"" + path_ + "\" failed.\n";
  const std::string damaged =
      "numra: warning: \"" + path_ + "\" was only partly rewritten in place; check the file\n";
  const std::string notDurable = "numra: warning: the new numbers were written to \"" + path_ +
                                 "\", but a crash now might undo that\n";
  const char* const raise[] = {"-incbuild"};
  const char* const setLong[] = {"--set", "65535.65535.65535"};
  const char* const setShort[] = {"--set", "1.2.3"};
  // The directory refuses the temporary file, or the rights forbid a
  // rename over the header.
  const auto noTemporary = [](SystemCalls& c) { c.createFile = failCreating<CREATE_NEW, ERROR_ACCESS_DENIED>; };
  const auto noRename = [](SystemCalls& c) {
    c.renameByHandle = deniedRenameByHandle;
    c.createFile = noDeleteRight;
  };
  const auto noRenameByName = [](SystemCalls& c) {
    c.renameByHandle = renameByHandleFails<ERROR_INVALID_PARAMETER>;
    c.moveFile = deniedMove;
    c.createFile = noDeleteRight;
  };
  const auto none = [](SystemCalls&) {};
  const struct {
    const char* what;
    void (*route)(SystemCalls&);
    void (*fault)(SystemCalls&);
    std::string before;
    const char* const* args;
    int status;
    std::string out;
    std::string err;
    std::string after;
    int counted = -1;  // calls of the counted fault, where one is
  } cases[] = {
      {"a directory that refuses the temporary file", noTemporary, none, old, raise, 0, "Version: 1.4-28\n", "",
       raised},
      // Rights that forbid the header's deletion are found before any
      // rename is tried, and not waited out.
      {"a header that may not be deleted", noRename, none, old, raise, 0, "Version: 1.4-28\n", "", raised, 0},
      // Rights that come to forbid it after that look refuse the rename.
      {"a header that may no longer be deleted",
       [](SystemCalls& c) {
         deleteLooks = 0;
         c.renameByHandle = deniedRenameByHandle;
         c.createFile = noDeleteRightAfterALook;
       },
       none, old, raise, 0, "Version: 1.4-28\n", "", raised, 1},
      // Found before the header is let go of, so that it is rewritten
      // under its lock: no rename by name is tried.
      // Nor is ReplaceFileW, which would have kept what could not be
      // carried over: the header itself keeps it.
      {"a header that may not be deleted, its access list not carried over",
       [](SystemCalls& c) {
         c.createFile = noDeleteRight;
         c.getAccessList = failGetAccessList;
       },
       [](SystemCalls& c) { c.replaceFile = failReplace; }, old, raise, 0, "Version: 1.4-28\n", "", raised},
      {"a header that may not be deleted, renamed by name", noRenameByName, none, old, raise, 0,
       "Version: 1.4-28\n", "", raised, 0},
      // A write that stops part way is undone.
      {"a short write", noTemporary, [](SystemCalls& c) { c.writeFile = partlyThenFull<half>; }, old, raise, 1,
       writeFailed, cause(ERROR_DISK_FULL), old},
      // The write ran past the old end: undone, the old length too.
      {"a longer header, cut short", noTemporary, [](SystemCalls& c) { c.writeFile = partlyThenFull<allButTwo>; },
       shortHeader, setLong, 1, writeFailed, cause(ERROR_DISK_FULL), shortHeader},
      // The old text cannot be read back to undo a write with: none is made.
      {"the file pointer", noTemporary, [](SystemCalls& c) { c.setFilePointer = failFilePointer; }, old, raise, 1,
       writeFailed, cause(ERROR_IO_DEVICE), old},
      {"no byte written", noTemporary, [](SystemCalls& c) { c.writeFile = failWrite; }, shortHeader, setLong, 1,
       writeFailed, cause(ERROR_IO_DEVICE), shortHeader},
      // After the write nothing can be undone: the run says what was written.
      {"the flush", noTemporary, [](SystemCalls& c) { c.flushFileBuffers = failFlush; }, old, raise, 1,
       "Version: 1.4-28\n", notDurable + cause(ERROR_IO_DEVICE), raised},
      // The new text is in, but the old tail could not be cut off: the old
      // text is put back.
      {"a large header, not truncated", noTemporary, [](SystemCalls& c) { c.setFileSize = failFileSize; },
       largeHeader, setShort, 1, writeFailed, cause(ERROR_IO_DEVICE), largeHeader},
      // What cannot be put back is reported.
      {"a large header, neither truncated nor put back", noTemporary,
       [](SystemCalls& c) {
         c.setFileSize = failFileSize;
         c.writeFile = wholeThenFail;
       },
       largeHeader, setShort, 1, writeFailed, damaged + cause(ERROR_IO_DEVICE),
       largeRewritten + largeHeader.substr(largeRewritten.size())},
      {"a short write that cannot be undone", noTemporary, [](SystemCalls& c) { c.writeFile = halfThenAlwaysFull; },
       old, raise, 1, writeFailed, damaged + cause(ERROR_DISK_FULL),
       raised.substr(0, raised.size() / 2) + old.substr(raised.size() / 2)},
      {"a longer header, cut short, not cut back", noTemporary,
       [](SystemCalls& c) {
         c.writeFile = partlyThenFull<allButTwo>;
         c.setFileSize = failFileSize;
       },
       shortHeader, setLong, 1, writeFailed, damaged + cause(ERROR_DISK_FULL),
       shortHeader + longHeader.substr(shortHeader.size(), longHeader.size() - 2 - shortHeader.size())},
      {"a header held open elsewhere for a moment", none,
       [](SystemCalls& c) { c.createFile = noTemporaryAndHeldOnce; }, old, raise, 0, "Version: 1.4-28\n", "",
       raised, 2},
      {"the header's size", noTemporary, [](SystemCalls& c) { c.fileSize = failSize; }, old, raise, 1,
       writeFailed, cause(ERROR_IO_DEVICE), old},
      // The rewritten header's close fails: written, but maybe not durable.
      {"the close after the rewrite", noTemporary,
       [](SystemCalls& c) {
         writtenFile = INVALID_HANDLE_VALUE;
         c.writeFile = noteWrite;
         c.closeHandle = failCloseOfWritten;
       },
       old, raise, 1, "Version: 1.4-28\n", notDurable + cause(ERROR_IO_DEVICE), raised},
      // A header that numra wrote is overwritten whole by one write: what is
      // there before the truncation, which is what a kill then leaves, is
      // the new header and blanks.
      {"a header of numra's, not truncated", noTemporary,
       [](SystemCalls& c) {
         c.setFileSize = failFileSize;
         c.writeFile = countedWrite;
       },
       longHeader, setShort, 0, "Version: 1.2-3\n", "",
       shortHeader + std::string(longHeader.size() - shortHeader.size(), ' '), 1},
  };
  for (const auto& c : cases) {
    numra_test::writeFile(path_, c.before);
    SystemCalls faulty = real();
    c.route(faulty);
    c.fault(faulty);
    // --set goes before the header, -incbuild after it.
    const bool set = c.args != raise;
    const char* args[] = {"numra", set ? c.args[0] : path_.c_str(), set ? c.args[1] : c.args[0],
                          path_.c_str()};
    const int count = set ? 4 : 3;
    StringSource in;
    out_.clear();
    err_.clear();
    calls = 0;
    setSystemCallsForTesting(&faulty);
    const int status = runNumra(count, args, in, out_, err_);
    setSystemCallsForTesting(nullptr);
    std::string shown = out_.str();
    if (shown.compare(0, kBanner.size(), kBanner) == 0) shown.erase(0, kBanner.size());
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(shown, c.out) << c.what;
    EXPECT_EQ(err_.str(), c.err) << c.what;
    EXPECT_EQ(numra_test::readFile(path_), c.after) << c.what;
    if (c.counted >= 0) {
      EXPECT_EQ(calls, c.counted) << c.what;
    }
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

// A header rewritten in place stays locked while it is written: a POSIX
// run that takes only the header's byte (through Samba or wine) must not
// read it half written, nor write it meanwhile.
std::wstring lockedHeader;
DWORD probeTheLockThenWrite(HANDLE file, const void* data, DWORD size, DWORD& written) {
  HANDLE other = CreateFileW(lockedHeader.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other != INVALID_HANDLE_VALUE) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(LockFile::kHeaderByte & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(LockFile::kHeaderByte >> 32);
    if (LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      ++calls;  // it was not locked
      UnlockFileEx(other, 0, 1, 0, &at);
    }
    CloseHandle(other);
  }
  return real().writeFile(file, data, size, written);
}

TEST_F(Faults, AHeaderRewrittenInPlaceStaysLocked) {
  const struct {
    const char* what;
    void (*route)(SystemCalls&);
  } cases[] = {
      {"the directory refuses the temporary file",
       [](SystemCalls& c) { c.createFile = failCreating<CREATE_NEW, ERROR_ACCESS_DENIED>; }},
      {"the rename by handle refused by the rights",
       [](SystemCalls& c) {
         c.renameByHandle = renameByHandleFails<ERROR_ACCESS_DENIED>;
         c.createFile = noDeleteRight;
       }},
      {"the rename by name refused by the rights",
       [](SystemCalls& c) {
         c.renameByHandle = renameByHandleFails<ERROR_INVALID_PARAMETER>;
         c.moveFile = deniedMove;
         c.createFile = noDeleteRight;
       }},
  };
  lockedHeader = numra_test::wide(path_);
  for (const auto& c : cases) {
    numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
    SystemCalls faulty = real();
    c.route(faulty);
    faulty.writeFile = probeTheLockThenWrite;
    EXPECT_EQ(run(faulty), 0) << c.what;
    EXPECT_EQ(calls, 0) << c.what;
    EXPECT_EQ(numra_test::readFile(path_), numra_test::versionHeader(1, 4, 28)) << c.what;
  }
}

// An interrupt while the header is rewritten in place waits for the
// rewrite to end, and then reports the new numbers: wine delivers no
// console events, so a thread calls the handler as the system would.
DWORD WINAPI interruptNow(void*) {
  handleInterruptForTesting(CTRL_C_EVENT);
  return 0;
}
HANDLE interrupter = nullptr;
DWORD interruptThenWrite(HANDLE file, const void* data, DWORD size, DWORD& written) {
  if (calls++ == 0) {
    interrupter = CreateThread(nullptr, 0, interruptNow, nullptr, 0, nullptr);
    // Time for an interrupt that did not wait to be handled before the
    // header changes.
    Sleep(100);
  }
  return real().writeFile(file, data, size, written);
}

TEST_F(Faults, AnInterruptDuringARewriteInPlaceWaitsForItsEnd) {
  numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
  const std::string errPath = dir_.file("stderr.txt");
  HANDLE errFile = CreateFileW(numra_test::wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(errFile, INVALID_HANDLE_VALUE);
  const HANDLE savedErr = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, errFile);
  SystemCalls faulty = real();
  faulty.createFile = failCreating<CREATE_NEW, ERROR_ACCESS_DENIED>;
  faulty.writeFile = interruptThenWrite;
  const char* args[] = {"numra", "-q", path_.c_str(), "-incbuild"};
  StringSource in;
  calls = 0;
  setSystemCallsForTesting(&faulty);
  EXPECT_EQ(runNumra(4, args, in, out_, err_), 0);
  setSystemCallsForTesting(nullptr);
  ASSERT_NE(interrupter, nullptr);
  WaitForSingleObject(interrupter, INFINITE);
  CloseHandle(interrupter);
  SetStdHandle(STD_ERROR_HANDLE, savedErr);
  CloseHandle(errFile);
  EXPECT_EQ(numra_test::readFile(errPath), "numra: the new numbers were written to \"" + path_ + "\": 1.4-28\n");
  EXPECT_EQ(numra_test::readFile(path_), numra_test::versionHeader(1, 4, 28));
}

// Where no lock file exists and none can be made (a directory the user may
// not write, a write-protected volume), the numbers are still shown; a
// raise fails as before, as nothing could be written there either.
TEST_F(Faults, ReadingNeedsNoLockFile) {
  const struct {
    const char* what;
    void (*fault)(SystemCalls&);
    DWORD code;
  } cases[] = {
      {"a directory that may not be written",
       [](SystemCalls& c) { c.createFile = failCreating<OPEN_ALWAYS, ERROR_ACCESS_DENIED>; }, ERROR_ACCESS_DENIED},
      {"a write-protected volume",
       [](SystemCalls& c) { c.createFile = failCreating<OPEN_ALWAYS, ERROR_WRITE_PROTECT>; }, ERROR_WRITE_PROTECT},
  };
  for (const auto& c : cases) {
    numra_test::TempDir dir;
    const std::string path = dir.file("version.h");
    numra_test::writeFile(path, numra_test::versionHeader(1, 4, 27));
    SystemCalls faulty = real();
    c.fault(faulty);
    setSystemCallsForTesting(&faulty);
    const char* show[] = {"numra", "--show", path.c_str()};
    const char* raise[] = {"numra", "-q", path.c_str(), "-incbuild"};
    StringSource in;
    StringOutput shown, shownErr, raised, raisedErr;
    EXPECT_EQ(runNumra(3, show, in, shown, shownErr), 0) << c.what;
    EXPECT_EQ(runNumra(4, raise, in, raised, raisedErr), 1) << c.what;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(shown.str(), "1.4.27\n") << c.what;
    EXPECT_EQ(shownErr.str(), "") << c.what;
    EXPECT_EQ(raised.str(), "Lock for \"" + path + "\" failed.\n") << c.what;
    EXPECT_EQ(raisedErr.str(), "numra: " + path + ": " + describeError(static_cast<int>(c.code)) + "\n") << c.what;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"}) << c.what;
    EXPECT_FALSE(pathExists(dir.file(".numra.lock"))) << c.what;
  }
}

// The file that is to become the header is hidden while it is written,
// and a new header is shown once it is in place.
TEST_F(Faults, TheTemporaryFileIsHidden) {
  static DWORD created;
  SystemCalls watching = real();
  watching.createFile = [](const wchar_t* path, DWORD access, DWORD share, DWORD how, DWORD flags,
                           HANDLE& file) -> DWORD {
    if (how == CREATE_NEW) created = flags;
    return real().createFile(path, access, share, how, flags, file);
  };
  for (const bool exists : {false, true}) {
    if (exists) {
      numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
      SetFileAttributesW(numra_test::wide(path_).c_str(), FILE_ATTRIBUTE_ARCHIVE);
    }
    created = 0;
    EXPECT_EQ(run(watching), 0) << exists;
    EXPECT_NE(created & FILE_ATTRIBUTE_HIDDEN, 0u) << exists;
    const DWORD attributes = GetFileAttributesW(numra_test::wide(path_).c_str());
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << exists;
    if (exists) {
      EXPECT_EQ(attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    }
  }
}

// Ctrl-C or Ctrl-Break once the header has changed says which numbers
// were written, on standard error, before the process ends; one before the
// change, or after a change that did not happen, says nothing, and so does
// the console's closing, when no one may be there to read it. Wine
// delivers no console events, so the handler is called where the system
// would call it, from a call of the seam or once the run is over.
TEST_F(Faults, AnInterruptAfterTheChangeReportsIt) {
  static unsigned long event;
  const struct {
    const char* what;
    unsigned long event;
    bool beforeTheChange;
    bool renameRefused;  // the header is not replaced; the interrupt comes after the run
    bool reported;
  } cases[] = {
      {"Ctrl-C at the copy", CTRL_C_EVENT, false, false, true},
      {"Ctrl-Break at the copy", CTRL_BREAK_EVENT, false, false, true},
      {"the console closed at the copy", CTRL_CLOSE_EVENT, false, false, false},
      {"Ctrl-C while the new header is written", CTRL_C_EVENT, true, false, false},
      {"Ctrl-C after a refused rename", CTRL_C_EVENT, true, true, false},
  };
  const std::string copy = dir_.file("c.h");
  const std::string errPath = dir_.file("stderr.txt");
  for (const auto& c : cases) {
    numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
    event = c.event;
    SystemCalls interrupting = real();
    // The temporary file of the header is written first, the copy's after.
    if (c.renameRefused) {
      interrupting.renameByHandle = [](HANDLE, const wchar_t*) -> DWORD { return ERROR_WRITE_PROTECT; };
      interrupting.moveFile = [](const wchar_t*, const wchar_t*, DWORD) -> DWORD {
        return ERROR_WRITE_PROTECT;
      };
      interrupting.replaceFile = [](const wchar_t*, const wchar_t*) -> DWORD { return ERROR_WRITE_PROTECT; };
    } else if (c.beforeTheChange) {
      interrupting.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD& written) {
        if (calls++ == 0) handleInterruptForTesting(event);
        return real().writeFile(file, data, size, written);
      };
    } else {
      interrupting.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD& written) {
        if (calls++ == 1) handleInterruptForTesting(event);
        return real().writeFile(file, data, size, written);
      };
    }
    HANDLE errFile = CreateFileW(numra_test::wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(errFile, INVALID_HANDLE_VALUE);
    const HANDLE savedErr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, errFile);
    const char* args[] = {"numra", "-q", "--copy-to", copy.c_str(), path_.c_str(), "-incbuild"};
    StringSource in;
    out_.clear();
    err_.clear();
    calls = 0;
    setSystemCallsForTesting(&interrupting);
    // The handler removed the file being written, as the process ended;
    // here it goes on, and fails for want of it.
    EXPECT_EQ(runNumra(6, args, in, out_, err_), 1) << c.what;
    setSystemCallsForTesting(nullptr);
    if (c.renameRefused) handleInterruptForTesting(event);
    SetStdHandle(STD_ERROR_HANDLE, savedErr);
    CloseHandle(errFile);
    const std::string said = numra_test::readFile(errPath);
    EXPECT_EQ(said, !c.reported
                        ? ""
                        : "numra: the new numbers were written to \"" + path_ + "\": 1.4-28\n")
        << c.what;
    EXPECT_EQ(numra_test::readFile(path_),
              numra_test::versionHeader(1, 4, c.beforeTheChange ? 27 : 28))
        << c.what;
    DeleteFileW(numra_test::wide(errPath).c_str());
    DeleteFileW(numra_test::wide(copy).c_str());
  }
}

// Ctrl-C during the flush that makes a header already in place durable
// reports the new numbers: the critical section ends with the rename, or
// with the write in place, and the report is armed within it. The handler
// is called from the flush, as the system would call it meanwhile.
// A rename by handle with POSIX semantics where wine has none: the file
// that stands under the name, which this run holds open shared for
// deletion, is renamed aside and removed, and the older FileRenameInfo
// puts the open file in its place.
DWORD renameByHandleAsPosix(HANDLE file, const wchar_t* to) {
  const std::wstring aside = std::wstring(to) + L".aside";
  if (!MoveFileExW(to, aside.c_str(), 0)) return GetLastError();
  const size_t bytes = std::wcslen(to) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes, 0);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, to, bytes);
  if (!SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
    const DWORD error = GetLastError();
    MoveFileExW(aside.c_str(), to, 0);
    return error;
  }
  DeleteFileW(aside.c_str());
  return 0;
}

TEST_F(Faults, AnInterruptDuringTheFlushAfterTheChangeReportsIt) {
  static int interruptedFlush;
  const struct {
    const char* what;
    void (*route)(SystemCalls&);
    int flush;  // which flush of the run the interrupt comes in, from 0
  } cases[] = {
      {"after the rename by handle", [](SystemCalls& c) { c.renameByHandle = renameByHandleAsPosix; }, 1},
      {"after the replace", [](SystemCalls& c) { c.getAccessList = failGetAccessList; }, 1},
      {"after a rewrite in place",
       [](SystemCalls& c) { c.createFile = failCreating<CREATE_NEW, ERROR_ACCESS_DENIED>; }, 0},
  };
  const std::string errPath = dir_.file("stderr.txt");
  for (const auto& c : cases) {
    numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
    interruptedFlush = c.flush;
    SystemCalls interrupting = real();
    c.route(interrupting);
    interrupting.flushFileBuffers = [](HANDLE file) {
      if (calls++ == interruptedFlush) handleInterruptForTesting(CTRL_C_EVENT);
      return real().flushFileBuffers(file);
    };
    HANDLE errFile = CreateFileW(numra_test::wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(errFile, INVALID_HANDLE_VALUE);
    const HANDLE savedErr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, errFile);
    const char* args[] = {"numra", "-q", path_.c_str(), "-incbuild"};
    StringSource in;
    out_.clear();
    err_.clear();
    calls = 0;
    setSystemCallsForTesting(&interrupting);
    EXPECT_EQ(runNumra(4, args, in, out_, err_), 0) << c.what << ": " << err_.str();
    setSystemCallsForTesting(nullptr);
    SetStdHandle(STD_ERROR_HANDLE, savedErr);
    CloseHandle(errFile);
    EXPECT_GT(calls, c.flush) << c.what;
    EXPECT_EQ(numra_test::readFile(errPath),
              "numra: the new numbers were written to \"" + path_ + "\": 1.4-28\n")
        << c.what;
    EXPECT_EQ(numra_test::readFile(path_), numra_test::versionHeader(1, 4, 28)) << c.what;
    DeleteFileW(numra_test::wide(errPath).c_str());
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

// The copy replaces only the file that was judged: one that another
// process puts in its place while the copy is written is left alone.
TEST_F(Faults, ACopySwappedDuringTheRunIsLeftAlone) {
  static std::string copy, aside;
  copy = dir_.file("c.h");
  aside = dir_.file("old-c.h");
  const std::string source = "int main(void) { return 0; }\r\n";
  const std::string oldCopy =
      "/* Written by numra --copy-to; edit the header it copies, not this file. */\r\n" +
      numra_test::versionHeader(1, 4, 26);
  numra_test::writeFile(path_, numra_test::versionHeader(1, 4, 27));
  numra_test::writeFile(copy, oldCopy);
  SystemCalls swapping = real();
  // The header's temporary file is written first, the copy's after.
  swapping.writeFile = [](HANDLE file, const void* data, DWORD size, DWORD& written) {
    if (calls++ == 1) {
      MoveFileExW(numra_test::wide(copy).c_str(), numra_test::wide(aside).c_str(), 0);
      numra_test::writeFile(copy, "int main(void) { return 0; }\r\n");
    }
    return real().writeFile(file, data, size, written);
  };
  const char* args[] = {"numra", "-q", "--copy-to", copy.c_str(), path_.c_str(), "-incbuild"};
  StringSource in;
  calls = 0;
  setSystemCallsForTesting(&swapping);
  EXPECT_EQ(runNumra(6, args, in, out_, err_), 1);
  setSystemCallsForTesting(nullptr);
  EXPECT_NE(err_.str().find("\"" + copy + "\" is not a copy that numra wrote"), std::string::npos)
      << err_.str();
  EXPECT_EQ(numra_test::readFile(copy), source);
  EXPECT_EQ(numra_test::readFile(aside), oldCopy);
  EXPECT_EQ(numra_test::readFile(path_), numra_test::versionHeader(1, 4, 28));
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"c.h", "old-c.h", "version.h"}));
}

}  // namespace
}  // namespace numra
