// numra.exe end to end on what only Windows has: CRLF headers, the lock
// file, files held open by other programs, the read-only attribute, and
// paths with backslashes, drive letters, non-ASCII names or more than
// MAX_PATH characters.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "test_process.h"

namespace numra_test {
namespace {

// Each TEST_F gets its own fixture object and so its own TempDir: headers, lock files and
// leftovers of one test never reach another.
class Windows : public testing::Test {
 protected:
  // Runs numra to its end with the temporary directory as its working directory, so a bare
  // "version.h" resolves there. A test that must act while numra is still waiting starts a Process
  // instead.
  Outcome numra(const std::vector<std::string>& args) {
    Options options;
    options.cwd = dir.path();
    return run(args, options);
  }
  std::string path() const { return dir.file("version.h"); }
  TempDir dir;
};

TEST_F(Windows, ANewHeaderHasEightCrlfLines) {
  ASSERT_EQ(numra({"version.h", "-incbuild"}).status, 0);
  const std::string text = readFile(path());
  size_t lines = 0;
  // Checks the bytes themselves, without relying on versionHeader for the expected line ends. The
  // test for at > 0 keeps a newline in the first byte from reading before the string.
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') continue;
    ++lines;
    EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "a line without CR ends at byte " << at;
  }
  EXPECT_EQ(lines, 8u);
  // With eight newlines counted, a final newline rules out an unterminated ninth line.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text, versionHeader(0, 0, 1));
  // Read back, as a header from any platform would be.
  const Outcome raised = numra({"version.h", "-incminor"});
  // Raising the minor number leaves the build number alone: 0.0-1 becomes 0.1-1.
  EXPECT_EQ(raised.out, std::string(kBanner) + "Version: 0.1-1\n");
  EXPECT_EQ(readFile(path()), versionHeader(0, 1, 1));
}

TEST_F(Windows, EveryFormOfPathIsRaisedAndShown) {
  ASSERT_TRUE(CreateDirectoryW(wide(dir.file("include")).c_str(), nullptr));
  // Longer than MAX_PATH; only an absolute path reaches it.
  std::string deep = dir.path();
  // Each pass adds 41 characters, a backslash and 40 letters, so the path ends up 300 to 340 long.
  // The directories are made one by one because CreateDirectoryW does not create missing parents,
  // and with the prefix because the later ones are beyond its normal limit.
  while (deep.size() < 300) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(CreateDirectoryW(wide("\\\\?\\" + deep).c_str(), nullptr));
  }
  const std::string cases[] = {
      "include\\version.h",
      "include/version.h",
      ".\\include\\..\\version.h",
      dir.path() + "\\version.h",
      "\\\\?\\" + dir.path() + "\\prefixed.h",
      "versi\xc3\xb3n-\xe2\x82\xac.h",  // "versión-€.h"
      deep + "\\version.h",
  };
  for (const std::string& header : cases) {
    const Outcome created = numra({header, "-incbuild"});
    // The message repeats the path just as it was given, slashes and dots included. The build is
    // raised from 0.0-0, hence 0.0-1; -incmajor then makes it 1.0.1, keeping the build.
    EXPECT_EQ(created.out, std::string(kBanner) + "Open file \"" + header +
                               "\" failed.\nCreate file...\nVersion: 0.0-1\n")
        << header;
    EXPECT_EQ(created.status, 0) << header;
    ASSERT_EQ(numra({header, "-incmajor"}).status, 0) << header;
    const Outcome shown = numra({"--show", header});
    EXPECT_EQ(shown.out, "1.0.1\n") << header;
    EXPECT_EQ(shown.err, "") << header;
    EXPECT_EQ(shown.status, 0) << header;
    // Several of them name the same file.
    const bool absolute = header.compare(0, 2, "\\\\") == 0 || header[1] == ':';
    // The prefix lifts the length limit but also stops Windows from resolving "/" and "..", so it
    // is added only to the absolute paths. Relative ones go through dir.file.
    const std::string reach = header.compare(0, 4, "\\\\?\\") == 0 ? header
                              : absolute                                ? "\\\\?\\" + header
                                                                        : dir.file(header);
    // Without this, a later form of the same path, such as include/version.h after
    // include\version.h, would find the header and not report creating it.
    ASSERT_TRUE(DeleteFileW(wide(reach).c_str())) << header;
  }
}

