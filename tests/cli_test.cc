// The command line, end to end through the built binary.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// What --help prints after the usage text.
std::string optionsHelp(const std::string& program) {
  return "The whole command line:\n"
         "    " + program + " [options] <header> [-incmajor | -incminor | -incbuild]\n"
         "    " + program + " --help | --version\n"
         "With no option after the header, numra asks for each number.\n"
         "Options, before the header:\n"
         "    --show         print MAJOR.MINOR.BUILD and change nothing\n"
         "    --set M.N.B    write exactly these numbers\n"
         "    --build N      write N as the build number, the others as they are (CI)\n"
         "    -q, --quiet    print nothing on success\n"
         "    --dry-run      print what would be written and change nothing\n"
         "    --prefix P     names begin with P (APP_VERSION_MAJOR); new header or --set\n"
         "    --reset        with -incmajor or -incminor, set the numbers below to 0\n"
         "    --first M.N.B  where a header that does not exist yet starts from\n"
         "    --copy-to F    also write the new header to F, if F differs (for builds)\n"
         "    --             end the options, for a header named like one\n"
         "    -h, --help     print this help\n"
         "    --version      print the version of numra\n"
         "Exit status: 0 done, 1 failed (header unchanged unless said), 2 bad command line.\n";
}

// The usage text after a usage error, with the line that shows the options.
std::string usageAfterError(const std::string& program) {
  return "Usage: " + program + kUsageTail + "numra: usage: " + program +
         " [--show | --set M.N.B | --build N] [--prefix P] [--reset] [--first M.N.B] [--copy-to F] "
         "[-q | --quiet] [--dry-run] [--] <header> "
         "[-incmajor | -incminor | -incbuild]; " +
         program + " --help | --version\n";
}

// What --dry-run says first, on stderr.
const char kDryRun[] = "numra: dry run: nothing is written\n";

// `err` with the system's reason for a missing file in one wording, since
// Windows has its own for a missing file and for a missing directory.
std::string systemWordsOf(std::string err) {
#ifdef _WIN32
  for (const char* reason : {"No such file or directory", "File not found", "Path not found",
                             "The system cannot find the file specified",
                             "The system cannot find the path specified"}) {
    for (size_t at; (at = err.find(reason)) != std::string::npos;) {
      err.replace(at, std::string(reason).size(), "<missing>");
    }
  }
#endif
  return err;
}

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
  EXPECT_EQ(r.err, usageAfterError("./tools/numra"));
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

