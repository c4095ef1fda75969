// The Windows layer on its own: locks, line ends, paths, files held open
// by others and the read-only attribute.
#include "header_file.h"
#include "error_text.h"
#include "path_exists.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "temp_dir.h"
#include "windows/atomic_file.h"
#include "windows/lock.h"
#include "windows/wide_text.h"

namespace numra {
namespace {

using numra_test::readFile;
using numra_test::TempDir;
using numra_test::wide;
using numra_test::writeFile;

using std::chrono::milliseconds;

// Stops on 0 and on a negative count alike, so a read error looks like the end of the text; a test
// that must tell them apart asks contents().error() afterwards.
std::string readThrough(HeaderFile& header) {
  std::string text;
  char block[256];
  for (std::ptrdiff_t got; (got = header.contents().read(block, sizeof block)) > 0;) {
    text.append(block, static_cast<size_t>(got));
  }
  return text;
}

// Everything the layer leaves in a directory besides the header and the
// lock file.
std::vector<std::string> leftovers(const TempDir& dir, const std::string& header) {
  std::vector<std::string> names;
  for (const std::string& name : dir.list()) {
    // Drops only an exact match with the header's name; .numra.lock, if listed, is left for
    // besidesTheLock() to take out.
    if (name != header) names.push_back(name);
  }
  return names;
}

// Everything the layer leaves in a directory besides the header and the
// lock file, which stays for good.
std::vector<std::string> besidesTheLock(const TempDir& dir, const std::string& header) {
  std::vector<std::string> names;
  for (const std::string& name : leftovers(dir, header)) {
    if (name != ".numra.lock") names.push_back(name);
  }
  return names;
}

// The header at `path` opened for `access`, as a run opens it.
OpenedHeader openAs(const std::string& path, Access access, milliseconds timeout) {
  return HeaderFile::open(path, access, timeout);
}

// Shares its name with the class under test. Both sit in unnamed namespaces of separate source
// files, so the two do not clash.
class WindowsHeaderFile : public testing::Test {
 protected:
  // Names the header without creating it: a test that needs an old header writes it first, the
  // others start from a missing one.
  std::string path() const { return dir.file("version.h"); }
  TempDir dir;
};

// The bytes go as given: numra writes a new header's lines in CR LF itself.
TEST_F(WindowsHeaderFile, WritesItsBytesAndReadsThemBack) {
  {
    const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(1000));
    ASSERT_EQ(opened.locked.result, StepResult::Done);
    // A missing header does not stop a Write open: openSteps() reports Missing, and prepare()
    // still readies a replacement, which is why writable is Done next.
    EXPECT_EQ(opened.read.result, StepResult::Missing);
    ASSERT_EQ(opened.writable.result, StepResult::Done);
    ASSERT_EQ(opened.header->replace("one\r\ntwo\r\n\r\nfour\r\n").result, CommitResult::Written);
    EXPECT_EQ(opened.header->close(), 0);
  }
  EXPECT_EQ(readFile(path()), "one\r\ntwo\r\n\r\nfour\r\n");

  const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(1000));
  ASSERT_EQ(opened.read.result, StepResult::Done);
  EXPECT_EQ(readThrough(*opened.header), "one\r\ntwo\r\n\r\nfour\r\n");
  EXPECT_EQ(opened.header->contents().error(), 0);
  ASSERT_EQ(opened.writable.result, StepResult::Done);
  // The old header is still open for reading until it is replaced, and
  // its first line is kept.
  ASSERT_EQ(opened.header->replace(5, "five\r\n").result, CommitResult::Written);
  EXPECT_EQ(opened.header->close(), 0);
  // The 5 bytes kept are "one\r\n", three letters and a two-byte line end; what followed from
  // offset 5 gives way to "five\r\n".
  EXPECT_EQ(readFile(path()), "one\r\nfive\r\n");
  EXPECT_EQ(leftovers(dir, "version.h"), std::vector<std::string>{});
}