TEST_F(Windows, ALockHeldByAnotherProcessIsWaitedForWithinTheTimeout) {
  writeFile(path(), versionHeader(1, 4, 27));
  // Raises 27 to 28 and leaves the lock file behind, which OPEN_EXISTING below needs.
  ASSERT_EQ(numra({"version.h", "-incbuild"}).status, 0);
  // All sharing is allowed, so numra can still open the lock file; what stops it is the byte range
  // locked below.
  HANDLE lock = CreateFileW(wide(dir.file(".numra.lock")).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  OVERLAPPED range = {};
  // The zeroed OVERLAPPED gives offset 0, so this locks the first byte. UnlockFileEx must name the
  // same range.
  ASSERT_TRUE(LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range));
  const Outcome timedOut = numra({"version.h", "-incbuild"});
  EXPECT_EQ(timedOut.out, std::string(kBanner) + "Timed out waiting for the lock on \"version.h\".\n");
  EXPECT_EQ(timedOut.status, 1);
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 28));

  Options options;
  options.cwd = dir.path();
  Process waiting({"version.h", "-incbuild"}, options);
  // Gives the run time to reach the lock, yet must stay shorter than its timeout. If the run
  // starts late the results are the same, but no waiting is tested.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  UnlockFileEx(lock, 0, 1, 0, &range);
  CloseHandle(lock);
  const Outcome after = waiting.wait();
  // The run that timed out did not count: 28 becomes 29, not 30.
  EXPECT_EQ(after.out, std::string(kBanner) + "Version: 1.4-29\n");
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 29));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(Windows, AHeaderHeldOpenByAnotherProgramIsWaitedFor) {
  writeFile(path(), versionHeader(1, 4, 27));
  // As a compiler, an indexer or a virus scanner may hold it.
  HANDLE held = CreateFileW(wide(path()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // The share mode of 0 makes other opens for reading, writing or deleting fail until the handle
  // is closed. That includes readFile, so the header is not checked until then.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Held for the whole timeout: the run fails and changes nothing.
  const Outcome refused = numra({"version.h", "-incbuild"});
  EXPECT_EQ(refused.out, std::string(kBanner) + "Open file \"version.h\" failed.\n");
  // The prefix "numra: version.h: " is 18 characters long; the text after it is not compared.
  EXPECT_EQ(refused.err.compare(0, 18, "numra: version.h: "), 0) << refused.err;
  EXPECT_EQ(refused.status, 1);

  Options options;
  options.cwd = dir.path();
  Process waiting({"version.h", "-incbuild"}, options);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CloseHandle(held);
  const Outcome after = waiting.wait();
  // 27 becomes 28, which also shows that the refused run wrote nothing.
  EXPECT_EQ(after.out, std::string(kBanner) + "Version: 1.4-28\n");
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 28));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(Windows, TheReadOnlyAttributeRefusesTheWrite) {
  writeFile(path(), versionHeader(1, 4, 27));
  ASSERT_TRUE(SetFileAttributesW(wide(path()).c_str(), FILE_ATTRIBUTE_READONLY));
  // A dry run must report the same failure as a real one. Neither changes the header, so both
  // start from 1.4.27.
  for (const bool dryRun : {true, false}) {
    std::vector<std::string> args = {"version.h", "-incbuild"};
    if (dryRun) args.insert(args.begin(), "--dry-run");
    const Outcome r = numra(args);
    const std::string dryRunNote = dryRun ? "numra: dry run: nothing is written\n" : "";
    EXPECT_EQ(r.out, std::string(kBanner) + "Create file \"version.h\" failed.\n");
    // The note is 35 characters long, so 53 are compared in the dry run and 18 in the real one.
    EXPECT_EQ(r.err.compare(0, dryRunNote.size() + 18, dryRunNote + "numra: version.h: "), 0) << r.err;
    // Asks for at least two characters after the prefix, so a newline alone is not enough as a
    // reason.
    EXPECT_GT(r.err.size(), dryRunNote.size() + 19);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
  EXPECT_EQ(numra({"--show", "version.h"}).out, "1.4.27\n");
}

TEST_F(Windows, ADriveThatIsNotThereIsNoMissingHeader) {
  const DWORD drives = GetLogicalDrives();
  char letter = 0;
  for (char c = 'Y'; c >= 'D' && letter == 0; --c) {
    // Bit 0 stands for A, so Y is bit 24. The search runs down from Y and stops at the first clear
    // bit.
    if ((drives & (1u << (c - 'A'))) == 0) letter = c;
  }
  if (letter == 0) GTEST_SKIP() << "every drive letter is in use";
  const std::string header = std::string(1, letter) + ":\\include\\version.h";
  const Outcome r = numra({header, "-incbuild"});
  // The run ends at the lock, before it could take the header for a missing one and try to create
  // it.
  EXPECT_EQ(r.out, std::string(kBanner) + "Lock for \"" + header + "\" failed.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(numra({"--show", header}).status, 1);
}

TEST_F(Windows, APrefixedPathIsTakenAsWritten) {
  // Without the prefix, trailing dots are dropped from a name; with it,
  // they are part of it.
  ASSERT_EQ(numra({"-q", "plain.", "-incbuild"}).status, 0);
  ASSERT_EQ(numra({"-q", "\\\\?\\" + dir.path() + "\\dotted.", "-incbuild"}).status, 0);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"dotted.", "plain"}));
}

