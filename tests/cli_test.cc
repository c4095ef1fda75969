// The command line, end to end through the built binary.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "test_process.h"

namespace numra_test {
namespace {

const char kUsageTail[] =
    " <option(s)>\n"
    "Options:\n"
    "    -incmajor    increment the MAJOR version\n"
    "    -incminor    increment the MINOR version\n"
    "    -incbuild    increment the BUILD version\n"
    "\n";

const char kOptionsHelp[] =
    "Before the header:\n"
    "    --show         print MAJOR.MINOR.BUILD and change nothing\n"
    "    --set M.N.B    write exactly these numbers\n"
    "    -q, --quiet    print nothing on success\n"
    "    --dry-run      print what would be written and change nothing\n"
    "    --             end the options, for a header named like one\n"
    "\n";

class Cli : public testing::Test {
 protected:
  Outcome numra(const std::vector<std::string>& args, Options options = {}) {
    options.cwd = dir.path();
    return run(args, options);
  }
  TempDir dir;
};

TEST_F(Cli, NoArgumentsPrintsTheUsageWithTheInvocationName) {
  Options options;
  options.argv0 = "./tools/numra";
  const Outcome r = numra({}, options);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, std::string("Usage: ./tools/numra") + kUsageTail);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(dir.list().empty());
}

TEST_F(Cli, TooManyArgumentsTouchesNothing) {
  const Outcome r = numra({"version.h", "-incbuild", "extra"});
  EXPECT_EQ(r.out, std::string(kBanner) + "To many arguments.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(dir.list().empty());
}

TEST_F(Cli, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome r = numra({help});
    EXPECT_EQ(r.out, "Usage: " + numraBinary() + kUsageTail + kOptionsHelp);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  const Outcome r = numra({"--version"});
  EXPECT_EQ(r.out, "numra 1.0.0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.list().empty());
}

TEST_F(Cli, APathThatLooksLikeAnOptionIsAUsageError) {
  const std::string usage = "Usage: " + numraBinary() + kUsageTail;
  const std::string swapped = "numra: the header comes first: " + numraBinary() +
                              " <header> -incbuild\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-incbuild"}, swapped + usage},
      {{"-incbuild", "version.h"}, swapped + usage},
      {{"--verbose"}, "numra: unknown option \"--verbose\" (use -- before a header named so)\n" +
                          usage},
  };
  for (const auto& c : cases) {
    const Outcome r = numra(c.args);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(dir.list().empty());
  }
  // An existing file may still have such a name.
  writeFile(dir.file("-odd.h"), versionHeader(1, 2, 3));
  const Outcome r = numra({"-odd.h", "-incminor"});
  EXPECT_EQ(r.out, std::string(kBanner) + "Version: 1.3-3\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Cli, FirstRunCreatesTheHeader) {
  const Outcome r = numra({"version.h", "-incbuild"});
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Open file \"version.h\" failed.\n"
                       "Create file...\n"
                       "Version: 0.0-1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(0, 0, 1));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(Cli, EachOptionRaisesItsCounter) {
  const struct {
    const char* option;
    const char* summary;
    int major, minor, build;
  } cases[] = {
      {"-incbuild", "1.4-28", 1, 4, 28},
      {"-incminor", "1.5-27", 1, 5, 27},
      {"-incmajor", "2.4-27", 2, 4, 27},
      {"-incmajorX", "2.4-27", 2, 4, 27},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
    const Outcome r = numra({"version.h", c.option});
    EXPECT_EQ(r.out, std::string(kBanner) + "Version: " + c.summary + "\n") << c.option;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(c.major, c.minor, c.build));
  }
  writeFile(dir.file("version.h"), versionHeader(3, 2, 65535));
  EXPECT_EQ(numra({"version.h", "-incbuild"}).out, std::string(kBanner) + "Version: 3.2-0\n");
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(3, 2, 0));
}

