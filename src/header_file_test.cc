#include "header_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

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
  void SetUp() override {
    char pattern[] = "/tmp/numra-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + dir_ + "'";
    (void)system(command.c_str());
  }
  std::string dir_;
};

TEST_F(InTempDir, ResolveFollowsChainsOfLinks) {
  ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0755), 0);
  std::ofstream(dir_ + "/real/version.h") << "x";
  ASSERT_EQ(symlink("real/version.h", (dir_ + "/link1").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/link1").c_str(), (dir_ + "/link2").c_str()), 0);
  ASSERT_EQ(symlink("missing.h", (dir_ + "/real/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", (dir_ + "/loop").c_str()), 0);
  EXPECT_EQ(resolveHeaderTarget(dir_ + "/link2"), dir_ + "/real/version.h");
  EXPECT_EQ(resolveHeaderTarget(dir_ + "/real/dangling"), dir_ + "/real/missing.h");
  EXPECT_EQ(resolveHeaderTarget(dir_ + "/plain.h"), dir_ + "/plain.h");
  EXPECT_EQ(resolveHeaderTarget(dir_ + "/loop"), dir_ + "/loop");
}

TEST_F(InTempDir, AnUncommittedReplacementLeavesNothing) {
  const std::string target = dir_ + "/version.h";
  std::ofstream(target) << "old";
  {
    ReplacementFile file;
    ASSERT_TRUE(file.create(target));
    ASSERT_TRUE(file.write("new"));
  }
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(InTempDir, ACommittedReplacementKeepsTheMode) {
  const std::string target = dir_ + "/version.h";
  std::ofstream(target) << "old";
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
