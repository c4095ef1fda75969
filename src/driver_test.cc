#include "driver.h"

#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "system_calls.h"
#include "temp_dir.h"
#include "version_header.h"

namespace numra {
namespace {

class FaultyCalls : public testing::Test {
 protected:
  void SetUp() override {
    numra_test::writeFile(path_, formatVersionHeader(VersionNumber{1, 4, 27}));
  }
  void TearDown() override { setSystemCallsForTesting(nullptr); }

  int run(const char* option, std::string& out) {
    const char* argv[] = {"numra", path_.c_str(), option};
    std::istringstream in;
    std::ostringstream o, e;
    const int status = runNumra(3, argv, in, o, e);
    out = o.str();
    return status;
  }

  std::string contents() const { return numra_test::readFile(path_); }

  numra_test::TempDir dir_;
  const std::string path_ = dir_.file("version.h");
};

ssize_t failWrite(int, const void*, size_t) {
  errno = EIO;
  return -1;
}
ssize_t fillDisk(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
ssize_t shortThenFail(int fd, const void* data, size_t size) {
  static bool first = true;
  first = !first;
  if (!first) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size / 2);
}
int failFsync(int) {
  errno = EIO;
  return -1;
}
int failClose(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}
int failRename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

TEST_F(FaultyCalls, EveryWriteFaultKeepsTheOldHeader) {
  const SystemCalls& real = realSystemCalls();
  const struct {
    const char* what;
    SystemCalls calls;
  } faults[] = {
      {"write", {failWrite, real.fsync, real.close, real.rename}},
      {"full disk", {fillDisk, real.fsync, real.close, real.rename}},
      {"short write", {shortThenFail, real.fsync, real.close, real.rename}},
      {"fsync", {real.write, failFsync, real.close, real.rename}},
      {"close", {real.write, real.fsync, failClose, real.rename}},
      {"rename", {real.write, real.fsync, real.close, failRename}},
  };
  const std::string before = contents();
  for (const auto& fault : faults) {
    setSystemCallsForTesting(&fault.calls);
    std::string out;
    EXPECT_EQ(run("-incbuild", out), kExitFailure) << fault.what;
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(out, "\n-----------------------\nNUMRA - Version Control\n"
                   "-----------------------\nWrite file \"" + path_ + "\" failed.\n")
        << fault.what;
    EXPECT_EQ(contents(), before) << fault.what;
    EXPECT_EQ(dir_.list(), std::vector<std::string>{"version.h"}) << fault.what;
  }
  std::string out;
  EXPECT_EQ(run("-incbuild", out), kExitSuccess);
  EXPECT_EQ(contents(), formatVersionHeader(VersionNumber{1, 4, 28}));
}

TEST(PrintUsage, NamesTheProgram) {
  std::ostringstream out;
  printUsage(out, "bin/numra");
  EXPECT_EQ(out.str(),
            "Usage: bin/numra <option(s)>\nOptions:\n"
            "    -incmajor    increment the MAJOR version\n"
            "    -incminor    increment the MINOR version\n"
            "    -incbuild    increment the BUILD version\n\n");
}

}  // namespace
}  // namespace numra