TEST_F(Cli, MissingFieldsAreReportedAndTakenAsZero) {
  const struct {
    const char* contents;
    const char* messages;
    const char* summary;
  } cases[] = {
      {"", "Version-Major not found.\nVersion-Build not found.\n", "0.0-1"},
      {"#define VERSION_MINOR 4\n#define VERSION_BUILD 27\n",
       "Version-Major not found.\nVersion-Build not found.\n", "0.0-1"},
      {"#define VERSION_MAJOR 1\n#define VERSION_BUILD 27\n",
       "Version-Minor not found.\nVersion-Build not found.\n", "1.0-1"},
      {"#define VERSION_BUILD 27\n", "Version-Major not found.\nVersion-Build not found.\n",
       "0.0-1"},
      {"#define VERSION_MAJOR 1\r\n#define VERSION_MINOR 4\r\n#define VERSION_BUILD 27\r\n", "",
       "1.4-28"},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("version.h"), c.contents);
    const Outcome r = numra({"version.h", "-incbuild"});
    EXPECT_EQ(r.out, std::string(kBanner) + c.messages + "Version: " + c.summary + "\n")
        << c.contents;
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Cli, AnUnknownOptionWritesNothing) {
  writeFile(dir.file("version.h"), "#define VERSION_MAJOR 1 // hand-made\n");
  for (const char* option : {"-INCBUILD", "incbuild", "-incbuil"}) {
    const Outcome r = numra({"version.h", option});
    EXPECT_EQ(r.out, std::string(kBanner) +
                         "Version-Minor not found.\nVersion-Build not found.\n"
                         "No operation found.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(readFile(dir.file("version.h")), "#define VERSION_MAJOR 1 // hand-made\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
  }
  const Outcome r = numra({"new.h", "-bogus"});
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Open file \"new.h\" failed.\nCreate file...\nNo operation found.\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(Cli, AHeaderThatCannotBeWrittenEndsTheRun) {
  const Outcome r = numra({"no/such/dir/version.h", "-incbuild"});
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Open file \"no/such/dir/version.h\" failed.\n"
                       "Create file \"no/such/dir/version.h\" failed.\n");
  EXPECT_EQ(r.status, 1);
  // Interactive: before any prompt.
  const Outcome asked = numra({"no/such/dir/version.h"});
  EXPECT_EQ(asked.out, r.out);
  EXPECT_EQ(asked.status, 1);
}

TEST_F(Cli, AFileWithoutAnyVersionIsLeftAlone) {
  const std::string source = "#include <stdio.h>\nint main(void) { return 0; }\n";
  writeFile(dir.file("main.c"), source);
  const std::string refusal = std::string(kBanner) +
                              "Version-Major not found.\nVersion-Build not found.\n"
                              "No version found in \"main.c\"; file left unchanged.\n";
  const Outcome r = numra({"main.c", "-incbuild"});
  EXPECT_EQ(r.out, refusal);
  EXPECT_EQ(r.status, 1);
  Options typed;
  typed.input = "1\n2\n3\n";
  const Outcome asked = numra({"main.c"}, typed);
  EXPECT_EQ(asked.out, refusal);
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(readFile(dir.file("main.c")), source);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"main.c"});
}

// FIFOs, devices and file owners are POSIX's.
#ifndef _WIN32
TEST_F(Cli, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  for (const std::string& path : {std::string("folder"), std::string("fifo"),
                                  std::string("/dev/zero"), std::string("/dev/null")}) {
    const Outcome r = numra({path, "-incbuild"});
    EXPECT_EQ(r.out, std::string(kBanner) + "\"" + path +
                         "\" is not a regular file; left unchanged.\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"fifo", "folder"}));
}

TEST_F(Cli, AnUnreadableHeaderIsNotStartedAfresh) {
  writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
  chmod(dir.file("version.h").c_str(), 0200);
  Options options;
  options.uid = 65534;  // root reads anything
  std::string why;
  if (geteuid() == 0 && binaryFor(options.uid, why).empty()) GTEST_SKIP() << why;
  const Outcome r = numra({"version.h", "-incbuild"}, options);
  EXPECT_EQ(r.out, std::string(kBanner) + "Open file \"version.h\" failed.\n");
  EXPECT_EQ(r.status, 1);
  chmod(dir.file("version.h").c_str(), 0600);
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(1, 4, 27));
}

#endif  // _WIN32

TEST_F(Cli, InteractiveRunAsksForEachNumber) {
  writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
  Options options;
  options.input = "2\nabc\n\n 5\n30\n";
  const Outcome r = numra({"version.h"}, options);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Major: 1\nnew: Minor: 4\nnew: new: Build: 27\nnew: new: "
                       "Version: 2.4-30\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(2, 4, 30));
}

TEST_F(Cli, InteractiveRunOnEmptyInputRewritesTheSameNumbers) {
  writeFile(dir.file("version.h"), "#define VERSION_MAJOR 1\n#define VERSION_MINOR 4\n"
                                   "#define VERSION_BUILD 27\n");
  const Outcome r = numra({"version.h"});
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Major: 1\nnew: Minor: 4\nnew: Build: 27\nnew: Version: 1.4-27\n");
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(1, 4, 27));

  Options options;
  options.input = "7";
  const Outcome created = numra({"new.h"}, options);
  EXPECT_EQ(created.out, std::string(kBanner) +
                             "Open file \"new.h\" failed.\nCreate file...\n"
                             "Major: 0\nnew: Minor: 0\nnew: Build: 0\nnew: Version: 7.0-0\n");
  EXPECT_EQ(readFile(dir.file("new.h")), versionHeader(7, 0, 0));
}

}  // namespace
}  // namespace numra_test
