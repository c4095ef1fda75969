// Each Win32 call of the fault seam, failing: the run must say so
// truthfully and the header must survive.
#include <windows.h>

#include <gtest/gtest.h>

#include <tuple>

#include "driver.h"
#include "platform.h"
#include "temp_dir.h"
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
DWORD failFullPath(const wchar_t*, wchar_t*, DWORD, DWORD&) { return ERROR_FILENAME_EXCED_RANGE; }
DWORD failAttributes(const wchar_t*, DWORD&) { return ERROR_ACCESS_DENIED; }
DWORD failGetAccessList(HANDLE, PACL&, PSECURITY_DESCRIPTOR&) { return ERROR_PRIVILEGE_NOT_HELD; }
DWORD failSetBasicInfo(HANDLE, const FILE_BASIC_INFO&) { return ERROR_ACCESS_DENIED; }
// Fails to create the file that `disposition` creates, and opens the rest.
template <DWORD disposition, DWORD code>
DWORD failCreating(const wchar_t* path, DWORD access, DWORD share, DWORD how, DWORD flags, HANDLE& file) {
  if (how == disposition) return code;
  return real().createFile(path, access, share, how, flags, file);
}

class Faults : public testing::Test {
 protected:
  void TearDown() override { setSystemCallsForTesting(nullptr); }

  int run(const SystemCalls& faulty) {
    const char* args[] = {"numra", path_.c_str(), "-incbuild"};
    StringSource in;
    out_.clear();
    err_.clear();
    calls = 0;
    setSystemCallsForTesting(&faulty);
    const int status = runNumra(3, args, in, out_, err_);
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
      {"the rename", [](SystemCalls& c) { c.moveFile = failMove; },
       {1, writeFailed, cause(ERROR_IO_DEVICE), old}},
      {"the temporary file", [](SystemCalls& c) { c.createFile = failCreating<CREATE_NEW, ERROR_IO_DEVICE>; },
       {1, "Create file \"" + path_ + "\" failed.\n", cause(ERROR_IO_DEVICE), old}},
      {"the read", [](SystemCalls& c) { c.readFile = failRead; },
       {1, "Read file \"" + path_ + "\" failed.\n", cause(ERROR_CRC), old}},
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

}  // namespace
}  // namespace numra