TEST_F(WindowsHeaderFile, TheLockFileStaysBesideTheHeaderHidden) {
  const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(0));
  ASSERT_EQ(opened.locked.result, StepResult::Done);
  EXPECT_EQ(opened.header->close(), 0);
  // Looked up after close(), since the lock file has to outlast the release of the lock.
  const DWORD attributes = GetFileAttributesW(wide(dir.file(".numra.lock")).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(opened.lockFile, dir.path() + "/.numra.lock");
  EXPECT_EQ(lockFilePathFor("version.h"), ".numra.lock");
  EXPECT_EQ(lockFilePathFor("include\\version.h"), "include\\.numra.lock");
}

TEST_F(WindowsHeaderFile, LocksExcludeEachOtherUntilReleased) {
  // Write shuts out the other side in either order, while Read goes together with Read and with
  // Check. Both opens come from one thread, so the lock has to hold between two handles of the
  // same process, not just between processes.
  const struct {
    Access first, second;
    StepResult result;
  } cases[] = {
      {Access::Write, Access::Write, StepResult::TimedOut},
      {Access::Write, Access::Read, StepResult::TimedOut},
      {Access::Write, Access::Check, StepResult::TimedOut},
      {Access::Read, Access::Write, StepResult::TimedOut},
      {Access::Check, Access::Write, StepResult::TimedOut},
      {Access::Read, Access::Read, StepResult::Done},
      {Access::Read, Access::Check, StepResult::Done},
  };
  for (const auto& c : cases) {
    OpenedHeader holder = openAs(path(), c.first, milliseconds(0));
    ASSERT_EQ(holder.locked.result, StepResult::Done);
    EXPECT_EQ(openAs(path(), c.second, milliseconds(100)).locked.result, c.result);
    // A timeout of zero must give the same answer as a short wait: one try and its result, neither
    // an endless wait nor a free pass.
    EXPECT_EQ(openAs(path(), c.second, milliseconds(0)).locked.result, c.result);
    holder.header->close();
    // The holder object is still alive here, so it is close() that must free the lock, not the
    // destructor.
    EXPECT_EQ(openAs(path(), c.second, milliseconds(0)).locked.result, StepResult::Done);
  }
  // A waiter gets the lock as soon as the holder lets go.
  OpenedHeader holder = openAs(path(), Access::Write, milliseconds(0));
  ASSERT_EQ(holder.locked.result, StepResult::Done);
  // The holder lets go after 200 ms; the waiter's 60000 ms is only a ceiling that keeps a slow
  // machine from failing the test. The lambda uses holder by reference, so the thread must be
  // joined before holder goes out of scope.
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(200));
    holder.header->close();
  });
  // An ASSERT would return from the test on failure, and destroying a thread that is still
  // joinable ends the process; EXPECT lets join() run.
  EXPECT_EQ(openAs(path(), Access::Write, milliseconds(60000)).locked.result, StepResult::Done);
  release.join();
}

TEST_F(WindowsHeaderFile, AHeaderHeldOpenElsewhereIsWaitedFor) {
  writeFile(path(), "old\n");
  // As a compiler or a virus scanner might hold it: no sharing at all.
  HANDLE held = CreateFileW(wide(path()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(100));
    // Locking gets through although the header itself cannot be opened; the foreign handle shows
    // only in the read and write steps below.
    ASSERT_EQ(opened.locked.result, StepResult::Done);
    // openSharedWaiting() keeps trying for the 100 ms given to the open, then hands back the last
    // refusal, which openSteps() turns into Failed.
    EXPECT_EQ(opened.read.result, StepResult::Failed);
    EXPECT_EQ(opened.read.error, ERROR_SHARING_VIOLATION);
    ASSERT_EQ(opened.writable.result, StepResult::Failed);
    EXPECT_EQ(opened.writable.error, ERROR_SHARING_VIOLATION);
  }
  // Checked once the failed open is gone, so a replacement begun before the refusal would show up
  // here.
  EXPECT_EQ(besidesTheLock(dir, "version.h"), std::vector<std::string>{});

  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(300));
    CloseHandle(held);
  });
  // lock() stores this timeout in retryTimeout_, and the later steps use it too. The open
  // therefore outlasts the 300 ms hold and reads the header instead of failing as above.
  const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(60000));
  ASSERT_EQ(opened.locked.result, StepResult::Done);
  EXPECT_EQ(opened.read.result, StepResult::Done);
  EXPECT_EQ(readThrough(*opened.header), "old\n");
  ASSERT_EQ(opened.writable.result, StepResult::Done);
  // The header is still open for reading at this point; replace() closes that handle itself
  // between writing the new bytes and installing them.
  EXPECT_EQ(opened.header->replace("new\r\n").result, CommitResult::Written);
  release.join();
  EXPECT_EQ(readFile(path()), "new\r\n");
}

