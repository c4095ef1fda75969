// The driver over string streams, on real files in a scratch directory.
#include "driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "temp_dir.h"
#include "version_header.h"

namespace numra {
namespace {

TEST(PrintUsage, NamesTheProgram) {
  std::ostringstream out;
  printUsage(out, "bin/numra");
  EXPECT_EQ(out.str(),
            "Usage: bin/numra <option(s)>\nOptions:\n"
            "    -incmajor    increment the MAJOR version\n"
            "    -incminor    increment the MINOR version\n"
            "    -incbuild    increment the BUILD version\n\n");
}

// Takes the first `room` bytes, then fails as a full device would.
class FillingBuffer : public std::stringbuf {
 public:
  explicit FillingBuffer(size_t room) : room_(room) {}

 protected:
  int_type overflow(int_type c) override {
    if (str().size() >= room_) {
      errno = ENOSPC;
      return traits_type::eof();
    }
    return std::stringbuf::overflow(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    std::streamsize done = 0;
    while (done < size && overflow(traits_type::to_int_type(data[done])) != traits_type::eof()) {
      ++done;
    }
    return done;
  }

 private:
  size_t room_;
};

TEST(RunNumra, ASummaryThatCannotBeWrittenFailsTheRunButKeepsTheHeader) {
  numra_test::TempDir dir;
  const std::string path = dir.file("version.h");
  numra_test::writeFile(path, formatVersionHeader(VersionNumber{1, 4, 27}));
  const char* argv[] = {"numra", path.c_str(), "-incbuild"};
  const std::string banner =
      "\n-----------------------\nNUMRA - Version Control\n-----------------------\n";
  FillingBuffer room(banner.size());
  std::ostream out(&room);
  std::istringstream in;
  std::ostringstream err;
  EXPECT_EQ(runNumra(3, argv, in, out, err), kExitFailure);
  EXPECT_EQ(err.str(), "numra: write error: No space left on device\n"
                       "numra: the new numbers were written to \"" + path + "\": 1.4-28\n");
  EXPECT_EQ(numra_test::readFile(path), numra_test::versionHeader(1, 4, 28));

  // A banner that cannot be written ends the run before the header is touched.
  FillingBuffer none(0);
  std::ostream full(&none);
  err.str("");
  EXPECT_EQ(runNumra(3, argv, in, full, err), kExitFailure);
  EXPECT_EQ(err.str(), "numra: write error: No space left on device\n");
  EXPECT_EQ(numra_test::readFile(path), numra_test::versionHeader(1, 4, 28));
}

}  // namespace
}  // namespace numra