TEST_F(Windows, WhatKilledRunsLeftIsRemovedByTheNextRunThatWrites) {
  writeFile(path(), versionHeader(1, 4, 27));
  ASSERT_TRUE(CreateDirectoryW(wide(dir.file("out")).c_str(), nullptr));
  // Found by name: the header's temporary file and the copy's.
  writeFile(dir.file(numraFileName(kTemporaryName, "version.h")), "left behind");
  writeFile(dir.file("out\\" + numraFileName(kCopyTemporaryName, "version.h")),
            "left behind");
  // Kept: the names of earlier versions, which no run finds any more, the
  // file of a run on another header, and names that are not numra's.
  const std::string other = numraFileName(kTemporaryName, "other.h");
  for (const std::string& name : {std::string(".numra-win-0123abcd.tmp"), std::string(".numra-4242-0.tmp"),
                                  other, std::string("numra-win-0123abcd.tmp")}) {
    writeFile(dir.file(name), "left behind");
  }
  // Showing a version removes nothing. The seven entries are the header, "out", the header's
  // temporary file and the four names from the loop.
  EXPECT_EQ(numra({"--show", "version.h"}).status, 0);
  EXPECT_EQ(dir.list().size(), 7u);
  ASSERT_EQ(numra({"-q", "--copy-to", "out\\version.h", "version.h", "-incbuild"}).status, 0);
  std::vector<std::string> kept = {".numra-4242-0.tmp", ".numra-win-0123abcd.tmp", other,
                                   "numra-win-0123abcd.tmp", "out", "version.h"};
  // The place of the generated name in other is not fixed, so the list is sorted before it is
  // compared.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.list(), kept);
  EXPECT_EQ(dir.list("out"), std::vector<std::string>{"version.h"});
}

// A killed run's file that cannot be removed (read-only here) ends the run
// before anything changes, naming it.
TEST_F(Windows, AKilledRunsFileThatCannotBeRemovedEndsTheRun) {
  writeFile(path(), versionHeader(1, 4, 27));
  const std::string name = numraFileName(kTemporaryName, "version.h");
  writeFile(dir.file(name), "left behind");
  // Windows refuses to delete a file with this attribute, which stands in for any leftover that
  // cannot be removed.
  ASSERT_TRUE(SetFileAttributesW(wide(dir.file(name)).c_str(), FILE_ATTRIBUTE_READONLY));
  const Outcome r = numra({"-q", "version.h", "-incbuild"});
  SetFileAttributesW(wide(dir.file(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(r.status, 1);
  // With -q the banner is gone, but the failure is still printed.
  EXPECT_EQ(r.out, "File \"" + name + "\" is in the way; remove it if no run of numra is active.\n");
  // rfind from position 0 can match only at the start, which suits a prefix whose length depends
  // on the generated name.
  EXPECT_EQ(r.err.rfind("numra: " + name + ": ", 0), 0u) << r.err;
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27));
  EXPECT_EQ(readFile(dir.file(name)), "left behind");
}

}  // namespace
}  // namespace numra_test
