#include "numra_files.h"

#include <gtest/gtest.h>

namespace numra {
namespace {

// The names are how the next run finds what a killed run left: a release
// that changed them would leave its predecessor's files for good.
TEST(NumraFileName, StaysTheSameFromReleaseToRelease) {
  const struct {
    NumraFile kind;
    const char* beside;
    const char* name;
  } cases[] = {
      {NumraFile::Temporary, "version.h", ".numra-707506061532f849.tmp"},
      {NumraFile::Spare, "version.h", ".numra-707506061532f849.new"},
      {NumraFile::Copy, "version.h", ".numra-copy-707506061532f849.tmp"},
      {NumraFile::Temporary, "include/app_version.h", ".numra-c1b36c04a6acc9fe.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(numraFileName(c.kind, c.beside), c.name) << c.beside;
}

}  // namespace
}  // namespace numra