TEST_F(Cli, TooManyArgumentsNamesAMistypedOrMisplacedOption) {
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"--dry-runs", "v.h", "-incbuild"}, std::string(kBanner) + "To many arguments.\n",
       "numra: unknown option \"--dry-runs\"\n"},
      {{"--quietly", "v.h", "-incbuild"}, std::string(kBanner) + "To many arguments.\n",
       "numra: unknown option \"--quietly\"\n"},
      {{"v.h", "-incbuild", "--dry-run"}, std::string(kBanner) + "To many arguments.\n",
       "numra: the option --dry-run goes before the header\n"},
      // With --show the run's messages go to stderr: still one after the other.
      {{"--show", "--quietly", "v.h", "x"}, "",
       "To many arguments.\nnumra: unknown option \"--quietly\"\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = numra(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(dir.list().empty());
  }
  // A file of that name is the header, and then no option is mistyped.
  writeFile(dir.file("--dry-runs"), versionHeader(1, 2, 3));
  const Outcome r = numra({"--dry-runs", "v.h", "-incbuild"});
  EXPECT_EQ(r.out, std::string(kBanner) + "To many arguments.\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Cli, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome r = numra({help});
    EXPECT_EQ(r.out, "Usage: " + numraBinary() + kUsageTail + optionsHelp(numraBinary()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  const Outcome r = numra({"--version"});
  EXPECT_EQ(r.out, "numra 1.0.0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.list().empty());
}

TEST_F(Cli, APathThatLooksLikeAnOptionIsAUsageError) {
  const std::string usage = usageAfterError(numraBinary());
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

// The header of one component of a program that has others, as --prefix
// makes it.
std::string prefixedHeader(const std::string& prefix, int major, int minor, int build) {
  // The plain header, with this platform's line ends, and every name in it
  // and its guard begun with the prefix.
  std::string text = versionHeader(major, minor, build);
  for (size_t at = text.find("VERSION_"); at != std::string::npos;
       at = text.find("VERSION_", at + prefix.size() + 8)) {
    text.insert(at, prefix);
  }
  return text;
}

TEST_F(Cli, APrefixIsGivenOnceAndKept) {
  EXPECT_EQ(numra({"-q", "--prefix", "APP_", "app.h", "-incbuild"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 0, 1));
  EXPECT_EQ(numra({"-q", "app.h", "-incminor"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 1, 1));
  EXPECT_EQ(numra({"--show", "app.h"}).out, "0.1.1\n");
  // Another prefix only with --set, which writes the header anew.
  const Outcome other = numra({"-q", "--prefix=LIB_", "app.h", "-incbuild"});
  EXPECT_EQ(other.err, "numra: \"app.h\" has names with the prefix APP_; --prefix LIB_ is for a "
                       "new header, or with --set\n");
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 1, 1));
  EXPECT_EQ(numra({"-q", "--prefix", "LIB_", "--set", "3.2.1", "app.h"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("LIB_", 3, 2, 1));
  const Outcome bad = numra({"--prefix", "app", "app.h", "-incbuild"});
  EXPECT_EQ(bad.err, "numra: --prefix expects an identifier that ends in \"_\", such as APP_, "
                     "not \"app\"\n");
  EXPECT_EQ(bad.status, 2);
  // Without a prefix, the header is the plain one.
  EXPECT_EQ(numra({"-q", "plain.h", "-incbuild"}).status, 0);
  EXPECT_EQ(readFile(dir.file("plain.h")), versionHeader(0, 0, 1));
}

// --copy-to replaces an earlier copy, never a file of someone else's.
TEST_F(Cli, ACopyReplacesOnlyACopy) {
  writeFile(dir.file("h.h"), versionHeader(1, 4, 27));
  writeFile(dir.file("old.h"), versionHeader(1, 4, 26));
  EXPECT_EQ(numra({"-q", "--copy-to", "old.h", "h.h", "-incbuild"}).status, 0);
  EXPECT_EQ(readFile(dir.file("old.h")), versionHeader(1, 4, 28));
  const std::string source = "int main(void) { return 0; }\n";
  writeFile(dir.file("main.c"), source);
  const Outcome r = numra({"-q", "--copy-to", "main.c", "h.h", "-incbuild"});
  EXPECT_EQ(r.status, 1);
  const std::string refused =
      "numra: the new numbers were written to \"h.h\", but not to its copy \"main.c\": ";
  EXPECT_EQ(r.err.compare(0, refused.size(), refused), 0) << r.err;
  EXPECT_EQ(readFile(dir.file("main.c")), source);
  EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(1, 4, 29));
  // Nor another header, whose numbers would be lost.
  const std::string other = "#define VERSION_MAJOR 7\n";
  writeFile(dir.file("other.h"), other);
  EXPECT_EQ(numra({"-q", "--copy-to", "other.h", "h.h", "-incbuild"}).status, 1);
  EXPECT_EQ(readFile(dir.file("other.h")), other);
}

TEST_F(Cli, ResetSetsTheNumbersBelowTheRaisedOne) {
  writeFile(dir.file("h.h"), versionHeader(1, 4, 28));
  const struct {
    const char* option;
    int major, minor, build;
  } steps[] = {{"-incmajor", 2, 0, 0}, {"-incminor", 2, 1, 0}};
  for (const auto& step : steps) {
    EXPECT_EQ(numra({"-q", "--reset", "h.h", step.option}).status, 0) << step.option;
    EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(step.major, step.minor, step.build))
        << step.option;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--reset", "h.h"}, {"--reset", "--set", "1.2.3", "h.h"},
        {"--reset", "h.h", "-incbuild"}}) {
    const Outcome r = numra(args);
    EXPECT_EQ(r.err, "numra: --reset goes with -incmajor or -incminor after the header\n");
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(2, 1, 0));
  // A prefix that holds a name would be read in its place.
  const Outcome named = numra({"--prefix", "VERSION_MAJOR_", "--set", "3.4.5", "p.h"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"h.h"});
}

TEST_F(Cli, HelpAndVersionTakeNothingElse) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help", "v.h"}, {"--version", "extra"}, {"v.h", "-h"}}) {
    const std::string option = args[0] == "v.h" ? args[1] : args[0];
    const Outcome r = numra(args);
    EXPECT_EQ(r.err, "numra: " + option + " takes no other arguments\n" +
                         usageAfterError(numraBinary()));
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_TRUE(dir.list().empty());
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

TEST_F(Cli, FilesThatOnlyUseTheNamesAreLeftAlone) {
  const std::string noVersion = "No version found in \"f\"; file left unchanged.\n";
  const struct {
    const char* what;
    std::string contents;
    std::string refusal;
  } files[] = {
      {"a source file",
       "#include \"version.h\"\nvoid show(void) { printf(\"%d.%d.%d\", VERSION_MAJOR, "
       "VERSION_MINOR, VERSION_BUILD); }\n",
       noVersion},
      {"a config.h", "#include \"version.h\"\n#define APP_VERSION (VERSION_MAJOR * 100)\n",
       noVersion},
      {"a CMakeLists.txt", "set(V \"${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}\")\n",
       noVersion},
      {"a make fragment", "VERSION_MAJOR = 3\nVERSION_MINOR = 1\nVERSION_BUILD = 4\n", noVersion},
      {"a Markdown file", "The header:\n\n```c\n#define VERSION_MAJOR\t1\n```\n",
       "Line 1 of \"f\" is neither a preprocessor line nor a comment; file left unchanged.\n"},
      {"a header with code",
       versionHeader(1, 4, 27) + "/* a\n */ static int x;\n",
       "Line 10 of \"f\" is neither a preprocessor line nor a comment; file left unchanged.\n"},
  };
  const struct {
    std::vector<std::string> args;
    std::string input;
    bool messagesOnStderr;
  } runs[] = {
      {{"f", "-incbuild"}, "", false},
      {{"-q", "f", "-incmajor"}, "", false},
      {{"f"}, "1\n2\n3\n", false},
      {{"--set", "1.2.3", "f"}, "", false},
      {{"--dry-run", "f", "-incminor"}, "", false},
      {{"--show", "f"}, "", true},
  };
  for (const auto& file : files) {
    for (const auto& run : runs) {
      writeFile(dir.file("f"), file.contents);
      Options options;
      options.input = run.input;
      const Outcome r = numra(run.args, options);
      const std::string& messages = run.messagesOnStderr ? r.err : r.out;
      EXPECT_NE(messages.find(file.refusal), std::string::npos)
          << file.what << ", " << run.args[0] << ": " << messages;
      EXPECT_EQ(r.status, 1) << file.what << ", " << run.args[0];
      EXPECT_EQ(readFile(dir.file("f")), file.contents) << file.what << ", " << run.args[0];
      EXPECT_EQ(dir.list(), std::vector<std::string>{"f"}) << file.what;
    }
  }
}

TEST_F(Cli, NumbersThatTheReadingLosesAreNamed) {
  const std::string set = "numra: warning: to keep the defined numbers: " + numraBinary() + " --set ";
  const struct {
    const char* what;
    std::string contents;
    std::string summary;
    std::string warnings;
  } cases[] = {
      {"a comment that names the macros",
       "/* VERSION_MAJOR, VERSION_MINOR and VERSION_BUILD */\n" + versionHeader(4, 2, 17),
       "0.2-18",
       "numra: warning: h.h:5 defines VERSION_MAJOR as 4; 0 will be written\n" + set +
           "4.2.17 -- h.h\n"},
      {"a guard on the name",
       "#ifndef VERSION_MAJOR\n#define VERSION_MAJOR 5\n#define VERSION_MINOR 6\n"
       "#define VERSION_BUILD 7\n#endif\n",
       "0.6-8",
       "numra: warning: h.h:2 defines VERSION_MAJOR as 5; 0 will be written\n" + set +
           "5.6.7 -- h.h\n"},
      {"the fields in another order",
       "#define VERSION_MINOR 8\n#define VERSION_MAJOR 7\n#define VERSION_BUILD 9\n", "7.0-1",
       "numra: warning: h.h:1 defines VERSION_MINOR as 8; 0 will be written\n"
       "numra: warning: h.h:3 defines VERSION_BUILD as 9; 1 will be written\n" +
           set + "7.8.9 -- h.h\n"},
      {"a field missing", "#define VERSION_MAJOR 3\n#define VERSION_BUILD 9\n", "3.0-1",
       "numra: warning: h.h:2 defines VERSION_BUILD as 9; 1 will be written\n" + set +
           "3.0.9 -- h.h\n"},
      {"a number beyond 16 bits", "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n"
       "#define VERSION_BUILD 20240101\n",
       "1.2-55014",
       "numra: warning: h.h:3 defines VERSION_BUILD as 20240101, which is kept modulo 65536; "
       "55014 will be written\n"},
      {"a hexadecimal number, and an expression",
       "#define VERSION_MAJOR 0x1F\n#define VERSION_MINOR (1 + 1)\n#define VERSION_BUILD 3u\n",
       "0.1-4",
       "numra: warning: h.h:1 defines VERSION_MAJOR as 31; 0 will be written\n" + set +
           "31.1.3 -- h.h\n"},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("h.h"), c.contents);
    const Outcome r = numra({"-q", "h.h", "-incbuild"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, c.warnings) << c.what;
    writeFile(dir.file("h.h"), c.contents);
    const std::string out = numra({"h.h", "-incbuild"}).out;
    EXPECT_EQ(out.substr(out.rfind("Version: ")), "Version: " + c.summary + "\n") << c.what;
  }
  // --show and the dialogue say the same; --set reads no numbers.
  const std::string guarded = cases[1].contents;
  writeFile(dir.file("h.h"), guarded);
  const Outcome shown = numra({"--show", "h.h"});
  EXPECT_EQ(shown.out, "0.6.7\n");
  EXPECT_EQ(shown.err, "numra: warning: h.h:2 defines VERSION_MAJOR as 5; 0 is shown\n" + set +
                           "5.6.7 -- h.h\n");
  const Outcome asked = numra({"--dry-run", "h.h"});
  EXPECT_EQ(asked.err, std::string(kDryRun) + "numra: warning: h.h:2 defines VERSION_MAJOR as 5; 0 is offered\n" + set +
                           "5.6.7 -- h.h\n");
  const Outcome kept = numra({"--set", "5.6.7", "h.h"});
  EXPECT_EQ(kept.err, "");
  EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(5, 6, 7));
  // The command is quoted for the shell.
  writeFile(dir.file("it's.h"), guarded);
  EXPECT_NE(numra({"--show", "it's.h"}).err.find("--set 5.6.7 -- 'it'\\''s.h'\n"),
            std::string::npos);
}

// FIFOs, devices and file owners are POSIX's.
#ifndef _WIN32
TEST_F(Cli, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  for (const std::string& path : {std::string("folder"), std::string("folder/"), std::string("fifo"),
                                  std::string("/dev/zero"), std::string("/dev/null")}) {
    const Outcome r = numra({path, "-incbuild"});
    EXPECT_EQ(r.out, std::string(kBanner) + "\"" + path +
                         "\" is not a regular file; left unchanged.\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"fifo", "folder"}));
  EXPECT_TRUE(dir.list("folder").empty());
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

namespace numra_test {
namespace {

TEST_F(Cli, ScriptingOptions) {
  const std::string banner = kBanner;
  const std::string usage = usageAfterError(numraBinary());
  const std::string dry = kDryRun;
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
      // What a first run killed at the wrong moment leaves holds no version yet.
      {{"--show", "h.h"}, "", "", "", "Open file \"h.h\" failed.\nnumra: h.h: the file is empty\n",
       1, ""},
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
      {{"--dry-run", "h.h", "-incbuild"}, header, "", banner + "Version: 1.4-28\n", dry, 0, header},
      {{"-q", "--dry-run", "h.h", "-incminor"}, header, "", "Version: 1.5-27\n", dry, 0, header},
      {{"--dry-run", "h.h", "-incbuild"}, kMissing, "",
       banner + "Open file \"h.h\" failed.\nCreate file...\nVersion: 0.0-1\n", dry, 0, kMissing},
      {{"--dry-run", "--set", "9.8.7", "h.h"}, header, "", banner + "Version: 9.8-7\n", dry, 0,
       header},
      {{"--dry-run", "h.h"}, header, "5\n",
       banner + "Major: 1\nnew: Minor: 4\nnew: Build: 27\nnew: Version: 5.4-27\n", dry, 0, header},
      {{"--dry-run", "h.h", "-incbuild"}, source, "",
       banner + "Version-Major not found.\nVersion-Build not found.\n"
                "No version found in \"h.h\"; file left unchanged.\n",
       dry, 1, source},
      {{"--dry-run", "no/dir/h.h", "-incbuild"}, kMissing, "",
       banner + "Open file \"no/dir/h.h\" failed.\nCreate file \"no/dir/h.h\" failed.\n",
       dry + "numra: no/dir/h.h: No such file or directory\n", 1, kMissing, "no/dir/h.h"},
      // -- ends the options; after the header nothing new is an option.
      {{"--", "-odd.h", "-incbuild"}, kMissing, "",
       banner + "Open file \"-odd.h\" failed.\nCreate file...\nVersion: 0.0-1\n", "", 0,
       versionHeader(0, 0, 1), "-odd.h"},
      {{"--", "--show"}, kMissing, "",
       banner + "Open file \"--show\" failed.\nCreate file...\n"
                "Major: 0\nnew: Minor: 0\nnew: Build: 0\nnew: Version: 0.0-0\n",
       "", 0, versionHeader(0, 0, 0), "--show"},
      {{"h.h", "-q"}, header, "", banner + "No operation found.\n",
       "numra: the option -q goes before the header\n", 2, header},
      {{"h.h", "--first=1.0.0"}, header, "", banner + "No operation found.\n",
       "numra: the option --first=1.0.0 goes before the header\n", 2, header},
      {{"-q"}, kMissing, "", "", "numra: no header given\n" + usage, 2, kMissing},
      // --first: where a header that does not exist yet, or was never
      // filled, starts; the raise or the dialogue applies on top.
      {{"-q", "--first", "2.1.0", "h.h", "-incbuild"}, kMissing, "", "", "", 0,
       versionHeader(2, 1, 1)},
      {{"-q", "--first=2.1.0", "h.h", "-incbuild"}, "", "", "", "", 0, versionHeader(2, 1, 1)},
      {{"-q", "--first", "2.1.0", "h.h", "-incbuild"}, header, "", "", "", 0,
       versionHeader(1, 4, 28)},
      {{"-q", "--first", "3.0.7", "--reset", "h.h", "-incminor"}, kMissing, "", "", "", 0,
       versionHeader(3, 1, 0)},
      {{"-q", "--first", "2.1.0", "h.h"}, kMissing, "\n\n5\n",
       "Major: 2\nnew: Minor: 1\nnew: Build: 0\nnew: ", "", 0, versionHeader(2, 1, 5)},
      {{"--dry-run", "--first", "2.1.0", "h.h", "-incbuild"}, kMissing, "",
       banner + "Open file \"h.h\" failed.\nCreate file...\nVersion: 2.1-1\n", dry, 0, kMissing},
      {{"-q", "--first", "2.1", "h.h", "-incbuild"}, header, "", "",
       "numra: --first expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"2.1\"\n", 2,
       header},
      {{"--first", "2.1.0", "--show", "h.h"}, header, "", "",
       "numra: --first is for a raise or the dialogue, not --show\n", 2, header},
      {{"-q", "--first", "2.1.0", "--set", "1.0.0", "h.h"}, header, "", "",
       "numra: --first is for a raise or the dialogue, not --set\n", 2, header},
      // --copy-to: the same text, in a second file, by the same run.
      {{"-q", "--copy-to", "c.h", "h.h", "-incbuild"}, header, "", "", "", 0,
       versionHeader(1, 4, 28), "c.h"},
      {{"-q", "--copy-to=c.h", "--set", "2.0.0", "h.h"}, header, "", "", "", 0,
       versionHeader(2, 0, 0), "c.h"},
      {{"-q", "--copy-to", "no/dir/c.h", "h.h", "-incbuild"}, header, "", "",
       "numra: the new numbers were written to \"h.h\", but not to its copy \"no/dir/c.h\": "
       "No such file or directory\n",
       1, versionHeader(1, 4, 28)},
      {{"--dry-run", "--copy-to", "c.h", "h.h", "-incbuild"}, header, "",
       banner + "Version: 1.4-28\n", dry, 0, kMissing, "c.h"},
      {{"--show", "--copy-to", "c.h", "h.h"}, header, "", "",
       "numra: --copy-to is for a run that writes the header, not --show\n", 2, kMissing, "c.h"},
      {{"-q", "--copy-to=", "h.h", "-incbuild"}, header, "", "",
       "numra: --copy-to expects the path of the copy\n", 2, header},
      // --build: the build number given, major and minor as read; nothing asked.
      {{"--build", "512", "h.h"}, header, "", banner + "Version: 1.4-512\n", "", 0,
       versionHeader(1, 4, 512)},
      {{"-q", "--build=0", "h.h"}, header, "", "", "", 0, versionHeader(1, 4, 0)},
      {{"-q", "--build", "65535", "h.h"}, kMissing, "", "", "", 0, versionHeader(0, 0, 65535)},
      {{"-q", "--first", "2.1.0", "--build", "7", "h.h"}, kMissing, "", "", "", 0,
       versionHeader(2, 1, 7)},
      {{"-q", "--first", "2.1.0", "--build", "7", "h.h"}, header, "", "", "", 0,
       versionHeader(1, 4, 7)},
      {{"-q", "--copy-to", "c.h", "--build", "9", "h.h"}, header, "", "", "", 0,
       versionHeader(1, 4, 9), "c.h"},
      {{"--dry-run", "--build", "9", "h.h"}, header, "", banner + "Version: 1.4-9\n", dry, 0,
       header},
      {{"--build", "9", "h.h"}, "#define VERSION_MAJOR 70000\n#define VERSION_MINOR 4\n", "",
       banner + "Version-Build not found.\nVersion: 4464.4-9\n",
       "numra: warning: h.h:1 defines VERSION_MAJOR as 70000, which is kept modulo 65536; 4464 "
       "will be written\n",
       0, versionHeader(4464, 4, 9)},
      {{"--build", "9", "h.h", "-incbuild"}, header, "", banner,
       "numra: --build takes no option after the header\n", 2, header},
      {{"--build", "9", "--set", "1.2.3", "h.h"}, header, "", banner,
       "numra: --set and --build exclude each other\n", 2, header},
      {{"--show", "--build", "9", "h.h"}, header, "", "",
       "numra: --show and --build exclude each other\n", 2, header},
      {{"--build", "9", "--reset", "h.h"}, header, "", banner,
       "numra: --reset goes with -incmajor or -incminor after the header\n", 2, header},
      {{"--build", "65536", "h.h"}, header, "", banner,
       "numra: --build expects the build number, from 0 to 65535, not \"65536\"\n", 2, header},
      {{"--build=-1", "h.h"}, header, "", banner,
       "numra: --build expects the build number, from 0 to 65535, not \"-1\"\n", 2, header},
      {{"--build", "h.h"}, kMissing, "", banner,
       "numra: --build expects the build number, from 0 to 65535, not \"h.h\"\n", 2, kMissing},
      {{"--build", "1.2", "h.h"}, header, "", banner,
       "numra: --build expects the build number, from 0 to 65535, not \"1.2\"\n", 2, header},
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
    EXPECT_EQ(systemWordsOf(r.err), systemWordsOf(c.err)) << "numra" << line;
    EXPECT_EQ(r.status, c.status) << "numra" << line;
    EXPECT_EQ(readFile(dir.file(c.file)), c.after) << "numra" << line;
    std::set<std::string> files;
    if (c.before != kMissing) files.insert("h.h");
    if (c.after != kMissing) files.insert(c.file);
    const std::vector<std::string> listed = dir.list();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), files) << "numra" << line;
  }
}

// Modes and users are POSIX's; windows_test.cc has the read-only attribute.
#ifndef _WIN32
// A copy that holds the text already is left as it is, so that a build
// that depends on it has nothing to do; one that differs is replaced.
TEST_F(Cli, ACopyIsWrittenOnlyWhereItDiffers) {
  writeFile(dir.file("h.h"), versionHeader(1, 4, 27));
  auto inode = [&] {
    struct stat status;
    return stat(dir.file("c.h").c_str(), &status) == 0 ? status.st_ino : 0;
  };
  EXPECT_EQ(numra({"-q", "--copy-to", "c.h", "--set", "1.2.3", "h.h"}).status, 0);
  const ino_t first = inode();
  EXPECT_EQ(numra({"-q", "--copy-to", "c.h", "--set", "1.2.3", "h.h"}).status, 0);
  EXPECT_EQ(inode(), first);
  writeFile(dir.file("c.h"), versionHeader(1, 2, 3) + "\n");
  const ino_t longer = inode();
  EXPECT_EQ(numra({"-q", "--copy-to", "c.h", "--set", "1.2.3", "h.h"}).status, 0);
  EXPECT_NE(inode(), longer);
  EXPECT_EQ(readFile(dir.file("c.h")), versionHeader(1, 2, 3));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"c.h", "h.h"}));
}

TEST_F(Cli, ACopyToADirectorySaysItIsOne) {
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
  for (const char* copy : {"d", "d/", "./d"}) {
    writeFile(dir.file("h.h"), versionHeader(1, 4, 27));
    const Outcome r = numra({"-q", "--copy-to", copy, "h.h", "-incbuild"});
    EXPECT_EQ(r.err, std::string("numra: the new numbers were written to \"h.h\", but not to its "
                                 "copy \"") + copy + "\": Is a directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(1, 4, 28));
    EXPECT_TRUE(dir.list("d").empty());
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
    EXPECT_EQ(r.err, std::string(dryRun ? kDryRun : "") + "numra: version.h: Permission denied\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(1, 4, 27));
}

#endif  // _WIN32

}  // namespace
}  // namespace numra_test
