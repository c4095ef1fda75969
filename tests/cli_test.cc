// The command line, end to end through the built binary.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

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

namespace numra_test {
namespace {

TEST_F(Cli, ScriptingOptions) {
  const std::string banner = kBanner;
  const std::string usage = "Usage: " + numraBinary() + kUsageTail;
  const std::string header = versionHeader(1, 4, 27);
  const std::string source = "int main(void) { return 0; }\n";
  const char* kMissing = "<missing>";
  auto badSet = [](const std::string& value) {
    return "numra: --set expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"" +
           value + "\"\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string before;  // the file "h.h" ("<missing>" for none)
    std::string input;
    std::string out, err;
    int status;
    std::string after;  // of the file named last in `args` that is not an option
    std::string file = "h.h";
  } cases[] = {
      // --show: the numbers alone on stdout; every message on stderr.
      {{"--show", "h.h"}, header, "", "1.4.27\n", "", 0, header},
      {{"--show", "h.h"}, "#define VERSION_MAJOR 1\n", "", "1.0.0\n",
       "Version-Minor not found.\nVersion-Build not found.\n", 0, "#define VERSION_MAJOR 1\n"},
      {{"--show", "h.h"}, kMissing, "", "",
       "Open file \"h.h\" failed.\nnumra: h.h: No such file or directory\n", 1, kMissing},
      {{"--show", "h.h"}, source, "", "",
       "Version-Major not found.\nVersion-Build not found.\n"
       "No version found in \"h.h\"; file left unchanged.\n",
       1, source},
      {{"--show", "h.h", "-incbuild"}, header, "", "",
       "numra: --show takes no option after the header\n", 2, header},
      // --set: exactly these numbers, through the same replacement.
      {{"--set", "1.5.0", "h.h"}, header, "", banner + "Version: 1.5-0\n", "", 0,
       versionHeader(1, 5, 0)},
      {{"--set=01.002.3", "h.h"}, header, "", banner + "Version: 1.2-3\n", "", 0,
       versionHeader(1, 2, 3)},
      {{"--set", "65535.0.0", "h.h"}, kMissing, "",
       banner + "Open file \"h.h\" failed.\nCreate file...\nVersion: 65535.0-0\n", "", 0,
       versionHeader(65535, 0, 0)},
      {{"--set", "1.2", "h.h"}, header, "", banner, badSet("1.2"), 2, header},
      {{"--set", "x.y.z", "h.h"}, header, "", banner, badSet("x.y.z"), 2, header},
      {{"--set", "1.2.3.4", "h.h"}, header, "", banner, badSet("1.2.3.4"), 2, header},
      {{"--set", "70000.0.0", "h.h"}, header, "", banner, badSet("70000.0.0"), 2, header},
      {{"--set", "-1.0.0", "h.h"}, header, "", banner, badSet("-1.0.0"), 2, header},
      {{"--set=", "h.h"}, header, "", banner, badSet(""), 2, header},
      {{"--set", "1.2.3", "h.h", "-incbuild"}, header, "", banner,
       "numra: --set takes no option after the header\n", 2, header},
      // --quiet: nothing on stdout on success; failures still speak.
      {{"-q", "h.h", "-incbuild"}, header, "", "", "", 0, versionHeader(1, 4, 28)},
      {{"--quiet", "h.h", "-incmajor"}, kMissing, "", "", "", 0, versionHeader(1, 0, 0)},
      {{"--quiet", "--set", "3.0.0", "h.h"}, header, "", "", "", 0, versionHeader(3, 0, 0)},
      {{"-q", "h.h"}, header, "\n9\n", "Major: 1\nnew: Minor: 4\nnew: Build: 27\nnew: ", "", 0,
       versionHeader(1, 9, 27)},
      {{"-q", "no/dir/h.h", "-incbuild"}, kMissing, "",
       "Create file \"no/dir/h.h\" failed.\n",
       "numra: no/dir/h.h: No such file or directory\n", 1, kMissing, "no/dir/h.h"},
      {{"-q", "h.h", "-bogus"}, header, "", "No operation found.\n",
       "numra: the options after the header are -incmajor, -incminor and -incbuild\n", 2, header},
      // --dry-run: what would be written, and nothing changed or created.
      {{"--dry-run", "h.h", "-incbuild"}, header, "", banner + "Version: 1.4-28\n", "", 0, header},
      {{"-q", "--dry-run", "h.h", "-incminor"}, header, "", "Version: 1.5-27\n", "", 0, header},
      {{"--dry-run", "h.h", "-incbuild"}, kMissing, "",
       banner + "Open file \"h.h\" failed.\nCreate file...\nVersion: 0.0-1\n", "", 0, kMissing},
      {{"--dry-run", "--set", "9.8.7", "h.h"}, header, "", banner + "Version: 9.8-7\n", "", 0,
       header},
      {{"--dry-run", "h.h"}, header, "5\n",
       banner + "Major: 1\nnew: Minor: 4\nnew: Build: 27\nnew: Version: 5.4-27\n", "", 0, header},
      {{"--dry-run", "h.h", "-incbuild"}, source, "",
       banner + "Version-Major not found.\nVersion-Build not found.\n"
                "No version found in \"h.h\"; file left unchanged.\n",
       "", 1, source},
      {{"--dry-run", "no/dir/h.h", "-incbuild"}, kMissing, "",
       banner + "Open file \"no/dir/h.h\" failed.\nCreate file \"no/dir/h.h\" failed.\n",
       "numra: no/dir/h.h: No such file or directory\n", 1, kMissing, "no/dir/h.h"},
      // -- ends the options; after the header nothing new is an option.
      {{"--", "-odd.h", "-incbuild"}, kMissing, "",
       banner + "Open file \"-odd.h\" failed.\nCreate file...\nVersion: 0.0-1\n", "", 0,
       versionHeader(0, 0, 1), "-odd.h"},
      {{"--", "--show"}, kMissing, "",
       banner + "Open file \"--show\" failed.\nCreate file...\n"
                "Major: 0\nnew: Minor: 0\nnew: Build: 0\nnew: Version: 0.0-0\n",
       "", 0, versionHeader(0, 0, 0), "--show"},
      {{"h.h", "-q"}, header, "", banner + "No operation found.\n",
       "numra: the options after the header are -incmajor, -incminor and -incbuild\n", 2, header},
      {{"-q"}, kMissing, "", "", "numra: no header given\n" + usage, 2, kMissing},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    for (const std::string& name : dir.list()) unlink(dir.file(name).c_str());
    if (c.before != kMissing) writeFile(dir.file("h.h"), c.before);
    Options options;
    options.input = c.input;
    const Outcome r = numra(c.args, options);
    EXPECT_EQ(r.out, c.out) << "numra" << line;
    EXPECT_EQ(r.err, c.err) << "numra" << line;
    EXPECT_EQ(r.status, c.status) << "numra" << line;
    EXPECT_EQ(readFile(dir.file(c.file)), c.after) << "numra" << line;
    std::set<std::string> files;
    if (c.before != kMissing) files.insert("h.h");
    if (c.after != kMissing) files.insert(c.file);
    const std::vector<std::string> listed = dir.list();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), files) << "numra" << line;
  }
}

TEST_F(Cli, ADryRunOnAHeaderThatMayNotBeWrittenFailsAsTheRunWould) {
  writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
  chmod(dir.file("version.h").c_str(), 0444);
  Options options;
  options.uid = 65534;  // root may write anything
  std::string why;
  if (geteuid() == 0 && binaryFor(options.uid, why).empty()) GTEST_SKIP() << why;
  for (const bool dryRun : {true, false}) {
    std::vector<std::string> args = {"version.h", "-incbuild"};
    if (dryRun) args.insert(args.begin(), "--dry-run");
    const Outcome r = numra(args, options);
    EXPECT_EQ(r.out, std::string(kBanner) + "Create file \"version.h\" failed.\n");
    EXPECT_EQ(r.err, "numra: version.h: Permission denied\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(1, 4, 27));
}

}  // namespace
}  // namespace numra_test
