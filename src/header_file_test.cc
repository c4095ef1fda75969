/*
 * Checks, on real files in a temporary directory, that symbolic links to a header are followed to
 * the file they name, and that a replacement leaves the old text alone unless committed and keeps
 * the file's mode when it is. Splitting a path is tested on strings alone; the other tests each
 * get a new directory from the fixture.
 */
#include "header_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace numra {
namespace {

TEST(DirectoryOf, SplitsAtTheLastSlash) {
  EXPECT_EQ(directoryOf("version.h"), ".");
  EXPECT_EQ(directoryOf("include/version.h"), "include");
  EXPECT_EQ(directoryOf("/version.h"), "/");
  EXPECT_EQ(directoryOf("/a/b/version.h"), "/a/b");
}

class InTempDir : public testing::Test {
 protected:
  numra_test::TempDir dir;
  // Must stay declared after dir, since members are initialised in the order of declaration.
  const std::string dir_ = dir.path();
};

TEST_F(InTempDir, ResolveFollowsChainsOfLinks) {
  ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0755), 0);
  numra_test::writeFile(dir_ + "/real/version.h", "x");
  ASSERT_EQ(symlink("real/version.h", (dir_ + "/link1").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/link1").c_str(), (dir_ + "/link2").c_str()), 0);
  // A relative target counts from the link's own directory, so this resolves to real/missing.h
  // although no such file exists.
  ASSERT_EQ(symlink("missing.h", (dir_ + "/real/dangling").c_str()), 0);
  // A link to itself has no end to reach: the path comes back as given.
  ASSERT_EQ(symlink("loop", (dir_ + "/loop").c_str()), 0);
  EXPECT_EQ(resolveHeaderTarget(dir_ + "/link2"), dir_ + "/real/version.h");
  EXPECT_EQ(resolveHeaderTarget(dir_ + "/real/dangling"), dir_ + "/real/missing.h");
  EXPECT_EQ(resolveHeaderTarget(dir_ + "/plain.h"), dir_ + "/plain.h");
  EXPECT_EQ(resolveHeaderTarget(dir_ + "/loop"), dir_ + "/loop");
}

TEST_F(InTempDir, AnUncommittedReplacementLeavesNothing) {
  const std::string target = dir_ + "/version.h";
  numra_test::writeFile(target, "old");
  {
    // The inner scope destroys the replacement uncommitted before the directory is examined.
    ReplacementFile file;
    ASSERT_TRUE(file.create(target));
    ASSERT_TRUE(file.write("new"));
  }
  EXPECT_EQ(numra_test::readFile(target), "old");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(InTempDir, ACommittedReplacementKeepsTheMode) {
  const std::string target = dir_ + "/version.h";
  numra_test::writeFile(target, "old");
  // Differs from 0600 and 0644, which new files commonly get, so a mode not carried over would
  // show.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ReplacementFile file;
  ASSERT_TRUE(file.create(target));
  ASSERT_TRUE(file.write("new"));
  ASSERT_TRUE(file.commit());
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_size, 3);
}

}  // namespace
}  // namespace numra
