// The driver over strings, on real files in a scratch directory.
#include "driver.h"

#include <gtest/gtest.h>

#include <cerrno>


#include "messages.h"
#include "temp_dir.h"
#include "version_header.h"

namespace numra {
namespace {

// A full device's error, as the platform's error codes carry it.
#ifdef _WIN32
const int kDeviceFull = -ENOSPC;  // the C library's codes are kept negated there
#else
const int kDeviceFull = ENOSPC;
#endif

TEST(Messages, TheUsageNamesTheProgram) {
  StringOutput out, err;
  const std::string path;
  Messages messages(out, err, path, false, false);
  messages.usage(out, "bin/numra");
  EXPECT_EQ(out.str(),
            "Usage: bin/numra <option(s)>\nOptions:\n"
            "    -incmajor    increment the MAJOR version\n"
            "    -incminor    increment the MINOR version\n"
            "    -incbuild    increment the BUILD version\n\n");
}

TEST(RunNumra, ASummaryThatCannotBeWrittenFailsTheRunButKeepsTheHeader) {
  numra_test::TempDir dir;
  const std::string path = dir.file("version.h");
  numra_test::writeFile(path, formatVersionHeader(VersionNumber{1, 4, 27}));
  const char* argv[] = {"numra", path.c_str(), "-incbuild"};
  const std::string banner =
      "\n-----------------------\nNUMRA - Version Control\n-----------------------\n";
  StringOutput out(banner.size(), kDeviceFull);
  StringSource in;
  StringOutput err;
  EXPECT_EQ(runNumra(3, argv, in, out, err), kExitFailure);
  EXPECT_EQ(err.str(), "numra: write error: No space left on device\n"
                       "numra: the new numbers were written to \"" + path + "\": 1.4-28\n");
  // The header's own line ends are kept.
  EXPECT_EQ(numra_test::readFile(path), formatVersionHeader(VersionNumber{1, 4, 28}));

  // A banner that cannot be written ends the run before the header is touched.
  StringOutput full(0, kDeviceFull);
  err.clear();
  EXPECT_EQ(runNumra(3, argv, in, full, err), kExitFailure);
  EXPECT_EQ(err.str(), "numra: write error: No space left on device\n");
  EXPECT_EQ(numra_test::readFile(path), formatVersionHeader(VersionNumber{1, 4, 28}));
}

}  // namespace
}  // namespace numra