TEST_F(WindowsHeaderFile, AReplaceBlockedByAnotherHolderIsRetriedThenGivenUp) {
  writeFile(path(), "old\n");
  for (const bool released : {true, false}) {
    // The same number later limits the retries of the replacement, because prepare() passes
    // retryTimeout_ to create(): 60000 ms outlasts the 300 ms hold, 100 ms runs out while the
    // other handle is still open.
    const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(released ? 60000 : 100));
    ASSERT_EQ(opened.locked.result, StepResult::Done);
    ASSERT_EQ(opened.writable.result, StepResult::Done);
    // Opened after the checks, shared for reading and writing but not for
    // deletion: the replace cannot happen while it is open.
    HANDLE held = CreateFileW(wide(path()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Started in both rounds so that join() is valid in both; in the second it returns at once and
    // leaves the handle open.
    std::thread release([&] {
      if (!released) return;
      std::this_thread::sleep_for(milliseconds(300));
      CloseHandle(held);
    });
    // Kept in a variable and judged only after join() and close(), so the thread has ended and the
    // lock is free whatever came out.
    const CommitResult result = opened.header->replace("new\r\n").result;
    release.join();
    opened.header->close();
    if (released) {
      EXPECT_EQ(result, CommitResult::Written);
      EXPECT_EQ(readFile(path()), "new\r\n");
    } else {
      EXPECT_EQ(result, CommitResult::NotWritten);
      // The thread did not close the handle in this round, so it is closed here.
      CloseHandle(held);
      EXPECT_EQ(readFile(path()), "old\n");
    }
    EXPECT_EQ(besidesTheLock(dir, "version.h"), std::vector<std::string>{});
    // Undoes the first round, which left "new\r\n"; the second expects to find "old\n" untouched.
    writeFile(path(), "old\n");
  }
}

// The header's access control list in SDDL, or "" when it cannot be read.
std::string accessListOf(const std::string& path) {
  // The dacl pointer leads into the descriptor and is not freed by itself. The descriptor and the
  // text are separate blocks from the system, and each needs its own LocalFree().
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = wide(path);
  if (GetNamedSecurityInfoW(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  wchar_t* text = nullptr;
  std::string result;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    result = toUtf8(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

TEST_F(WindowsHeaderFile, TheNewHeaderKeepsTheOldOnesAttributesCreationTimeAndAccessList) {
  writeFile(path(), "old\n");
  const std::wstring name = wide(path());
  // Cut off from the directory's list: everyone may read, only the owner
  // may change it.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  // In the string, P marks the list as protected from inheritance, FR for WD is read access for
  // everyone, and FA for OW is full access for the owner.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FR;;;WD)(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                   &wanted, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
  // SetNamedSecurityInfoW takes a name it may write to, so it gets a copy and `name` stays usable
  // below.
  std::wstring writable = name;
  // Only the bare list is passed, and the P of the string belongs to the descriptor, not to the
  // list. The PROTECTED flag has to say again that nothing is inherited.
  ASSERT_EQ(SetNamedSecurityInfoW(&writable[0], SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Freed only after the call above, because dacl points into this descriptor.
  LocalFree(wanted);
  const std::string accessList = accessListOf(path());
  // accessListOf() gives "" on failure, so without this check two failed reads would compare equal
  // at the end and prove nothing.
  ASSERT_NE(accessList, "");

  HANDLE file = CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME created = {};
  created.dwHighDateTime = 0x01c0'0000;  // early in 2001
  ASSERT_TRUE(SetFileTime(file, &created, nullptr, nullptr));
  CloseHandle(file);
  // A file created with normal attributes is not hidden, so finding this one on the new header
  // shows that it was carried over.
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ASSERT_TRUE(GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data));
  // wine on a Linux file system keeps no creation time.
  const bool keepsCreationTime = data.ftCreationTime.dwHighDateTime == created.dwHighDateTime;
  // The high half alone is enough to decide: it steps once in 2^32 ticks of 100 ns, about 429
  // seconds, which easily tells 2001 from the time of the run.
  if (!keepsCreationTime) std::printf("the file system keeps no creation time; not compared\n");

  const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(1000));
  ASSERT_EQ(opened.writable.result, StepResult::Done);
  ASSERT_EQ(opened.header->replace("new\r\n").result, CommitResult::Written);
  opened.header->close();
  EXPECT_EQ(readFile(path()), "new\r\n");
  // The whole value is compared, so an extra attribute left over from the replacement file would
  // fail as well.
  EXPECT_EQ(GetFileAttributesW(name.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data));
  if (keepsCreationTime) {
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, created.dwHighDateTime);
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, created.dwLowDateTime);
  }
  EXPECT_EQ(accessListOf(path()), accessList);
  EXPECT_EQ(besidesTheLock(dir, "version.h"), std::vector<std::string>{});
}

// resolve() follows the link before a file is opened or readied, so the rename lands on
// include\real.h. A rename onto the path as given would put a plain file where the link was.
TEST_F(WindowsHeaderFile, ASymbolicLinkStaysALinkToTheNewHeader) {
  ASSERT_TRUE(CreateDirectoryW(wide(dir.file("include")).c_str(), nullptr));
  writeFile(dir.file("include/real.h"), "old\n");
  // The target is relative to the link's own directory. Making a link can need a right that the
  // account lacks, so a refusal skips the test instead of failing it.
  if (!CreateSymbolicLinkW(wide(path()).c_str(), L"include\\real.h", 0)) {
    GTEST_SKIP() << "cannot make a symbolic link here (error " << GetLastError() << ")";
  }
  const DWORD before = GetFileAttributesW(wide(path()).c_str());
  if (before == INVALID_FILE_ATTRIBUTES || (before & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the link made is not shown as one";
  }
  const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(1000));
  ASSERT_EQ(opened.read.result, StepResult::Done);
  EXPECT_EQ(readThrough(*opened.header), "old\n");
  ASSERT_EQ(opened.writable.result, StepResult::Done);
  ASSERT_EQ(opened.header->replace("new\r\n").result, CommitResult::Written);
  opened.header->close();
  EXPECT_NE(GetFileAttributesW(wide(path()).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(readFile(dir.file("include/real.h")), "new\r\n");
  EXPECT_EQ(dir.list("include"), std::vector<std::string>{"real.h"});
}

TEST_F(WindowsHeaderFile, TheReadOnlyAttributeMeansMayNotWrite) {
  writeFile(path(), "old\n");
  ASSERT_TRUE(SetFileAttributesW(wide(path()).c_str(), FILE_ATTRIBUTE_READONLY));
  {
    // Check finds the attribute without writing, so a dry run gives the same verdict as the Write
    // open below.
    const OpenedHeader checked = openAs(path(), Access::Check, milliseconds(1000));
    EXPECT_EQ(checked.writable.result, StepResult::Failed);
    EXPECT_EQ(checked.writable.error, ERROR_ACCESS_DENIED);
  }
  const OpenedHeader prepared = openAs(path(), Access::Write, milliseconds(1000));
  EXPECT_EQ(prepared.writable.result, StepResult::Failed);
  EXPECT_FALSE(describeError(prepared.writable.error).empty());
  // replace() does not look at how prepare() ended, so the refusal has to come from replacement_
  // itself.
  EXPECT_EQ(prepared.header->replace("new\r\n").result, CommitResult::NotWritten);
  prepared.header->close();
  EXPECT_EQ(readFile(path()), "old\n");
  EXPECT_EQ(besidesTheLock(dir, "version.h"), std::vector<std::string>{});
  // DeleteFileW refuses a read-only file, so the attribute is taken off before the test ends.
  SetFileAttributesW(wide(path()).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsHeaderFile, PathsInEveryWindowsForm) {
  ASSERT_TRUE(CreateDirectoryW(wide(dir.file("include")).c_str(), nullptr));
  std::string backslashed = dir.file("include\\v1.h");
  std::string forward = dir.file("include/v2.h");
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  // Longer than MAX_PATH, which only the \\?\ prefix reaches.
  std::string deep = dir.path();
  // Each pass adds 41 characters, a separator and 40 letters: a directory of 60 characters ends at
  // 306 after six passes. The levels are made one by one because CreateDirectoryW creates only the
  // last part of a path.
  while (deep.size() < 300) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + deep).c_str(), nullptr)) << deep;
  }
  const std::string cases[] = {
      backslashed,
      forward,
      dir.file("include\\..\\v3.h"),
      dir.file("versi\xc3\xb3n-\xe2\x82\xac.h"),  // "versión-€.h"
      "\\\\?\\" + dir.path() + "\\v4.h",
      deep + "\\version.h",
  };
  for (const std::string& path : cases) {
    {
      // The block ends without close(), so destroying the header has to give up the Write lock
      // before the Read open below.
      const OpenedHeader opened = openAs(path, Access::Write, milliseconds(1000));
      ASSERT_EQ(opened.locked.result, StepResult::Done) << path;
      EXPECT_EQ(opened.read.result, StepResult::Missing) << path;
      ASSERT_EQ(opened.writable.result, StepResult::Done) << path;
      ASSERT_EQ(opened.header->replace("x\r\n").result, CommitResult::Written) << path;
    }
    EXPECT_TRUE(pathExists(path)) << path;
    const OpenedHeader opened = openAs(path, Access::Read, milliseconds(1000));
    ASSERT_EQ(opened.read.result, StepResult::Done) << path;
    EXPECT_EQ(readThrough(*opened.header), "x\r\n") << path;
  }
  // v3.h is not among them: "include\..\v3.h" leads back out to the directory above.
  EXPECT_EQ(dir.list("include"), (std::vector<std::string>{"v1.h", "v2.h"}));
  EXPECT_EQ(readFile("\\\\?\\" + deep + "\\version.h"), "x\r\n");
  EXPECT_EQ(readFile(dir.file("versi\xc3\xb3n-\xe2\x82\xac.h")), "x\r\n");
}

TEST_F(WindowsHeaderFile, WhatIsNotAHeader) {
  ASSERT_TRUE(CreateDirectoryW(wide(dir.file("folder")).c_str(), nullptr));
  // Where there is no directory to lock, nothing is locked: the open says
  // why.
  const struct {
    std::string path;
    // The read step is expected to end the same way under Read and Write; writable is compared for
    // the Write open only.
    StepResult open, writable;
    DWORD error;  // the writable's
  } cases[] = {
      {dir.file("folder"), StepResult::NotRegular, StepResult::NotRegular, ERROR_DIRECTORY},
      {"NUL", StepResult::NotRegular, StepResult::Failed, 0},
      {dir.file("missing.h"), StepResult::Missing, StepResult::Done, 0},
      {dir.file("no\\such\\dir\\version.h"), StepResult::Missing, StepResult::Failed,
       ERROR_PATH_NOT_FOUND},
  };
  // A folder is told by its attributes before it is opened, NUL by its handle's type, as it opens
  // but is no disk file. A missing header and a missing directory both read as Missing; the write
  // step tells them apart, Done for the first and ERROR_PATH_NOT_FOUND for the second.
  for (const auto& c : cases) {
    const OpenedHeader read = openAs(c.path, Access::Read, milliseconds(0));
    ASSERT_EQ(read.locked.result, StepResult::Done) << c.path;
    EXPECT_EQ(read.read.result, c.open) << c.path;
    // Closed before the Write open, which has a timeout of zero and would be shut out at once by
    // this shared lock.
    read.header->close();
    const OpenedHeader opened = openAs(c.path, Access::Write, milliseconds(0));
    ASSERT_EQ(opened.locked.result, StepResult::Done) << c.path;
    EXPECT_EQ(opened.read.result, c.open) << c.path;
    EXPECT_EQ(opened.writable.result, c.writable) << c.path;
    // Zero marks a row whose error code is not compared, as for NUL, which fails with a code left
    // open here.
    if (c.error != 0) {
      EXPECT_EQ(opened.writable.error, c.error) << c.path;
    }
  }
  // The Write open readied a replacement for this path, but without replace() no header may
  // appear.
  EXPECT_FALSE(pathExists(dir.file("missing.h")));
  EXPECT_TRUE(pathExists(dir.file("folder")));
}

TEST_F(WindowsHeaderFile, UncommittedReplacementsLeaveNothingBehind) {
  writeFile(path(), "old\n");
  {
    const OpenedHeader checked = openAs(path(), Access::Check, milliseconds(1000));
    ASSERT_EQ(checked.writable.result, StepResult::Done);
    // Looked at while the header is still open: Check must not put a replacement file on disk even
    // for a moment that lasts until close().
    EXPECT_EQ(besidesTheLock(dir, "version.h"), std::vector<std::string>{});
  }
  {
    const OpenedHeader opened = openAs(path(), Access::Write, milliseconds(1000));
    ASSERT_EQ(opened.writable.result, StepResult::Done);
    // The one file is the replacement that prepare() created; it exists before replace() is
    // called, and close() must discard it.
    EXPECT_EQ(besidesTheLock(dir, "version.h").size(), 1u);
    EXPECT_EQ(opened.header->close(), 0);
    EXPECT_EQ(besidesTheLock(dir, "version.h"), std::vector<std::string>{});
    // close() has discarded the replacement, so a late replace() must report NotWritten and leave
    // the old text alone.
    EXPECT_EQ(opened.header->replace("new\r\n").result, CommitResult::NotWritten);
  }
  { ASSERT_EQ(openAs(path(), Access::Write, milliseconds(1000)).writable.result, StepResult::Done); }
  EXPECT_EQ(readFile(path()), "old\n");
  // The last open ended with neither replace() nor close(), so this also covers clean-up by the
  // destructor alone.
  EXPECT_EQ(besidesTheLock(dir, "version.h"), std::vector<std::string>{});
}

// One scheme names numra's files beside a header and its copy: fixed in
// length, one name for each file and kind, and apart for two files.
TEST(WindowsNames, OneNameForEachFileAndKind) {
  const std::wstring header = L"\\\\?\\C:\\src\\version.h";
  const std::wstring temporary = numraFilePath(NumraFile::Temporary, header);
  const std::wstring copy = numraFilePath(NumraFile::Copy, header);
  EXPECT_EQ(temporary.compare(0, 18, L"\\\\?\\C:\\src\\.numra-"), 0);
  // The directory part is 20 - 9 = 11 characters, "version.h" being 9, so the temporary path has
  // 11 + 27 = 38 and the copy's 11 + 32 = 43.
  EXPECT_EQ(temporary.size(), header.size() - 9 + 27);
  EXPECT_EQ(copy.size(), header.size() - 9 + 32);
  EXPECT_NE(temporary, copy);
  EXPECT_EQ(temporary, numraFilePath(NumraFile::Temporary, header));
  EXPECT_NE(temporary, numraFilePath(NumraFile::Temporary, L"\\\\?\\C:\\src\\other.h"));
  // A name of 200 letters still gives 38 characters, so a long header name cannot push numra's own
  // past the limit for one path component.
  EXPECT_EQ(numraFilePath(NumraFile::Temporary, L"\\\\?\\C:\\src\\" + std::wstring(200, L'x')).size(),
            temporary.size());
}

TEST(WindowsErrors, BothKindsOfCodeAreDescribed) {
  // System messages usually end in a line break, which has to be cut off for the text to fit
  // inside a line.
  EXPECT_EQ(describeError(ERROR_FILE_NOT_FOUND).find("\n"), std::string::npos);
  EXPECT_NE(describeError(ERROR_ACCESS_DENIED), describeError(ERROR_FILE_NOT_FOUND));
  // The sign tells the kinds apart: ENOENT and ERROR_FILE_NOT_FOUND are both 2, so an errno value
  // is passed negated and described by strerror().
  EXPECT_EQ(describeError(-ENOENT), std::strerror(ENOENT));
}

}  // namespace
}  // namespace numra
