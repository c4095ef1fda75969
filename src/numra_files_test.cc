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

// --copy-to refuses these names: a copy under one would be taken for a
// killed run's file and deleted, or would switch later runs to a lock file.
TEST(NumraFileName, NumrasOwnNamesAreKnownInAnyDirectory) {
  const struct {
    const char* path;
    bool numras;
  } cases[] = {
      {".numra-707506061532f849.tmp", true},
      {"out/.numra-707506061532f849.new", true},
      {"/b/.numra-copy-707506061532f849.tmp", true},
      {".numra-0123abcd.tmp", true},
      {".numra-0123abcd.new", true},
      {".numra-copy-0123abcd.tmp", true},
      {"x/.numra.lock", true},
      {".numra-posix.lock", true},
      {".numra-0123abc.tmp", false},
      {".numra-0123abcde.tmp", false},
      {".numra-copy-0123abcd.new", false},
      {".numra-0123abcd.tmp.h", false},
      {".numra-707506061532f849.tmp/version.h", false},
      {"numra.lock", false},
      {"version.h", false},
      {".numra-lock", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNumraFileName(c.path), c.numras) << c.path;
}

}  // namespace
}  // namespace numra
