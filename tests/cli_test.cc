// The command line, end to end through the built binary.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

#include "test_process.h"

namespace numra_test {
namespace {

// What follows the program's name on the usage line, hence the leading space: "Usage: " +
// "./tools/numra" + this gives "Usage: ./tools/numra <option(s)>". Both usageText() and the --help
// expectation build on it; they differ in what comes after the closing blank line.
const char kUsageTail[] =
    " <option(s)>\n"
    "Options:\n"
    "    -incmajor    increment the MAJOR version\n"
    "    -incminor    increment the MINOR version\n"
    "    -incbuild    increment the BUILD version\n"
    "\n";

// What --help prints after the usage text.
std::string optionsHelp(const std::string& program) {
  // HelpAndVersion compares this text byte for byte, so a change to numra's help, even to the
  // spacing of a column, has to be made here as well. The program's name appears twice and has to
  // be the name the run was started under.
  return "The whole command line:\n"
         "    " + program + " [options] <header> [-incmajor | -incminor | -incbuild]\n"
         "    " + program + " --help | --version\n"
         "With no option after the header, numra asks for each number.\n"
         "Options, before the header:\n"
         "    --show         print MAJOR.MINOR.BUILD and change nothing\n"
         "    --set M.N.B    write exactly these numbers\n"
         "    --build N      write N as the build number, the others as they are (CI)\n"
         "    -q, --quiet    print nothing on success but prompts and a dry run's summary\n"
         "    --dry-run      print what would be written and change nothing\n"
         "    --prefix P     names begin with P (APP_VERSION_MAJOR); new header or --set\n"
         "    --reset        with -incmajor or -incminor, set the numbers below to 0\n"
         "    --first M.N.B  where a header that does not exist yet starts from\n"
         "    --copy-to F    also write the new header to F, if F differs (for builds)\n"
         "    --guard NAME   the include guard's name where numra starts a new header\n"
         "    --             end the options, for a header named like one\n"
         "    -h, --help     print this help\n"
         "    --version      print the version of numra\n"
         "Exit status: 0 done, 1 failed (header unchanged unless said), 2 wrong usage.\n";
}

// The line after every usage error, on stderr.
std::string tryHelp(const std::string& program) {
  // The name is part of the suggested command, so a caller passes the name that the run was
  // started with: argv0 where a test sets one, numraBinary() otherwise.
  return "Try '" + program + " --help' for more information.\n";
}

// What a run with no argument prints on stderr: the usage text, then that line.
std::string usageText(const std::string& program) {
  // The same tail as in --help, but followed by the pointer to --help instead of the option list,
  // so the two expectations cannot drift apart in the part they share.
  return "Usage: " + program + kUsageTail + tryHelp(program);
}

// What --dry-run says first, on stderr.
const char kDryRun[] = "numra: dry run: nothing is written\n";

// `err` with the system's reason for a missing file in one wording, since
// Windows has its own for a missing file and for a missing directory.
std::string systemWordsOf(std::string err) {
#ifdef _WIN32
  // Runs on Windows only; elsewhere `err` comes back untouched and the comparison stays exact.
  // "Not a directory" is folded into the same word as a missing file, so on Windows a test that
  // uses this function cannot tell the two failures apart.
  for (const char* reason : {"No such file or directory", "File not found", "Path not found",
                             "The system cannot find the file specified",
                             "The system cannot find the path specified", "Not a directory"}) {
    // Searches from the start again after each replacement. That ends because "<missing>" contains
    // none of the reasons in the list; a reason added later must not occur in the replacement, or
    // this would loop forever.
    for (size_t at; (at = err.find(reason)) != std::string::npos;) {
      err.replace(at, std::string(reason).size(), "<missing>");
    }
  }
#endif
  return err;
}

// googletest constructs a fresh fixture for each test, so each test has a `dir` of its own, while
// all runs within one test share it. Many tests rely on the latter: one run leaves the header that
// the next one reads.
class Cli : public testing::Test {
 protected:
  // `options` is a copy, so setting the working directory here does not change the caller's
  // object, which several tests pass to more than one run. A working directory set by the caller
  // is overwritten.
  Outcome numra(const std::vector<std::string>& args, Options options = {}) {
    options.cwd = dir.path();
    return run(args, options);
  }
  // Command lines name files in it relatively, such as "version.h", because numra() runs there;
  // the test itself reaches the same file through dir.file("version.h").
  TempDir dir;
};

// The invented argv0 differs from the path of the binary, so a usage text built from the real path
// would fail here. Both the usage line and the "Try" line have to repeat it.
TEST_F(Cli, NoArgumentsPrintsTheUsageWithTheInvocationName) {
  Options options;
  options.argv0 = "./tools/numra";
  const Outcome r = numra({}, options);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, usageText("./tools/numra"));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(dir.list().empty());
}

// The complaint goes to stdout after the banner and the pointer to --help goes to stderr, with
// status 2 for wrong usage. The empty directory shows that the first argument was not created as a
// header before the count was found wrong.
TEST_F(Cli, TooManyArgumentsTouchesNothing) {
  const Outcome r = numra({"version.h", "-incbuild", "extra"});
  EXPECT_EQ(r.out, std::string(kBanner) + "To many arguments.\n");
  EXPECT_EQ(r.err, tryHelp(numraBinary()));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(dir.list().empty());
}

// An argument too many is often a mistyped option that was taken for the header. The general
// message then gets a line on stderr that names the culprit: an unknown option in front, or a
// known one placed after the header.
TEST_F(Cli, TooManyArgumentsNamesAMistypedOrMisplacedOption) {
  const std::string help = tryHelp(numraBinary());
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"--dry-runs", "v.h", "-incbuild"}, std::string(kBanner) + "To many arguments.\n",
       "numra: unknown option \"--dry-runs\"\n" + help},
      {{"--quietly", "v.h", "-incbuild"}, std::string(kBanner) + "To many arguments.\n",
       "numra: unknown option \"--quietly\"\n" + help},
      {{"v.h", "-incbuild", "--dry-run"}, std::string(kBanner) + "To many arguments.\n",
       "numra: the option --dry-run goes before the header\n" + help},
      // With --show the run's messages go to stderr: still one after the other.
      {{"--show", "--quietly", "v.h", "x"}, "",
       "To many arguments.\nnumra: unknown option \"--quietly\"\n" + help},
  };
  // The file names in these command lines do not exist, so the directory must still be empty after
  // each run; that also keeps one case from influencing the next.
  for (const auto& c : cases) {
    const Outcome r = numra(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(dir.list().empty());
  }
  // A file of that name is the header, and then no option is mistyped.
  writeFile(dir.file("--dry-runs"), versionHeader(1, 2, 3));
  // The same arguments as in the first case, but now "--dry-runs" exists. An existing file
  // outweighs the look of an option, so the "unknown option" line is gone and the pointer to
  // --help is what remains on stderr.
  const Outcome r = numra({"--dry-runs", "v.h", "-incbuild"});
  EXPECT_EQ(r.out, std::string(kBanner) + "To many arguments.\n");
  EXPECT_EQ(r.err, help);
}

// Help that was asked for goes to stdout with status 0, whereas the usage text of a run without
// arguments goes to stderr with status 2. Neither --help nor --version prints the banner, so a
// script can read the output as it is.
TEST_F(Cli, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome r = numra({help});
    EXPECT_EQ(r.out, "Usage: " + numraBinary() + kUsageTail + optionsHelp(numraBinary()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  const Outcome r = numra({"--version"});
  // The version is spelled out, so this line has to change together with the version that the
  // binary reports.
  EXPECT_EQ(r.out, "numra 1.0.0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.list().empty());
}

// A raise option in the header's place means that the order was swapped, and the message shows the
// right order with the program's name. Another unknown word with a dash is reported as an option,
// with "--" as the way to name a header like that.
TEST_F(Cli, APathThatLooksLikeAnOptionIsAUsageError) {
  const std::string usage = tryHelp(numraBinary());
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
  // The existing file makes "-odd.h" a header even without "--". The raise of the minor number
  // leaves the build number alone, so 1.2.3 becomes 1.3-3 and not 1.3-0.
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
  // The search resumes behind the inserted prefix and the 8 characters of "VERSION_". With "APP_"
  // and a match at position p, it goes on at p + 12. Without the prefix's length in that sum, the
  // name just moved to p + 4 would be found again and the loop would not end.
  for (size_t at = text.find("VERSION_"); at != std::string::npos;
       at = text.find("VERSION_", at + prefix.size() + 8)) {
    text.insert(at, prefix);
  }
  return text;
}

// The runs build on one another, so their order matters. The header goes from 0.0.1 through 0.1.1,
// 0.1.2 and 0.2.2 to 0.2.1 with --build 1, and then to 0.1.1 with --set, while the prefix stays
// APP_ whether it is given again or left out.
TEST_F(Cli, APrefixIsGivenOnceAndKept) {
  EXPECT_EQ(numra({"-q", "--prefix", "APP_", "app.h", "-incbuild"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 0, 1));
  EXPECT_EQ(numra({"-q", "app.h", "-incminor"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 1, 1));
  // The header's own prefix, given again, is no change of it.
  EXPECT_EQ(numra({"-q", "--prefix", "APP_", "app.h", "-incbuild"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 1, 2));
  EXPECT_EQ(numra({"-q", "--prefix", "APP_", "app.h", "-incminor"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 2, 2));
  EXPECT_EQ(numra({"-q", "--prefix=APP_", "--build", "1", "app.h"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 2, 1));
  EXPECT_EQ(numra({"-q", "--set", "0.1.1", "app.h"}).status, 0);
  EXPECT_EQ(numra({"--show", "app.h"}).out, "0.1.1\n");
  // Another prefix only with --set, which writes the header anew.
  const Outcome other = numra({"-q", "--prefix=LIB_", "app.h", "-incbuild"});
  // A different prefix on a raise would rename the macros under the code that uses them, so it
  // counts as wrong usage, status 2, and the message names both prefixes. The header is read back
  // afterwards to show that nothing was written.
  EXPECT_EQ(other.err, "numra: \"app.h\" has names with the prefix APP_; --prefix LIB_ is for a "
                       "new header, or with --set\n");
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("APP_", 0, 1, 1));
  // With --set the numbers come from the command line and not from the old names, so the names can
  // change in the same run. The guard changes too, as prefixedHeader() puts the prefix into it as
  // well.
  EXPECT_EQ(numra({"-q", "--prefix", "LIB_", "--set", "3.2.1", "app.h"}).status, 0);
  EXPECT_EQ(readFile(dir.file("app.h")), prefixedHeader("LIB_", 3, 2, 1));
  // A guard of numra's form around more than numra's lines is the header's
  // own frame, and keeps its name.
  writeFile(dir.file("once.h"),
            "#ifndef _LIB_VERSION_\n#define _LIB_VERSION_\n\n#define LIB_VERSION_MAJOR 3\n#pragma once\n"
            "#define LIB_VERSION_MINOR 2\n#define LIB_VERSION_BUILD 1\n\n#endif /* _LIB_VERSION_ */\n");
  EXPECT_EQ(numra({"-q", "--prefix", "APP_", "--set", "1.2.3", "once.h"}).status, 0);
  EXPECT_EQ(readFile(dir.file("once.h")),
            "#ifndef _LIB_VERSION_\n#define _LIB_VERSION_\n\n#define APP_VERSION_MAJOR\t1\n"
            "#define APP_VERSION_MINOR\t2\n#define APP_VERSION_BUILD\t3\n#pragma once\n\n"
            "#endif /* _LIB_VERSION_ */\n");
  // "app" is a valid identifier but lacks the final underscore, without which the name would run
  // together as appVERSION_MAJOR.
  const Outcome bad = numra({"--prefix", "app", "app.h", "-incbuild"});
  EXPECT_EQ(bad.err, "numra: --prefix expects an identifier that ends in \"_\", such as APP_, "
                     "not \"app\"\n" +
                         tryHelp(numraBinary()));
  EXPECT_EQ(bad.status, 2);
  // The longest prefix is read back by every later run, whatever its numbers.
  const std::string longest = std::string(3999, 'P') + "_";
  // The longest prefix allowed, 3999 letters and an underscore, meets the longest numbers. The
  // build number starts at 65534 so that the raise below reaches 65535 without wrapping to 0, and
  // the second run has to find the prefix in the file by itself.
  EXPECT_EQ(numra({"-q", "--prefix", longest, "--set", "65535.65535.65534", "long.h"}).status, 0);
  EXPECT_EQ(numra({"-q", "long.h", "-incbuild"}).status, 0);
  EXPECT_EQ(readFile(dir.file("long.h")), prefixedHeader(longest, 65535, 65535, 65535));
  // One letter more makes 4001 characters, the smallest length that is refused.
  const Outcome tooLong = numra({"-q", "--prefix", "P" + longest, "new.h", "-incbuild"});
  // Compares the first line of stderr alone: the cut goes to the first line feed, inclusive. What
  // follows that line is not checked here.
  EXPECT_EQ(tooLong.err.substr(0, tooLong.err.find('\n') + 1),
            "numra: --prefix may be at most 4000 characters long, not 4001\n");
  EXPECT_EQ(tooLong.status, 2);
  const std::vector<std::string> listed = dir.list();
  // The directory holds headers from the earlier steps by now, so the test counts the one name
  // that must be absent instead of expecting an empty listing.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "new.h"), 0);
  // Without a prefix, the header is the plain one.
  EXPECT_EQ(numra({"-q", "plain.h", "-incbuild"}).status, 0);
  EXPECT_EQ(readFile(dir.file("plain.h")), versionHeader(0, 0, 1));
}

// What --copy-to writes: a fixed first line, then the header's text, in
// the header's line ends.
std::string copyText(const std::string& header) {
  const std::string mark =
      "/* Written by numra --copy-to; edit the header it copies, not this file. */";
  // One CR LF anywhere in the header decides for CR LF after the mark; a header without any, even
  // one without text, gets LF. The header's own bytes follow unchanged.
  return mark + (header.find("\r\n") != std::string::npos ? "\r\n" : "\n") + header;
}

// Converts LF to CR LF and leaves a CR LF that is there already, so "a\r\nb\n" becomes
// "a\r\nb\r\n". That makes it usable on versionHeader(), whose text has CR LF line ends already
// where that is the platform's custom.
std::string withCrlf(const std::string& text) {
  std::string converted;
  for (const char c : text) {
    if (c == '\n' && (converted.empty() || converted.back() != '\r')) converted += '\r';
    converted += c;
  }
  return converted;
}

// `text` in LF line ends, as numra keeps those of a header that has them.
std::string lf(std::string text) {
  // Erases the CR and keeps the LF; a CR that no LF follows stays. The search starts over each
  // time, so "\r\r\n" shrinks to "\n" in two rounds.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// The line end of a header that numra starts here.
const std::string kLineEnd = versionHeader(0, 0, 0).find("\r\n") != std::string::npos ? "\r\n" : "\n";

// --copy-to replaces a copy that numra wrote, never a file of someone
// else's; it judges the file before the header changes, so that a refused
// copy leaves the header as it was and a retry raises it once.
TEST_F(Cli, ACopyReplacesOnlyACopy) {
  const std::string header = versionHeader(1, 4, 27);
  const std::string refused =
      "numra: \"c.h\" is not a copy that numra wrote, and was left alone; delete it if it is an "
      "old copy\n";
  // What separates the two groups is the exact first line with text behind it that has the
  // header's names. A changed mark, the mark without a header, other names or code after the
  // header make the file somebody else's; other numbers, other line ends or a blank line at the
  // end do not.
  const struct {
    const char* what;
    std::string before;  // at the copy's path
    bool replaced;
  } cases[] = {
      {"an empty file, a copy a crash cut short", "", true},
      {"a copy with other numbers", copyText(versionHeader(1, 4, 3)), true},
      {"a copy in CR LF line ends", withCrlf(copyText(versionHeader(1, 4, 3))), true},
      {"a copy that numra wrote of another header with the same names",
       copyText(versionHeader(7, 3, 120)), true},
      {"a header, not a copy", versionHeader(7, 3, 120), false},
      {"a copy followed by more text", copyText(versionHeader(1, 4, 3)) + "int x;\n", false},
      {"a copy followed by a blank line", copyText(versionHeader(1, 4, 3)) + "\n", true},
      {"a copy of the header with a frame of its own",
       copyText("// SPDX-License-Identifier: MIT\n#pragma once\n#define VERSION_MAJOR 1\n"), true},
      {"the mark alone", copyText(""), false},
      {"a copy with other names", copyText(prefixedHeader("LIB_", 1, 4, 3)), false},
      {"a copy whose mark is changed",
       "/* Written by numra --copy-to. */\n" + versionHeader(1, 4, 3), false},
      {"a source file", "int main(void) { return 0; }\n", false},
      {"a partial definition", "#define VERSION_MAJOR 7\n", false},
  };
  // Both files are written anew for each case, since a replaced copy and a raised header would
  // otherwise carry over into the next one.
  for (const auto& c : cases) {
    writeFile(dir.file("h.h"), header);
    writeFile(dir.file("c.h"), c.before);
    const Outcome r = numra({"-q", "--copy-to", "c.h", "h.h", "-incbuild"});
    // The copy must equal the mark and the whole new header, so leftovers of the old copy, its CR
    // LF line ends or another frame, fail the comparison.
    if (c.replaced) {
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(1, 4, 28)) << c.what;
      EXPECT_EQ(readFile(dir.file("c.h")), copyText(versionHeader(1, 4, 28))) << c.what;
    } else {
      // The header is still at 1.4.27 here, not at 1.4.28. If numra judged the copy after writing
      // the header, each retry would raise the number once more.
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.err, refused) << c.what;
      EXPECT_EQ(readFile(dir.file("h.h")), header) << c.what;
      EXPECT_EQ(readFile(dir.file("c.h")), c.before) << c.what;
      // A dry run says so too, and the copy is still not replaced.
      const Outcome dry = numra({"--dry-run", "-q", "--copy-to", "c.h", "h.h", "-incbuild"});
      EXPECT_EQ(dry.status, 1) << c.what;
      EXPECT_EQ(dry.err, std::string(kDryRun) + refused) << c.what;
    }
    // Holds for both outcomes: neither a replaced nor a refused copy may leave a further name in
    // the listing.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"c.h", "h.h"})) << c.what;
  }
}

// Told to delete an "old copy" that is the header, a user would lose it.
// Refused before anything is written, also where the header would pass for
// a copy: empty on a first run, or a copy that numra wrote.
TEST_F(Cli, ACopyThatIsTheHeaderItselfIsNamedSo) {
  // The header is recognized however it is named: by the same word, through "./", by a symbolic
  // link or by a second hard link. Comparing the two paths as text would miss all but the first of
  // these.
  const struct {
    std::string copy;
    bool exists;
    std::string header;  // what h.h holds, where it exists
  } cases[] = {
      {"h.h", true, versionHeader(1, 4, 27)},
      {"./h.h", true, versionHeader(1, 4, 27)},
      {"h.h", false, ""},
      {"./h.h", false, ""},
      {"h.h", true, copyText(versionHeader(1, 4, 27))},
#ifndef _WIN32
      {"link.h", true, versionHeader(1, 4, 27)},   // a symbolic link to the header
      {"other.h", true, versionHeader(1, 4, 27)},  // a second name of the header
#endif
  };
  for (const auto& c : cases) {
    const std::string what = c.copy + (c.exists ? "" : ", a first run");
    if (c.exists) writeFile(dir.file("h.h"), c.header);
#ifndef _WIN32
    // The link is made in each case, also on a first run, since a symbolic link may point to a
    // file that does not exist yet. A hard link needs its file, so that one is made only where the
    // header exists.
    ASSERT_EQ(symlink("h.h", dir.file("link.h").c_str()), 0);
    if (c.exists) {
      ASSERT_EQ(link(dir.file("h.h").c_str(), dir.file("other.h").c_str()), 0);
    }
#endif
    const std::string refused = "numra: \"" + c.copy +
                                "\" is the header itself, and was left alone; --copy-to needs a "
                                "file of its own\n";
    // The dry run and the real run both have to refuse, and since neither may write, they can
    // share one set of files. The checks after the loop then cover both runs at once.
    for (const bool dryRun : {true, false}) {
      std::vector<std::string> args{"-q", "--copy-to", c.copy, "h.h", "-incbuild"};
      // The option goes to the front because options are recognized before the header; at the end
      // of the line it would be a usage error.
      if (dryRun) args.insert(args.begin(), "--dry-run");
      const Outcome r = numra(args);
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.err, (dryRun ? std::string(kDryRun) : std::string()) + refused) << what;
    }
#ifndef _WIN32
    // The links go first so that the listing below holds the header alone. The results are ignored
    // because other.h does not exist in the first-run cases.
    unlink(dir.file("link.h").c_str());
    unlink(dir.file("other.h").c_str());
#endif
    if (c.exists) {
      EXPECT_EQ(readFile(dir.file("h.h")), c.header) << what;
      EXPECT_EQ(dir.list(), std::vector<std::string>{"h.h"}) << what;
      // Removes the header so that the next case starts from an empty directory; otherwise a
      // first-run case would find one. The listing that follows checks this, and also that a
      // refused first run created nothing.
      unlink(dir.file("h.h").c_str());
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{}) << what;
  }
}

TEST_F(Cli, ResetSetsTheNumbersBelowTheRaisedOne) {
  writeFile(dir.file("h.h"), versionHeader(1, 4, 28));
  const struct {
    const char* option;
    int major, minor, build;
  } steps[] = {{"-incmajor", 2, 0, 0}, {"-incminor", 2, 1, 0}};
  // The second step starts from the result of the first: 1.4.28 goes to 2.0.0 with -incmajor, and
  // that goes to 2.1.0 with -incminor. The header is deliberately not written again in between.
  for (const auto& step : steps) {
    EXPECT_EQ(numra({"-q", "--reset", "h.h", step.option}).status, 0) << step.option;
    EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(step.major, step.minor, step.build))
        << step.option;
  }
  // --reset needs a raise that has something below it. The dialogue and --set raise nothing, and
  // no number stands below the build number, so all three lines are wrong usage and the header
  // stays at 2.1.0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--reset", "h.h"}, {"--reset", "--set", "1.2.3", "h.h"},
        {"--reset", "h.h", "-incbuild"}}) {
    const Outcome r = numra(args);
    EXPECT_EQ(r.err, "numra: --reset goes with -incmajor or -incminor after the header\n" +
                         tryHelp(numraBinary()));
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(2, 1, 0));
  // A prefix that holds a name would be read in its place.
  const Outcome named = numra({"--prefix", "VERSION_MAJOR_", "--set", "3.4.5", "p.h"});
  // Refused as wrong usage before p.h is created: with this prefix, VERSION_MAJOR_VERSION_MINOR
  // would hold the first field's name as well as the second's.
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"h.h"});
}

TEST_F(Cli, HelpAndVersionTakeNothingElse) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help", "v.h"}, {"--version", "extra"}, {"v.h", "-h"}}) {
    // Picks the word that the message must name: in the last case the option stands behind the
    // header, in the others it comes first.
    const std::string option = args[0] == "v.h" ? args[1] : args[0];
    const Outcome r = numra(args);
    EXPECT_EQ(r.err, "numra: " + option + " takes no other arguments\n" +
                         tryHelp(numraBinary()));
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_TRUE(dir.list().empty());
}

// A missing header is no failure. The messages about it go to stdout, the numbers start at 0.0.0,
// and the raise applies on top, which gives 0.0-1 and status 0.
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

// Without --reset a raise touches one number: 1.4.27 becomes 1.5.27 with -incminor and 2.4.27 with
// -incmajor. The case "-incmajorX" shows that characters behind a complete option name are
// accepted.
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
  // The numbers are 16-bit, so 65535 raised by one is 0. Nothing carries over into the minor
  // number: 3.2.65535 becomes 3.2.0.
  writeFile(dir.file("version.h"), versionHeader(3, 2, 65535));
  EXPECT_EQ(numra({"version.h", "-incbuild"}).out, std::string(kBanner) + "Version: 3.2-0\n");
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(3, 2, 0));
}

// The reader looks for the fields in order, and a field it cannot find makes it read past the
// later ones. With VERSION_MAJOR 1 and VERSION_BUILD 27 but no minor number, the build number is
// lost too, and the raise gives 1.0-1 instead of 1.0-28. CR LF line ends do not disturb the
// search.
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
  // The option's name is matched with its case and its dash, and it must be complete: "-incbuil"
  // fails although "-incmajorX" in the test above passes. The comment in the file shows that not
  // even a rewrite with the same numbers takes place.
  for (const char* option : {"-INCBUILD", "incbuild", "-incbuil"}) {
    const Outcome r = numra({"version.h", option});
    EXPECT_EQ(r.out, std::string(kBanner) +
                         "Version-Minor not found.\nVersion-Build not found.\n"
                         "No operation found.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(readFile(dir.file("version.h")), "#define VERSION_MAJOR 1 // hand-made\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
  }
  // "Create file..." is printed before the option is judged, yet the listing below shows that no
  // new.h remains.
  const Outcome r = numra({"new.h", "-bogus"});
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Open file \"new.h\" failed.\nCreate file...\nNo operation found.\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

// The missing directory shows up twice: the header cannot be opened, which alone would be a first
// run, and then it cannot be created either, which ends the run with status 1 and no "Version:"
// line.
TEST_F(Cli, AHeaderThatCannotBeWrittenEndsTheRun) {
  const Outcome r = numra({"no/such/dir/version.h", "-incbuild"});
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Open file \"no/such/dir/version.h\" failed.\n"
                       "Create file \"no/such/dir/version.h\" failed.\n");
  EXPECT_EQ(r.status, 1);
  // Interactive: before any prompt.
  const Outcome asked = numra({"no/such/dir/version.h"});
  // The same output as above means that no "Major:" prompt was printed, so nobody types three
  // numbers for a file that cannot be written.
  EXPECT_EQ(asked.out, r.out);
  EXPECT_EQ(asked.status, 1);
}

// The lines of `err` that match `pattern`, one line each.
size_t linesLike(const std::string& err, const std::string& pattern) {
  // The pattern is searched for within a line, so callers anchor it with ^ and $ where the whole
  // line counts. Text after the last line feed is not looked at: a message without its line end is
  // not counted. Callers compare with 1, which catches a message printed twice as well as a
  // missing one.
  const std::regex line(pattern);
  size_t count = 0;
  size_t start = 0;
  for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    if (std::regex_search(err.substr(start, end - start), line)) ++count;
  }
  return count;
}

TEST_F(Cli, AFileWithoutAnyVersionIsLeftAlone) {
  const std::string source = "#include <stdio.h>\nint main(void) { return 0; }\n";
  writeFile(dir.file("main.c"), source);
  // Refused at the first line that numra would not write back.
  const std::string refusal =
      std::string(kBanner) +
      "Line 1 of \"main.c\" is an #include, which numra would not write back; file left unchanged.\n";
  // The reason goes to stdout in words and the place goes to stderr in the file:line form that
  // editors and build tools recognize.
  const Outcome r = numra({"main.c", "-incbuild"});
  EXPECT_EQ(r.out, refusal);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(linesLike(r.err, "^numra: main\\.c:1: not a header numra would rewrite$"), 1u) << r.err;
  Options typed;
  // Three valid answers are at hand, so a run that asked before it judged the file would take them
  // and overwrite the source. Equal output shows that it did not ask.
  typed.input = "1\n2\n3\n";
  const Outcome asked = numra({"main.c"}, typed);
  EXPECT_EQ(asked.out, refusal);
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(readFile(dir.file("main.c")), source);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"main.c"});
}

TEST_F(Cli, FilesThatOnlyUseTheNamesAreLeftAlone) {
  const std::string noVersion = "No version found in \"f\".\n";
  // The message for a line that is code or plain text; the refusals for an #include or a foreign
  // #define are worded differently and written out in the cases.
  auto foreign = [](int line) {
    return "Line " + std::to_string(line) +
           " of \"f\" is neither a preprocessor line nor a comment; file left unchanged.\n";
  };
  // A run that writes names the first line it may not write back; --show
  // says that it read the file, and what makes it no header, if anything.
  const struct {
    const char* what;
    std::string contents;
    std::string refusal;
    int line;
    std::string shown;
  } files[] = {
      {"a source file",
       "#include \"version.h\"\nvoid show(void) { printf(\"%d.%d.%d\", VERSION_MAJOR, "
       "VERSION_MINOR, VERSION_BUILD); }\n",
       "Line 1 of \"f\" is an #include, which numra would not write back; file left unchanged.\n", 1,
       ""},
      {"a config.h", "#include \"version.h\"\n#define APP_VERSION (VERSION_MAJOR * 100)\n",
       "Line 1 of \"f\" is an #include, which numra would not write back; file left unchanged.\n", 1,
       noVersion},
      {"a CMakeLists.txt", "set(V \"${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}\")\n",
       foreign(1), 1, ""},
      {"a make fragment", "VERSION_MAJOR = 3\nVERSION_MINOR = 1\nVERSION_BUILD = 4\n", foreign(1), 1,
       ""},
      {"a Markdown file", "The header:\n\n```c\n#define VERSION_MAJOR\t1\n```\n", foreign(1), 1, ""},
      {"a header with code", versionHeader(1, 4, 27) + "/* a\n */ static int x;\n", foreign(10), 10,
       ""},
      {"definitions alone", "#define APP_VERSION 3\n", "Line 1 of \"f\" defines APP_VERSION, "
       "which numra would not write back; file left unchanged.\n", 1, noVersion},
  };
  const struct {
    std::vector<std::string> args;
    std::string input;
    bool show;
  } runs[] = {
      {{"f", "-incbuild"}, "", false},
      {{"-q", "f", "-incmajor"}, "", false},
      {{"f"}, "1\n2\n3\n", false},
      {{"--set", "1.2.3", "f"}, "", false},
      {{"--dry-run", "f", "-incminor"}, "", false},
      {{"--show", "f"}, "", true},
  };
  for (const auto& file : files) {
    // Each file meets each mode, and it is written again before each run, so that one mode which
    // did write would not hide behind the next.
    for (const auto& run : runs) {
      writeFile(dir.file("f"), file.contents);
      Options options;
      options.input = run.input;
      const Outcome r = numra(run.args, options);
      const std::string where = std::string(file.what) + ", " + run.args[0];
      // Neither --show nor -q prints the banner. The comparison of stdout below is exact, so the
      // expectation has to leave it out for both.
      const std::string banner = run.show || run.args[0] == "-q" ? "" : kBanner;
      const std::string line = std::to_string(file.line);
      if (run.show) {
        EXPECT_EQ(r.out, "") << where;
        EXPECT_EQ(linesLike(r.err, "^numra: f: read, but not a header numra would rewrite \\(line " +
                                       line + "\\)$"),
                  1u)
            << where << ": " << r.err;
        EXPECT_NE(r.err.find(file.shown), std::string::npos) << where << ": " << r.err;
        // --show changes nothing anyway, so it must not speak as if it had spared the file; it
        // says that the file was read and what keeps it from being rewritten.
        EXPECT_EQ(r.err.find("file left unchanged"), std::string::npos) << where;
      } else {
        EXPECT_EQ(r.out, banner + file.refusal) << where;
        EXPECT_EQ(linesLike(r.err, "^numra: f:" + line + ": not a header numra would rewrite$"), 1u)
            << where << ": " << r.err;
        // Each has a way forward.
        EXPECT_EQ(linesLike(r.err, "^numra: .* with: .* --set [0-9A-Z]+\\.[0-9A-Z]+\\.[0-9A-Z]+ "
                                   "--guard F_NUMBERS_H -- f_numbers\\.h$"),
                  1u)
            << where << ": " << r.err;
      }
      EXPECT_EQ(r.status, 1) << where;
      EXPECT_EQ(readFile(dir.file("f")), file.contents) << where;
      EXPECT_EQ(dir.list(), std::vector<std::string>{"f"}) << file.what;
    }
  }
}

// The header of numra's own that a refusal suggests is named after the
// refused file, and its guard after that name; it starts with each number
// the file defines as the compiler sees it, and a placeholder for a number
// numra did not read.
TEST_F(Cli, TheSuggestedHeaderIsNamedAfterTheRefusedFile) {
  const std::string fields =
      "#define VERSION_MAJOR 65535\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n";
  // The three reasons with which the suggesting line can begin: foreign definitions beside the
  // numbers, a configure template, and code.
  const std::string other = "numra: keep such definitions in a header of your own";
  const std::string configure = "numra: numra does not fill a configure template";
  const std::string code = "numra: keep the numbers in a header of numra's own, included from";
  // "1v.h" gets the guard N_1V_NUMBERS_H because an identifier cannot begin with a digit. A value
  // that is there but is no number, @V_MAJOR@, becomes the placeholder MAJOR, while a field the
  // file does not define becomes 0. After a line of code, fields become placeholders even if they
  // are defined below it, as VERSION_MINOR 3 is.
  const struct {
    std::string name;
    std::string contents;
    std::string why;        // how the line with the command begins
    std::string command;    // after the program's name
  } files[] = {
      {"1v.h", fields + "#define OTHER 1\n", other,
       "--set 65535.2.3 --guard N_1V_NUMBERS_H -- 1v_numbers.h"},
      {".version", fields + "#define OTHER 1\n", other,
       "--set 65535.2.3 --guard _VERSION_NUMBERS_H -- .version_numbers.h"},
      // A guard that holds a field's name would be read as its definition.
      {"VERSION_MAJOR.h", fields + "#define OTHER 1\n", other,
       "--set 65535.2.3 --guard N_23_H -- VERSION_MAJOR_numbers.h"},
      {"v.h.in", "#define VERSION_MAJOR @V_MAJOR@\n", configure,
       "--set MAJOR.0.0 --guard V_NUMBERS_H -- v_numbers.h"},
      {"config.h", "#cmakedefine HAVE_GIT\n#define VERSION_MAJOR 4\n", configure,
       "--set 4.0.0 --guard CONFIG_NUMBERS_H -- config_numbers.h"},
      // Past a code line numra does not guess, though it read on.
      {"code.h", "#define VERSION_MAJOR 2\nint x;\n#define VERSION_MINOR 3\n", code,
       "--set 2.MINOR.BUILD --guard CODE_NUMBERS_H -- code_numbers.h"},
  };
  for (const auto& file : files) {
    writeFile(dir.file(file.name), file.contents);
    const Outcome r = numra({"-q", file.name, "-incbuild"});
    EXPECT_EQ(r.status, 1) << file.name;
    size_t found = 0;
    // Goes through stderr line by line, including a last line without a line end: there `end` is
    // npos, substr() cuts the overlong count to what is left, and `at` moves to the end of the
    // text.
    for (size_t at = 0; at < r.err.size();) {
      const size_t end = r.err.find('\n', at);
      const std::string line = r.err.substr(at, end - at);
      at = end == std::string::npos ? r.err.size() : end + 1;
      const size_t with = line.find(" with: ");
      if (with == std::string::npos) continue;
      ++found;
      EXPECT_EQ(line.compare(0, file.why.size(), file.why), 0) << file.name << ": " << line;
      // " with: " is 7 characters long, so with + 7 is where the program's path begins, and the
      // next space ends it. What follows is the command without the program. This needs a path of
      // the binary that has no space in it.
      const size_t command = line.find(' ', with + 7);
      EXPECT_EQ(line.substr(command + 1), file.command) << file.name << ": " << line;
    }
    // Exactly one suggestion per refusal; without this check a message that lacks the command
    // altogether would pass, as the loop would then compare nothing.
    EXPECT_EQ(found, 1u) << file.name << ": " << r.err;
    EXPECT_EQ(readFile(dir.file(file.name)), file.contents) << file.name;
  }
}

// What people keep beside the numbers, and what a rewrite into numra's
// eight lines would destroy: each is left byte for byte by every mode that
// writes, which names the line and says how to keep such definitions.
TEST_F(Cli, AHeaderWhoseRewriteWouldLoseWhatAUserWroteIsLeftAlone) {
  const std::string fields = "#define VERSION_MAJOR 2\n#define VERSION_MINOR 1\n#define VERSION_BUILD 7\n";
  // Code after the first block that the reader fills.
  const std::string longSource =
      fields + "/*" + std::string(5000, ' ') + "*/\nint main(void) { return VERSION_MAJOR; }\n";
  // And after many blocks, however large they grow.
  const std::string largeSource =
      fields + "/*" + std::string(300000, ' ') + "*/\nint main(void) { return VERSION_MAJOR; }\n";
  const std::string longDirective = "#define VERSION_BUILD " + std::string(5000, '9') + "\n";
  // More comments that name the first field than are kept track of, the
  // last in a later block than the first.
  std::string namings;
  for (int i = 0; i < 256; ++i) namings += "// VERSION_MAJOR 7\n";
  namings += "/* VERSION_MAJOR 8 */\n/*" + std::string(300000, ' ') + "*/\n";
  const struct {
    const char* what;
    std::string contents;
    // Has to begin with "Line N " because the loop below cuts the number out of it for the check
    // of stderr.
    std::string line;        // what the message says of the line
    std::string prefix;      // of the names, for the suggested command
    // False for the files that contain code. Their message ends after the description of the line,
    // without the words "which numra would not write back".
    bool definesAField = true;
  } files[] = {
      {"a library's own header",
       "#ifndef UV_VERSION_H\n#define UV_VERSION_H\n\n#define UV_VERSION_MAJOR 1\n"
       "#define UV_VERSION_MINOR 48\n#define UV_VERSION_PATCH 1\n#define UV_VERSION_IS_RELEASE 0\n"
       "#define UV_VERSION_SUFFIX \"dev\"\n\n#define UV_VERSION_HEX ((UV_VERSION_MAJOR << 16) | \\\n"
       "                        (UV_VERSION_MINOR << 8) | \\\n"
       "                        (UV_VERSION_PATCH))\n\n#endif\n",
       "Line 6 of \"v.h\" defines UV_VERSION_PATCH", "UV_"},
      {"strings beside the numbers",
       fields + "#define VERSION_STRING \"2.1.7\"\n#define COMPANY_NAME \"Acme\"\n",
       "Line 4 of \"v.h\" defines VERSION_STRING", ""},
      {"a string and a number around them",
       "#define LIBX_VERSION \"8.5.0\"\n#define LIBX_VERSION_MAJOR 8\n#define LIBX_VERSION_MINOR 5\n"
       "#define LIBX_VERSION_BUILD 0\n#define LIBX_VERSION_NUM 0x080500\n",
       "Line 1 of \"v.h\" defines LIBX_VERSION", "LIBX_"},
      {"an #include", "#pragma once\n#include \"build_info.h\"\n" + fields,
       "Line 2 of \"v.h\" is an #include", ""},
      {"platform detection",
       "#if defined(_WIN32)\n#define VERSION_MAJOR 2\n#else\n#define VERSION_MAJOR 3\n#endif\n",
       "Line 1 of \"v.h\" is an #if", ""},
      {"a function-like macro", fields + "#define VERSION_AT_LEAST(a, b) (VERSION_MAJOR > (a))\n",
       "Line 4 of \"v.h\" defines VERSION_AT_LEAST", ""},
      {"an #undef", "#undef VERSION_BUILD\n" + fields, "Line 1 of \"v.h\" is an #undef", ""},
      {"a configure script's config.h",
       "/* config.h.  Generated from config.h.in by configure.  */\n#define HAVE_STDINT_H 1\n"
       "#define PACKAGE \"app\"\n#define VERSION \"2.1.7\"\n" + fields,
       "Line 2 of \"v.h\" defines HAVE_STDINT_H", ""},
      {"a template for CMake",
       "#define VERSION_MAJOR @PROJECT_VERSION_MAJOR@\n#define VERSION_MINOR @PROJECT_VERSION_MINOR@\n"
       "#cmakedefine HAVE_GIT\n",
       "Line 1 of \"v.h\" defines VERSION_MAJOR as something other than one number", ""},
      {"a name that holds a field's", "#define VERSION_MAJOR2 7\n" + fields,
       "Line 1 of \"v.h\" defines VERSION_MAJOR2", ""},
      {"a field defined twice", fields + "#define VERSION_BUILD 8\n",
       "Line 4 of \"v.h\" defines VERSION_BUILD a second time", ""},
      {"names with two prefixes", "#define API_VERSION_MAJOR 3\n" + fields,
       "Line 2 of \"v.h\" defines VERSION_MAJOR beside API_VERSION_MAJOR, with another prefix",
       "API_"},
      {"an #error", fields + "#error stop\n", "Line 4 of \"v.h\" is an #error", ""},
      {"another #pragma", "#pragma GCC system_header\n" + fields, "Line 1 of \"v.h\" is a #pragma", ""},
      {"a guard on a field's name", "#ifndef VERSION_MAJOR\n" + fields + "#endif\n",
       "Line 1 of \"v.h\" is an #ifndef that opens no include guard", ""},
      {"a directive after the guard",
       "#ifndef V_H\n#define V_H\n" + fields + "#endif\n#define VERSION_TEXT \"x\"\n",
       "Line 1 of \"v.h\" is an #ifndef that opens no include guard", ""},
      {"a guard that defines another name", "#ifndef V_H\n#define W_H\n" + fields + "#endif\n",
       "Line 1 of \"v.h\" is an #ifndef that opens no include guard", ""},
      {"a directive too long to read whole", fields.substr(0, 48) + longDirective,
       "Line 3 of \"v.h\" is a directive longer than 4096 bytes, which numra does not read", ""},
      {"a ' that C reads as a literal", "#define VERSION_BUILD 1'000 /* a\n */\n",
       "Line 1 of \"v.h\" has a ' between digits that C and C++ read differently", ""},
      {"lone CRs", "#define VERSION_MAJOR 2\r#define VERSION_MINOR 1\rint x;\r",
       "Line 1 of \"v.h\" ends in a CR without an LF", ""},
      {"a raw string", "#define VERSION_MAJOR R\"x(2)\" /*)x\"\nint x;\n",
       "Line 1 of \"v.h\" has a raw string literal", ""},
      {"too many comments that name the first field", namings + fields,
       "Line 257 of \"v.h\" names VERSION_MAJOR before its definition in more than 256 comments", ""},
      // Not even a header: code that numra would otherwise take for a comment.
      {"a comment's end split by a line splice",
       "/* c *\\\n/ int main(void) { return 42; }\n" + fields,
       "Line 2 of \"v.h\" is neither a preprocessor line nor a comment", "", false},
      {"code past the first block", longSource,
       "Line 5 of \"v.h\" is neither a preprocessor line nor a comment", "", false},
      {"code past many blocks", largeSource,
       "Line 5 of \"v.h\" is neither a preprocessor line nor a comment", "", false},
  };
  const struct {
    std::vector<std::string> args;
    std::string input;
  } runs[] = {
      {{"v.h", "-incbuild"}, ""},
      {{"--set", "1.2.3", "v.h"}, ""},
      {{"v.h"}, "1\n2\n3\n"},
      {{"--dry-run", "v.h", "-incbuild"}, ""},
  };
  const std::string program = numraBinary();
  for (const auto& file : files) {
    std::string reason = file.line;
    if (file.definesAField) {
      // The message for an overlong directive already carries a clause of its own, "which numra
      // does not read", and gets no second one.
      if (reason.find(" which numra does not read") == std::string::npos) {
        reason += ", which numra would not write back";
      }
    }
    const std::string message = std::string(kBanner) + reason + "; file left unchanged.\n";
    const std::string line = reason.substr(5, reason.find(' ', 5) - 5);
    // The way forward: line ends the compiler and numra read alike, or a
    // header of numra's own with the names of this one.
    const std::string way =
        file.line.find("CR without") != std::string::npos
            ? "^numra: .* with: tr '\\\\r' '\\\\n' < v\\.h > v\\.h\\.new && mv v\\.h\\.new v\\.h$"
            : "^numra: .* with: \\S+ --set [0-9A-Z]+\\.[0-9A-Z]+\\.[0-9A-Z]+ --guard V_NUMBERS_H " +
                  (file.prefix.empty() ? "" : "--prefix " + file.prefix + " ") + "-- v_numbers\\.h$";
    // The modes cover a raise, given numbers, the dialogue and a dry run. The file is written
    // afresh for each one, and the byte comparison at the end would show a rewrite by any of them.
    for (const auto& run : runs) {
      writeFile(dir.file("v.h"), file.contents);
      Options options;
      options.input = run.input;
      const Outcome r = numra(run.args, options);
      EXPECT_EQ(r.out, message) << file.what << ", " << run.args[0];
      if (run.args[0] == "--dry-run") {
        // Compares the beginning of stderr only, as the refusal follows. sizeof counts the NUL at
        // the end of the array, hence the minus one.
        EXPECT_EQ(r.err.compare(0, sizeof kDryRun - 1, kDryRun), 0) << file.what;
      }
      EXPECT_EQ(linesLike(r.err, "^numra: v\\.h:" + line + ": not a header numra would rewrite$"), 1u)
          << file.what << ", " << run.args[0] << ": " << r.err;
      // Exactly one line may offer a way out, and its kind depends on the file: a tr command for
      // lone CRs, a new header for the others.
      EXPECT_EQ(linesLike(r.err, way), 1u) << file.what << ", " << run.args[0] << ": " << r.err;
      EXPECT_EQ(r.status, 1) << file.what << ", " << run.args[0];
      EXPECT_EQ(readFile(dir.file("v.h")), file.contents) << file.what << ", " << run.args[0];
      EXPECT_EQ(dir.list(), std::vector<std::string>{"v.h"}) << file.what;
    }
  }
  // --show reads what it may not write back, also past the first block
  // after the line that forbids it, and says what it reads; code anywhere
  // still leaves the file alone.
  const std::string forbiddenFirst = "#define VERSION_STRING \"2.1.7\"\n/*" + std::string(5000, ' ') + "*/\n";
  const struct {
    std::string contents;
    std::string out;
    int line;
    int status;
  } shows[] = {
      {files[1].contents, "2.1.7\n", 4, 0},
      {forbiddenFirst + fields, "2.1.7\n", 1, 0},
      {forbiddenFirst + "int x;\n" + fields, "", 1, 1},
  };
  for (const auto& show : shows) {
    writeFile(dir.file("v.h"), show.contents);
    const Outcome shown = numra({"--show", "v.h"});
    // The contents are cut to 40 characters in the failure message, since they include a comment
    // with 5000 blanks.
    EXPECT_EQ(shown.out, show.out) << show.contents.substr(0, 40);
    EXPECT_EQ(linesLike(shown.err, "^numra: v\\.h: read, but not a header numra would rewrite \\(line " +
                                       std::to_string(show.line) + "\\)$"),
              1u)
        << shown.err;
    EXPECT_EQ(shown.status, show.status) << show.contents.substr(0, 40);
  }
}

// The three definitions as numra writes them, with `end` as each line's end.
std::string definitions(int major, int minor, int build, const std::string& end = "\n",
                        const std::string& prefix = "") {
  // A tab separates name and number, as numra writes them. There is no guard around the lines:
  // this is for headers that have a frame of their own, whereas versionHeader() gives the complete
  // header that numra starts itself.
  return "#define " + prefix + "VERSION_MAJOR\t" + std::to_string(major) + end + "#define " +
         prefix + "VERSION_MINOR\t" + std::to_string(minor) + end + "#define " + prefix +
         "VERSION_BUILD\t" + std::to_string(build) + end;
}

// What numra may write back: its own lines however they are spelled, with
// the numbers as read, and the header's own frame around them.
TEST_F(Cli, AHeaderThatLosesOnlyItsFormIsRewritten) {
  // Each file is raised with -incbuild, so 1.2.3 is expected as 1.2.4. Where the reader sees less
  // than the compiler, its view counts: 1'000 is read as 1 and becomes 2, and a build number moved
  // to the next line by a backslash is not found and becomes 1.
  const struct {
    const char* what;
    std::string contents;
    std::string after;
  } files[] = {
      {"comments and spacing",
       "/* The version. */\n#ifndef APP_VERSION_H // guard\n#  define APP_VERSION_H 1\n\n"
       "# define /* major */ VERSION_MAJOR  (1)\n#define VERSION_MINOR\t2u // minor\n"
       "#define VERSION_BUILD \\\n  3\n#endif /* APP_VERSION_H */\n",
       // read line by line, the build number is on no line
       "/* The version. */\n#ifndef APP_VERSION_H // guard\n#  define APP_VERSION_H 1\n\n" +
           definitions(1, 2, 1) + "#endif /* APP_VERSION_H */\n"},
      {"#pragma once before a guard of the other form",
       "#pragma once\n#if !defined(V_H)\n#define V_H\n#define VERSION_MAJOR 1\n"
       "#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n#endif\n",
       "#pragma once\n#if !defined(V_H)\n#define V_H\n" + definitions(1, 2, 4) + "#endif\n"},
      {"#pragma once inside the guard",
       "#ifndef V_H\n#pragma once\n#define V_H\n#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n"
       "#define VERSION_BUILD 3\n#endif\n",
       "#ifndef V_H\n#pragma once\n#define V_H\n" + definitions(1, 2, 4) + "#endif\n"},
      {"#pragma once after the guard",
       "#ifndef V_H\n#define V_H\n#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n"
       "#define VERSION_BUILD 3\n#endif\n#pragma once\n",
       "#ifndef V_H\n#define V_H\n" + definitions(1, 2, 4) + "#endif\n#pragma once\n"},
      {"#pragma once among the definitions, alone",
       "#define VERSION_MAJOR 1\n#pragma once\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n",
       definitions(1, 2, 4) + "#pragma once\n"},
      {"CRLF line ends", "#define VERSION_MAJOR 1\r\n#define VERSION_MINOR 2\r\n#define VERSION_BUILD 3\r\n",
       withCrlf(versionHeader(1, 2, 4))},
      {"a byte-order mark and CRLF line ends",
       "\xEF\xBB\xBF// v\r\n#pragma once\r\n#define VERSION_MAJOR 1\r\n#define VERSION_MINOR 2\r\n"
       "#define VERSION_BUILD 3\r\n",
       "\xEF\xBB\xBF// v\r\n#pragma once\r\n" + definitions(1, 2, 4, "\r\n")},
      {"a prefix", "#define APP_VERSION_MAJOR 1\n#define APP_VERSION_MINOR 2\n#define APP_VERSION_BUILD 3\n",
       lf(prefixedHeader("APP_", 1, 2, 4))},
      {"missing fields, one without a value", "#define VERSION_MAJOR\n#define VERSION_BUILD 3\n",
       lf(versionHeader(0, 0, 1))},  // the search for the minor number reads past the build's
      {"string and separated values",
       "#define VERSION_MAJOR 5\n#define VERSION_MINOR \"3\"\n#define VERSION_BUILD 1'000\n",
       lf(versionHeader(5, 3, 2))},
      {"no guard, but an opening comment",
       "// SPDX-License-Identifier: MIT\n\n#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n"
       "#define VERSION_BUILD 3\n/* the end */\n",
       "// SPDX-License-Identifier: MIT\n\n" + lf(versionHeader(1, 2, 4)) + "/* the end */\n"},
      {"a comment that names the first field before it",
       "// VERSION_MAJOR is 9 in the old scheme\n#ifndef V_H /* nor VERSION_MAJOR 8 */\n#define V_H\n"
       "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n#endif\n",
       // a comment within a line stands for a blank, as the compiler reads it
       "#ifndef V_H  \n#define V_H\n" + definitions(9, 2, 4) + "#endif\n"},
      {"a block of line comments, one of which names the first field",
       "// The version.\n// VERSION_MAJOR is 9 in the old scheme\n// Raised by numra.\n#pragma once\n"
       "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n",
       "// The version.\n// Raised by numra.\n#pragma once\n" + definitions(9, 2, 4)},
      // An indented one goes with its blanks, the first as the others.
      {"indented comments that name the first field",
       "#pragma once\n  // VERSION_MAJOR is 9\n\t// VERSION_MAJOR is 8\n#define VERSION_MAJOR 1\n"
       "#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n",
       "#pragma once\n" + definitions(9, 2, 4)},
      // The line keeps its blank before the comment, and its CR LF.
      {"a line comment that names the first field after the guard's name",
       "#ifndef V_H // VERSION_MAJOR is 8\r\n#define V_H\r\n#define VERSION_MAJOR 1\r\n"
       "#define VERSION_MINOR 2\r\n#define VERSION_BUILD 3\r\n#endif\r\n",
       "#ifndef V_H \r\n#define V_H\r\n" + definitions(8, 2, 4, "\r\n") + "#endif\r\n"},
      {"blank lines alone", "\n\n#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n\n"
       "#define VERSION_BUILD 3\n\n\n",
       lf(versionHeader(1, 2, 4))},
  };
  for (const auto& file : files) {
    writeFile(dir.file("v.h"), file.contents);
    const Outcome r = numra({"-q", "v.h", "-incbuild"});
    EXPECT_EQ(r.out, "") << file.what;
    EXPECT_EQ(r.status, 0) << file.what << ": " << r.err;
    EXPECT_EQ(readFile(dir.file("v.h")), file.after) << file.what;
    // And it reads back as written.
    const Outcome shown = numra({"--show", "v.h"});
    EXPECT_EQ(shown.err, "") << file.what;
  }
}

// Every mode that writes keeps the frame, and writes only numra's lines
// between; a comment among the definitions is dropped, which is said.
TEST_F(Cli, EveryWritingModeKeepsTheFrame) {
  const std::string before =
      "// SPDX-FileCopyrightText: 2026 Example\n// SPDX-License-Identifier: MIT\n"
      "// clang-format off\n#ifndef EXAMPLE_VERSION_H\n#define EXAMPLE_VERSION_H\n\n"
      "/** @file version.h\n *  The version. */\n\n";
  const std::string after = "\n#endif // EXAMPLE_VERSION_H\n/* generated by hand */\n";
  // Two comments stand among the definitions, one behind the major number and one on a line of its
  // own. They lead to a single warning, which names the place of the first.
  const std::string header = before +
                             "#define VERSION_MAJOR 1 /* major */\n#define VERSION_MINOR 4\n"
                             "// the build\n#define VERSION_BUILD 27\n" +
                             after;
  // Used as the beginning of a regular expression, and ends where the wording depends on the mode:
  // a run that writes says "will", a dry run says "would".
  const std::string dropped = "numra: warning: v.h:10: a comment among the definitions, whose lines "
                              "numra writes itself, is dropped; the header ";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string numbers;  // what stands between the frame, as M.N.B
  } runs[] = {
      {{"-q", "v.h", "-incbuild"}, "", "1.4.28"},
      {{"-q", "v.h", "-incminor"}, "", "1.5.27"},
      {{"-q", "v.h", "-incmajor"}, "", "2.4.27"},
      {{"-q", "--reset", "v.h", "-incminor"}, "", "1.5.0"},
      {{"-q", "--set", "3.0.0", "v.h"}, "", "3.0.0"},
      {{"-q", "--build", "99", "v.h"}, "", "1.4.99"},
      {{"-q", "v.h"}, "7\n\n\n", "7.4.27"},
      {{"-q", "--dry-run", "v.h", "-incbuild"}, "", ""},
      {{"-q", "--copy-to", "c.h", "v.h", "-incbuild"}, "", "1.4.28"},
  };
  for (const auto& run : runs) {
    writeFile(dir.file("v.h"), header);
    Options options;
    options.input = run.input;
    // In the dialogue case the answers are 7 and two blank lines. A blank answer keeps the number
    // offered, which gives 7.4.27.
    const Outcome r = numra(run.args, options);
    std::string line;
    for (const std::string& arg : run.args) line += " " + arg;
    EXPECT_EQ(r.status, 0) << line << ": " << r.err;
    EXPECT_EQ(linesLike(r.err, "^" + dropped + (run.numbers.empty() ? "would" : "will") +
                                   " be written without it$"),
              1u)
        << line << ": " << r.err;
    // A run without expected numbers is the dry run: the header must be as it was, its comments
    // included, and there is nothing further to compare.
    if (run.numbers.empty()) {
      EXPECT_EQ(readFile(dir.file("v.h")), header) << line;
      continue;
    }
    int m = 0, n = 0, b = 0;
    // An assertion, because numbers that could not be parsed would make the comparison below
    // meaningless.
    ASSERT_EQ(std::sscanf(run.numbers.c_str(), "%d.%d.%d", &m, &n, &b), 3);
    EXPECT_EQ(readFile(dir.file("v.h")), before + definitions(m, n, b) + after) << line;
    // A copy holds the whole header, its frame too.
    if (run.args[1] == "--copy-to") {
      EXPECT_EQ(readFile(dir.file("c.h")), copyText(readFile(dir.file("v.h")))) << line;
      unlink(dir.file("c.h").c_str());
    }
  }
}

// A file still to be filled: blanks, comments, an empty guard, a lone
// #pragma once. Every mode fills it, in the frame it has.
TEST_F(Cli, AFileOfBlanksOrCommentsIsFilled) {
  const struct {
    const char* what;
    std::string contents;
    std::string after;  // for 0.0.1
  } files[] = {
      {"an empty line", "\n", lf(versionHeader(0, 0, 1))},
      {"blank lines", " \n\t\n\n", lf(versionHeader(0, 0, 1))},
      {"a comment", "/* The version, filled by numra. */\n",
       "/* The version, filled by numra. */\n" + lf(versionHeader(0, 0, 1))},
      // No line has ended: numra's lines end as a new header's do.
      {"a comment without a line end", "// v", "// v" + kLineEnd + versionHeader(0, 0, 1)},
      {"a comment that names a number", "/* VERSION_MAJOR 3 */\n", lf(versionHeader(3, 0, 1))},
      {"a comment that names a number, another after it, no line end", "/* VERSION_MAJOR 3 */ // v",
       " // v" + kLineEnd + versionHeader(3, 0, 1)},
      {"an empty guard", "#ifndef V_H\n#define V_H\n\n#endif // V_H\n",
       "#ifndef V_H\n#define V_H\n" + definitions(0, 0, 1) + "\n#endif // V_H\n"},
      {"a lone #pragma once", "#pragma once\n", "#pragma once\n" + definitions(0, 0, 1)},
      {"a lone #pragma once, a comment after it", "#pragma once\n/* v */\n",
       "#pragma once\n" + definitions(0, 0, 1) + "/* v */\n"},
      {"CRLF line ends", "// v\r\n#pragma once\r\n", "// v\r\n#pragma once\r\n" + definitions(0, 0, 1, "\r\n")},
  };
  // Each file is written four times, as each mode must start from the unfilled state: a raise, a
  // raise with --first, --set and --show.
  for (const auto& file : files) {
    writeFile(dir.file("v.h"), file.contents);
    const Outcome r = numra({"v.h", "-incbuild"});
    EXPECT_EQ(r.status, 0) << file.what << ": " << r.err;
    EXPECT_EQ(readFile(dir.file("v.h")), file.after) << file.what;
    EXPECT_NE(r.out.find("Version-Build not found.\n"), std::string::npos) << file.what;
    // --first and --set fill it too; --show finds no version there.
    writeFile(dir.file("v.h"), file.contents);
    EXPECT_EQ(numra({"-q", "--first", "2.1.0", "v.h", "-incbuild"}).status, 0) << file.what;
    // Decided by the wording of `what`, so a new case with a number in a comment has to contain
    // "names a number". In such a file the 3 from the comment counts as read, and --first 2.1.0
    // does not replace it.
    const bool named = std::string(file.what).find("names a number") != std::string::npos;
    EXPECT_NE(readFile(dir.file("v.h")).find(named ? "VERSION_MAJOR\t3" : "VERSION_MAJOR\t2"),
              std::string::npos)
        << file.what << ": " << readFile(dir.file("v.h"));
    // --first gives 2.1.0 and the raise is applied on top, so the build number is 1 and not 0.
    EXPECT_NE(readFile(dir.file("v.h")).find("VERSION_BUILD\t1"), std::string::npos) << file.what;
    writeFile(dir.file("v.h"), file.contents);
    EXPECT_EQ(numra({"-q", "--set", "4.5.6", "v.h"}).status, 0) << file.what;
    EXPECT_NE(readFile(dir.file("v.h")).find("VERSION_BUILD\t6"), std::string::npos) << file.what;
    writeFile(dir.file("v.h"), file.contents);
    // Such a file can be filled but holds no version yet, so --show fails with status 1 where the
    // writing modes succeed, and it must not fill the file on the way.
    const Outcome shown = numra({"--show", "v.h"});
    EXPECT_EQ(shown.status, 1) << file.what;
    EXPECT_EQ(readFile(dir.file("v.h")), file.contents) << file.what;
  }
  // Where numra starts the frame, --guard names its guard; elsewhere it
  // changes nothing, and says so.
  writeFile(dir.file("v.h"), "// v\n");
  // The comment alone is no frame, so numra starts its guard here and --guard may name it. The
  // comment stays above the guard.
  EXPECT_EQ(numra({"-q", "--guard", "V_H", "v.h", "-incbuild"}).err, "");
  EXPECT_EQ(readFile(dir.file("v.h")),
            "// v\n#ifndef V_H\n#define V_H\n\n" + definitions(0, 0, 1) + "\n#endif /* V_H */\n");
  // The run above has given the file a guard, which now belongs to the header. The other name is
  // ignored with a message, but the raise still takes place, to 0.0.2.
  const Outcome unused = numra({"-q", "--guard", "W_H", "v.h", "-incbuild"});
  EXPECT_EQ(unused.err, "numra: \"v.h\" keeps its own frame; --guard W_H changes nothing\n");
  EXPECT_EQ(readFile(dir.file("v.h")),
            "// v\n#ifndef V_H\n#define V_H\n\n" + definitions(0, 0, 2) + "\n#endif /* V_H */\n");
  // Three names that cannot serve as a guard: one that is no identifier, one that contains a
  // field's name and would be read as its definition, and one of 256 characters.
  EXPECT_EQ(numra({"-q", "--guard", "new.h", "n.h", "-incbuild"}).status, 2);
  EXPECT_EQ(numra({"-q", "--guard", "APP_VERSION_MAJOR", "n.h", "-incbuild"}).status, 2);
  EXPECT_EQ(numra({"-q", "--guard", std::string(256, 'G'), "n.h", "-incbuild"}).status, 2);
  // Starts n.h at 0.0.1 with the guard N_H. Had one of the refused runs above left the file
  // behind, the build number or the frame would differ in the comparison below.
  EXPECT_EQ(numra({"-q", "--guard", "N_H", "n.h", "-incbuild"}).status, 0);
  const std::string& e = kLineEnd;
  EXPECT_EQ(readFile(dir.file("n.h")), "#ifndef N_H" + e + "#define N_H" + e + e +
                                           definitions(0, 0, 1, e) + e + "#endif /* N_H */" + e);
}

// 65535 raised wraps to 0, as the numbers are 16-bit counters, and the
// version goes backwards: said, under -q and in a dry run too.
TEST_F(Cli, ARaiseBackToZeroIsNamed) {
  const struct {
    std::vector<std::string> args;
    std::string warning;  // "" for none
  } runs[] = {
      {{"-q", "v.h", "-incbuild"}, "numra: warning: APP_VERSION_BUILD goes from 65535 back to 0, the version goes backwards\n"},
      {{"-q", "--dry-run", "v.h", "-incminor"}, "numra: warning: APP_VERSION_MINOR goes from 65535 back to 0, the version goes backwards\n"},
      {{"-q", "--reset", "v.h", "-incmajor"}, ""},
      {{"-q", "--set", "0.0.0", "v.h"}, ""},
  };
  // The header is written again for each run with both lower numbers at 65535. The raise with
  // --reset expects no warning: it sets those numbers to 0 on purpose, and the version goes
  // forward, from 1 to 2.
  for (const auto& run : runs) {
    writeFile(dir.file("v.h"), prefixedHeader("APP_", 1, 65535, 65535));
    const Outcome r = numra(run.args);
    EXPECT_EQ(r.status, 0) << run.args[1];
    // The dry run puts its own line first. It is cut off, so that what remains can be compared
    // exactly with the warning or its absence.
    const bool dry = r.err.compare(0, sizeof kDryRun - 1, kDryRun) == 0;
    EXPECT_EQ(r.err.substr(dry ? sizeof kDryRun - 1 : 0), run.warning) << run.args[1];
  }
}

TEST_F(Cli, NumbersThatTheReadingLosesAreNamed) {
  // The suggested command carries the numbers as the compiler sees them. It is offered where they
  // fit 16 bits; a number beyond that could not be given to --set, and its warning names the
  // remainder instead.
  const std::string set = "numra: warning: to keep the defined numbers: " + numraBinary() + " --set ";
  const struct {
    const char* what;
    std::string contents;
    // The version after the raise of the build number, based on what numra read. For 20240101 that
    // is 20240101 - 308 * 65536 = 55013, raised to 55014; for 010 the reader takes decimal 10
    // where the compiler sees 8; for 0x10000 the remainder is 0, raised to 1.
    std::string summary;
    std::string warnings;
  } cases[] = {
      {"a comment that names the macros",
       "/* VERSION_MAJOR, VERSION_MINOR and VERSION_BUILD */" + kLineEnd + versionHeader(4, 2, 17),
       "0.2-18",
       "numra: warning: h.h:5 defines VERSION_MAJOR as 4; 0 will be written\n" + set +
           "4.2.17 -- h.h\n"
           "numra: warning: h.h:1: a comment that names VERSION_MAJOR before its definition, where "
           "the next reading would take the number from, is dropped; the header will be written "
           "without it\n"},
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
      {"a hexadecimal number, and one in parentheses",
       "#define VERSION_MAJOR 0x1F\n#define VERSION_MINOR (1)\n#define VERSION_BUILD 3u\n",
       "0.1-4",
       "numra: warning: h.h:1 defines VERSION_MAJOR as 31; 0 will be written\n" + set +
           "31.1.3 -- h.h\n"},
      {"an octal number, and a string of digits",
       "#define VERSION_MAJOR 010\n#define VERSION_MINOR \"2\"\n#define VERSION_BUILD 3\n",
       "10.2-4",
       "numra: warning: h.h:1 defines VERSION_MAJOR as 8; 10 will be written\n"
       "numra: warning: h.h:2 defines VERSION_MINOR as the string \"2\"; 2 will be written as a "
       "number\n" + set + "8.2.3 -- h.h\n"},
      {"digit separators", "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n"
       "#define VERSION_BUILD 1'000\n",
       "1.2-2",
       "numra: warning: h.h:3 defines VERSION_BUILD as 1000; 2 will be written\n" + set +
           "1.2.1000 -- h.h\n"},
      {"the largest number that fits", "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n"
       "#define VERSION_BUILD 0xFFFF\n",
       "1.2-1",
       "numra: warning: h.h:3 defines VERSION_BUILD as 65535; 1 will be written\n" + set +
           "1.2.65535 -- h.h\n"},
      {"comments in a definition, the first named", "#define VERSION_MAJOR 1\n"
       "#define VERSION_MINOR 2 /* a\n */ /* b */\n#define VERSION_BUILD 3\n",
       "1.2-4",
       "numra: warning: h.h:2: a comment among the definitions, whose lines numra writes itself, is "
       "dropped; the header will be written without it\n"},
      {"the smallest number that does not", "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n"
       "#define VERSION_BUILD 0x10000\n",
       "1.2-1",
       "numra: warning: h.h:3 defines VERSION_BUILD as 65536, which is kept modulo 65536; "
       "1 will be written\n"},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("h.h"), c.contents);
    // Under -q stderr holds the warnings alone, and they are compared whole: a warning too many
    // fails as well as a missing one, and the order counts.
    const Outcome r = numra({"-q", "h.h", "-incbuild"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, c.warnings) << c.what;
    writeFile(dir.file("h.h"), c.contents);
    const std::string out = numra({"h.h", "-incbuild"}).out;
    // The second run starts from the same contents, without -q, because the summary line is not
    // printed in the quiet one. The text is taken from the last "Version: " to the end, so nothing
    // may follow it.
    EXPECT_EQ(out.substr(out.rfind("Version: ")), "Version: " + c.summary + "\n") << c.what;
  }
  // --show and the dialogue say the same; --set reads no numbers.
  const std::string commented = cases[0].contents;
  writeFile(dir.file("h.h"), commented);
  // Nothing is raised here, so the build number is 17 where the raise above gave 18. The warning
  // says "is shown", as this mode writes nothing.
  const Outcome shown = numra({"--show", "h.h"});
  EXPECT_EQ(shown.out, "0.2.17\n");
  EXPECT_EQ(shown.err, "numra: warning: h.h:5 defines VERSION_MAJOR as 4; 0 is shown\n" + set +
                           "4.2.17 -- h.h\n");
  const std::string droppedLater =
      "numra: warning: h.h:1: a comment that names VERSION_MAJOR before its definition, where the "
      "next reading would take the number from, is dropped; the header ";
  // The dialogue offers the number that was read, hence "is offered". It gets no input here, and
  // the dry run turns the last warning into "would be written".
  const Outcome asked = numra({"--dry-run", "h.h"});
  EXPECT_EQ(asked.err, std::string(kDryRun) +
                           "numra: warning: h.h:5 defines VERSION_MAJOR as 4; 0 is offered\n" +
                           set + "4.2.17 -- h.h\n" + droppedLater + "would be written without it\n");
  // The numbers on the command line make it irrelevant what the reading would have lost, so those
  // warnings are absent. The dropped comment is still reported, because --set removes it as well.
  const Outcome kept = numra({"--set", "4.2.17", "h.h"});
  EXPECT_EQ(kept.err, droppedLater + "will be written without it\n");
  EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(4, 2, 17));
  // A guard on one of the names is no guard: the file is read as it reads,
  // and not written back.
  const std::string guarded =
      "#ifndef VERSION_MAJOR\n#define VERSION_MAJOR 5\n#define VERSION_MINOR 6\n"
      "#define VERSION_BUILD 7\n#endif\n";
  writeFile(dir.file("h.h"), guarded);
  const Outcome guardShown = numra({"--show", "h.h"});
  // The #ifndef names VERSION_MAJOR first and no number follows it there, so 0 is shown although
  // the next line defines 5. The other two fields are read as defined.
  EXPECT_EQ(guardShown.out, "0.6.7\n");
  // No --set is offered that would fail on the file.
  EXPECT_EQ(guardShown.err, "numra: h.h: read, but not a header numra would rewrite (line 1)\n"
                            "numra: warning: h.h:2 defines VERSION_MAJOR as 5; 0 is shown\n");
  const Outcome guardRaised = numra({"-q", "h.h", "-incbuild"});
  EXPECT_EQ(guardRaised.out, "Line 1 of \"h.h\" is an #ifndef that opens no include guard, "
                             "which numra would not write back; file left unchanged.\n");
  EXPECT_EQ(guardRaised.status, 1);
  EXPECT_EQ(readFile(dir.file("h.h")), guarded);
  // The command is quoted for the shell.
  writeFile(dir.file("it's.h"), commented);
  // The shell has no escape within single quotes, so the quote in the name closes the string,
  // stands escaped by a backslash, and opens the next one: 'it'\''s.h'.
  EXPECT_NE(numra({"--show", "it's.h"}).err.find("--set 4.2.17 -- 'it'\\''s.h'\n"),
            std::string::npos);
}

// FIFOs, devices and file owners are POSIX's.
#ifndef _WIN32
TEST_F(Cli, OnlyRegularFilesAreRead) {
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  // Plain reading would not come back from two of these: opening a FIFO blocks until there is a
  // writer, and /dev/zero does not end. A refusal therefore has to come from the kind of the file,
  // before its contents are read.
  for (const std::string& path : {std::string("folder"), std::string("folder/"), std::string("fifo"),
                                  std::string("/dev/zero"), std::string("/dev/null")}) {
    const Outcome r = numra({path, "-incbuild"});
    EXPECT_EQ(r.out, std::string(kBanner) + "\"" + path +
                         "\" is not a regular file; left unchanged.\n");
    EXPECT_EQ(r.err, "numra: " + path +
                         ": not a regular file (a directory, a FIFO or a device); a header must "
                         "be one\n");
    EXPECT_EQ(r.status, 1);
    // Said under -q too, and by --show.
    EXPECT_EQ(numra({"-q", path, "-incbuild"}).err, r.err);
    EXPECT_EQ(numra({"--show", path}).err,
              "\"" + path + "\" is not a regular file; left unchanged.\n" + r.err);
  }
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"fifo", "folder"}));
  // The directory given as a header must not have been taken for a place to put one in.
  EXPECT_TRUE(dir.list("folder").empty());
  // A file named as a directory is none.
  writeFile(dir.file("v.h"), versionHeader(1, 2, 3));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"v.h/", "-incbuild"}, {"--show", "v.h/"}}) {
    const Outcome r = numra(args);
    const std::string path = args[0] == "--show" ? args[1] : args[0];
    // --show prints its messages on stderr, and the raise prints the first of them on stdout.
    // Joining both streams lets one expected text serve for both, apart from the banner.
    EXPECT_EQ(r.out + r.err, (args[0] == "--show" ? "" : kBanner) + std::string("Open file \"") + path +
                                 "\" failed.\nnumra: " + path + ": Not a directory\n")
        << path;
    EXPECT_EQ(r.status, 1) << path;
  }
  EXPECT_EQ(readFile(dir.file("v.h")), versionHeader(1, 2, 3));
}

TEST_F(Cli, AnUnreadableHeaderIsNotStartedAfresh) {
  writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
  // Write permission without read permission: the header could be replaced but not read. Treating
  // it like a missing file would start again at 0.0.1 and lose 1.4.27.
  chmod(dir.file("version.h").c_str(), 0200);
  Options options;
  options.uid = 65534;  // root reads anything
  std::string why;
  // Only a test run by root has to change to another user, and that needs a copy of the binary
  // which that user can execute. Where there is none, the test is skipped with the reason.
  if (geteuid() == 0 && binaryFor(options.uid, why).empty()) GTEST_SKIP() << why;
  const Outcome r = numra({"version.h", "-incbuild"}, options);
  EXPECT_EQ(r.out, std::string(kBanner) + "Open file \"version.h\" failed.\n");
  EXPECT_EQ(r.status, 1);
  // Gives the owner the right to read again, without which the comparison below could not open the
  // file unless run by root.
  chmod(dir.file("version.h").c_str(), 0600);
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(1, 4, 27));
}

// A file name is printed as it is only where no byte of it could move the
// terminal's cursor, end a line or start a control sequence; otherwise its
// bytes are escaped, and the command that keeps the numbers quotes it for
// the shells that read $'...', which get the name back byte for byte.
TEST_F(Cli, NoByteOfANameReachesTheTerminalRaw) {
  const std::string guarded =
      "#ifndef VERSION_MAJOR\n#define VERSION_MAJOR 5\n#define VERSION_MINOR 6\n"
      "#define VERSION_BUILD 7\n#endif\n";
  const std::string kept = "numra: warning: to keep the defined numbers";
  const struct {
    const char* what;
    std::string name;
    std::string shown;  // as printed
    // An escape such as \x1b may swallow hexadecimal digits that follow it, so the word is closed
    // and opened again before the 1: $'\x1b'$'1.h'. The C++ literals here are split for the same
    // reason.
    std::string word;   // in the suggested command
  } cases[] = {
      {"a newline", "v.h\n; touch PWNED #", "v.h\\n; touch PWNED #", "$'v.h\\n; touch PWNED #'"},
      {"a carriage return", "a\rb.h", "a\\rb.h", "$'a\\rb.h'"},
      {"an escape sequence", "\x1b[K.h", "\\x1b[K.h", "$'\\x1b[K.h'"},
      {"a hex digit after an escape", "\x1b" "1.h", "\\x1b1.h", "$'\\x1b'$'1.h'"},
      {"a tab", "a\tb.h", "a\\tb.h", "$'a\\tb.h'"},
      {"DEL", "a\x7f.h", "a\\x7f.h", "$'a\\x7f.h'"},
      {"a backslash alone", "a\\b.h", "a\\b.h", "'a\\b.h'"},
      {"a backslash and a newline", "a\\\nb.h", "a\\\\\\nb.h", "$'a\\\\\\nb.h'"},
      {"a quote and a newline", "it's\n.h", "it's\\n.h", "$'it\\'s\\n.h'"},
      {"invalid UTF-8", "\xff\xc3.h", "\\xff\\xc3.h", "$'\\xff\\xc3.h'"},
      {"an overlong form", "\xc0\xae.h", "\\xc0\\xae.h", "$'\\xc0\\xae.h'"},
      {"a C1 control", "a\xc2\x9b" "2J.h", "a\\xc2\\x9b" "2J.h", "$'a\\xc2\\x9b'$'2J.h'"},
      {"a non-ASCII name", "\xcf\x80-\xe2\x82\xac.h", "\xcf\x80-\xe2\x82\xac.h",
       "'\xcf\x80-\xe2\x82\xac.h'"},
  };
  for (const auto& c : cases) {
    writeFile(dir.file(c.name), guarded);
    // The form $'...' appears where a byte had to be escaped. Other names, such as one with a lone
    // backslash, are put in ordinary single quotes that any POSIX shell reads.
    const bool special = c.word[0] == '$';
    const Outcome shown = numra({"--show", c.name});
    EXPECT_EQ(shown.err, "numra: " + c.shown + ": read, but not a header numra would rewrite (line 1)\n"
                         "numra: warning: " + c.shown + ":2 defines VERSION_MAJOR as 5; 0 is shown\n")
        << c.what;
    EXPECT_EQ(shown.status, 0) << c.what;
    // Left alone, since the guard is on a field's name: the line and the
    // suggested command are as safe.
    const Outcome refused = numra({"-q", c.name, "-incbuild"});
    EXPECT_EQ(refused.out, "Line 1 of \"" + c.shown + "\" is an #ifndef that opens no include "
                           "guard, which numra would not write back; file left unchanged.\n")
        << c.what;
    // $'...' is not understood by every shell, so the message names those that do, and it must not
    // do so for a command that works everywhere.
    EXPECT_EQ(refused.err.find(" (in bash, zsh or ksh) with: ") != std::string::npos, special)
        << c.what << ": " << refused.err;
    // No byte but the line ends is a control character.
    EXPECT_EQ(std::count_if(refused.err.begin(), refused.err.end(),
                            [](char b) { return ((b >= 0 && b < 0x20) || b == 0x7f) && b != '\n'; }),
              0)
        << c.what << ": " << refused.err;
    // A path below a directory that does not exist makes the run fail at creating the file, so
    // that message is checked for the same escaping.
    const Outcome missing = numra({"-q", c.name + ".missing/h", "-incbuild"});
    EXPECT_EQ(missing.out, "Create file \"" + c.shown + ".missing/h\" failed.\n") << c.what;
    EXPECT_EQ(missing.status, 1) << c.what;
    // The word names the file to each shell at hand.
    for (const char* shell : {"bash", "zsh", "ksh"}) {
      const std::string have = std::string("command -v ") + shell + " >/dev/null";
      // A shell that is not installed is passed over without failing, so on a machine with none of
      // the three this part checks nothing.
      if (std::system(have.c_str()) != 0) continue;
      // The word goes through a script file, so that the shell under test is the one to interpret
      // it and not the one that system() starts. printf %s adds no line end, which allows a
      // comparison with the name byte for byte.
      writeFile(dir.file("script"), "printf %s " + c.word + " >result\n");
      const std::string command = "cd '" + dir.path() + "' && " + shell + " script";
      ASSERT_EQ(std::system(command.c_str()), 0) << c.what << " in " << shell;
      EXPECT_EQ(readFile(dir.file("result")), c.name) << c.what << " in " << shell;
    }
    // Several of these names differ only in bytes that are hard to see in a listing; removing the
    // file keeps the cases apart.
    std::remove(dir.file(c.name).c_str());
  }
  // A macro's name from the file is shown as safely.
  writeFile(dir.file("v.h"), "#define VERSION_MAJOR 1\n#define VERSION_MINOR\xc2\x9b" "2J 1\n");
  // The two bytes c2 9b are escaped, while the "2J" behind them is printed as it is. Here the name
  // comes from the contents of the file and not from the command line.
  EXPECT_EQ(numra({"-q", "v.h", "-incbuild"}).out,
            "Line 2 of \"v.h\" defines VERSION_MINOR\\xc2\\x9b2J, which numra would not write "
            "back; file left unchanged.\n");
}

#endif  // _WIN32

TEST_F(Cli, InteractiveRunAsksForEachNumber) {
  writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
  Options options;
  // An answer that is no number is asked for again, and a blank one keeps the old number. So 2 is
  // taken for the major number; "abc" is refused and the blank line keeps 4; " 5" is refused for
  // its leading blank and 30 is taken. The doubled "new: " in the output marks the two refusals.
  options.input = "2\nabc\n\n 5\n30\n";
  const Outcome r = numra({"version.h"}, options);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Major: 1\nnew: Minor: 4\nnew: new: Build: 27\nnew: new: "
                       "Version: 2.4-30\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(2, 4, 30));
}

// An answer above 65535 is taken modulo 65536, and never silently.
TEST_F(Cli, AnAnswerBeyondSixteenBitsIsNamed) {
  writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
  Options options;
  // 70000 - 65536 = 4464 and 65536 - 65536 = 0; the blank line in between keeps the minor number
  // 4.
  options.input = "70000\n\n65536\n";
  const Outcome r = numra({"version.h"}, options);
  EXPECT_EQ(r.err,
            "numra: warning: the answer 70000 for Major is kept modulo 65536; 4464 will be written\n"
            "numra: warning: the answer 65536 for Build is kept modulo 65536; 0 will be written\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(4464, 4, 0));
  // The header now holds 4464.4.0, and the same answers would lead to the same numbers, so the
  // file looks alike whether or not it is written. What this run adds is the wording with "would
  // be".
  const Outcome dry = numra({"--dry-run", "version.h"}, options);
  EXPECT_EQ(dry.err, std::string(kDryRun) +
                         "numra: warning: the answer 70000 for Major is kept modulo 65536; 4464 "
                         "would be written\n"
                         "numra: warning: the answer 65536 for Build is kept modulo 65536; 0 would "
                         "be written\n");
  EXPECT_EQ(readFile(dir.file("version.h")), versionHeader(4464, 4, 0));
}

TEST_F(Cli, InteractiveRunOnEmptyInputRewritesTheSameNumbers) {
  writeFile(dir.file("version.h"), "#define VERSION_MAJOR 1\n#define VERSION_MINOR 4\n"
                                   "#define VERSION_BUILD 27\n");
  // The end of the input counts as a blank answer to each question, so a run without a terminal
  // finishes instead of asking forever. "The same numbers" still means a rewrite: the three bare
  // definitions gain numra's guard, in the LF line ends they had.
  const Outcome r = numra({"version.h"});
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Major: 1\nnew: Minor: 4\nnew: Build: 27\nnew: Version: 1.4-27\n");
  EXPECT_EQ(readFile(dir.file("version.h")), lf(versionHeader(1, 4, 27)));

  Options options;
  // The answer has no line end, and it still counts. The input is then used up, so the other two
  // numbers keep the 0 they start with.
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
  const std::string usage = tryHelp(numraBinary());
  const std::string dry = kDryRun;
  const std::string header = versionHeader(1, 4, 27);
  const std::string source = "int main(void) { return 0; }\n";
  // Stands for "no such file" on both sides of a case. The final check compares it with what
  // readFile() returns, so it has to be the very text that readFile() gives for a file that is
  // absent.
  const char* kMissing = "<missing>";
  auto badSet = [](const std::string& value) {
    return "numra: --set expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"" +
           value + "\"\n";
  };
  const struct {
    std::vector<std::string> args;
    // Three states matter here: no file, a file without contents, and one with text. The first is
    // marked by kMissing, since an existing empty file behaves differently, for --show as well as
    // for --first.
    std::string before;  // the file "h.h" ("<missing>" for none)
    std::string input;
    std::string out, err;
    int status;
    std::string after;  // of the file named last in `args` that is not an option
    // Has a default, so that most cases can leave it out. Where a case names the copy here, the
    // text of the copy is what gets compared and that of h.h is not.
    std::string file = "h.h";
  } cases[] = {
      // --show: the numbers alone on stdout; every message on stderr.
      {{"--show", "h.h"}, header, "", "1.4.27\n", "", 0, header},
      {{"--show", "h.h"}, "#define VERSION_MAJOR 1\n", "", "1.0.0\n",
       "Version-Minor not found.\nVersion-Build not found.\n", 0, "#define VERSION_MAJOR 1\n"},
      {{"--show", "h.h"}, kMissing, "", "",
       "Open file \"h.h\" failed.\nnumra: h.h: No such file or directory\n", 1, kMissing},
      {{"--show", "h.h"}, source, "", "", "numra: h.h: read, but not a header numra would rewrite (line 1)\n",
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
       banner +
           "Line 1 of \"h.h\" is neither a preprocessor line nor a comment; file left unchanged.\n",
       dry + "numra: h.h:1: not a header numra would rewrite\n"
             "numra: keep the numbers in a header of numra's own, included from your own code (the "
             "build guide shows how); start it with: " + numraBinary() +
             " --set MAJOR.MINOR.BUILD --guard H_NUMBERS_H -- h_numbers.h\n"
             "numra: put for MAJOR the number that VERSION_MAJOR stands for\n"
             "numra: put for MINOR the number that VERSION_MINOR stands for\n"
             "numra: put for BUILD the number that VERSION_BUILD stands for\n",
       1, source},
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
       copyText(versionHeader(1, 4, 28)), "c.h"},
      {{"-q", "--copy-to=c.h", "--set", "2.0.0", "h.h"}, header, "", "", "", 0,
       copyText(versionHeader(2, 0, 0)), "c.h"},
      // A copy that cannot be written is found before the header changes,
      // so that a retry raises it only once; a dry run finds it too.
      {{"-q", "--copy-to", "no/dir/c.h", "h.h", "-incbuild"}, header, "", "",
       "numra: the copy \"no/dir/c.h\" cannot be written; \"h.h\" was left unchanged\n"
       "numra: no/dir/c.h: No such file or directory\n",
       1, header},
      {{"--dry-run", "--copy-to", "no/dir/c.h", "h.h", "-incbuild"}, header, "", banner,
       dry + "numra: the copy \"no/dir/c.h\" cannot be written; \"h.h\" was left unchanged\n"
             "numra: no/dir/c.h: No such file or directory\n",
       1, header},
      {{"-q", "--copy-to", "h.h/c.h", "h.h", "-incbuild"}, header, "", "",
       "numra: the copy \"h.h/c.h\" cannot be written; \"h.h\" was left unchanged\n"
       "numra: h.h/c.h: Not a directory\n",
       1, header},
      // numra's own names, refused before anything is opened.
      {{"-q", "--copy-to", ".numra-343c2e1930b1bb69.tmp", "h.h", "-incbuild"}, header, "", "",
       "numra: .numra-343c2e1930b1bb69.tmp: a name that numra gives its own files (see FILES in "
       "numra(1)); --copy-to needs another\n",
       1, header},
      {{"-q", "--copy-to", ".numra.lock", "h.h", "-incbuild"}, header, "", "",
       "numra: .numra.lock: a name that numra gives its own files (see FILES in numra(1)); "
       "--copy-to needs another\n",
       1, header},
      {{"--dry-run", "--copy-to", "sub/.numra-posix.lock", "h.h", "-incbuild"}, header, "", banner,
       dry + "numra: sub/.numra-posix.lock: a name that numra gives its own files (see FILES in "
             "numra(1)); --copy-to needs another\n",
       1, header},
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
       copyText(versionHeader(1, 4, 9)), "c.h"},
      {{"--dry-run", "--build", "9", "h.h"}, header, "", banner + "Version: 1.4-9\n", dry, 0,
       header},
      {{"--build", "9", "h.h"}, "#define VERSION_MAJOR 70000\n#define VERSION_MINOR 4\n", "",
       banner + "Version-Build not found.\nVersion: 4464.4-9\n",
       "numra: warning: h.h:1 defines VERSION_MAJOR as 70000, which is kept modulo 65536; 4464 "
       "will be written\n",
       0, lf(versionHeader(4464, 4, 9))},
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
    // Empties the directory, since an earlier case may have left a copy or a header with another
    // name, which the listing at the end would report. unlink() removes files and no directories,
    // which suffices because no case creates one.
    for (const std::string& name : dir.list()) unlink(dir.file(name).c_str());
    if (c.before != kMissing) writeFile(dir.file("h.h"), c.before);
    Options options;
    options.input = c.input;
    const Outcome r = numra(c.args, options);
    EXPECT_EQ(r.out, c.out) << "numra" << line;
    // Every wrong command line ends with the line that points to --help.
    const bool pointed = c.err.size() >= usage.size() &&
                         c.err.compare(c.err.size() - usage.size(), usage.size(), usage) == 0;
    // The cases with status 2 may leave out the pointer to --help, which is added here; one that
    // spells it out is recognized by its ending and does not get it twice.
    const std::string err = c.status == 2 && !pointed ? c.err + usage : c.err;
    // Both sides go through the same folding, as the expected texts use the POSIX wording and
    // Windows reports its own.
    EXPECT_EQ(systemWordsOf(r.err), systemWordsOf(err)) << "numra" << line;
    EXPECT_EQ(r.status, c.status) << "numra" << line;
    EXPECT_EQ(readFile(dir.file(c.file)), c.after) << "numra" << line;
    // The names expected afterwards: h.h if the case started with it, and the checked file if it
    // should exist. A set, because the two are usually the same name. This catches a header
    // created by a dry run or by a wrong command line.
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
  // Tells a replaced file from one that was left alone even where the text is the same. The result
  // 0 stands for a copy that cannot be found.
  auto inode = [&] {
    struct stat status;
    return stat(dir.file("c.h").c_str(), &status) == 0 ? status.st_ino : 0;
  };
  EXPECT_EQ(numra({"-q", "--copy-to", "c.h", "--set", "1.2.3", "h.h"}).status, 0);
  const ino_t first = inode();
  EXPECT_EQ(numra({"-q", "--copy-to", "c.h", "--set", "1.2.3", "h.h"}).status, 0);
  // The header is set to the numbers it has already, so the copy's text would come out the same.
  // An equal inode shows that no new file was put in its place.
  EXPECT_EQ(inode(), first);
  writeFile(dir.file("c.h"), copyText(versionHeader(1, 2, 4)));
  const ino_t other = inode();
  EXPECT_EQ(numra({"-q", "--copy-to", "c.h", "--set", "1.2.3", "h.h"}).status, 0);
  // The copy now held 1.2.4, so it had to be replaced. The inode is taken again after the test's
  // own write, so that the change can be put down to numra alone.
  EXPECT_NE(inode(), other);
  EXPECT_EQ(readFile(dir.file("c.h")), copyText(versionHeader(1, 2, 3)));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"c.h", "h.h"}));
}

// Found before the header changes, so that no retry raises it, and by a
// dry run too.
TEST_F(Cli, ACopyToADirectorySaysItIsOne) {
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
  writeFile(dir.file("h.h"), versionHeader(1, 4, 27));
  for (const bool dryRun : {false, true}) {
    // Three spellings of one directory, with and without a trailing slash. The message repeats the
    // path as it was typed.
    for (const char* copy : {"d", "d/", "./d"}) {
      std::vector<std::string> args = {"-q", "--copy-to", copy, "h.h", "-incbuild"};
      if (dryRun) args.insert(args.begin(), "--dry-run");
      const Outcome r = numra(args);
      EXPECT_EQ(r.err, std::string(dryRun ? "numra: dry run: nothing is written\n" : "") +
                           "numra: the copy \"" + copy +
                           "\" cannot be written; \"h.h\" was left unchanged\nnumra: " + copy +
                           ": Is a directory\n");
      EXPECT_EQ(r.status, 1);
      // Still at 1.4.27 after six attempts: had the header been written before the copy was tried,
      // each real run would have raised it. Nothing may have been put into the directory either.
      EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(1, 4, 27));
      EXPECT_TRUE(dir.list("d").empty());
    }
  }
}

TEST_F(Cli, ADryRunOnAHeaderThatMayNotBeWrittenFailsAsTheRunWould) {
  writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
  // Readable but not writable, so the header opens without complaint and the failure appears at
  // the writing. That is why "Open file" is missing from the expected output.
  chmod(dir.file("version.h").c_str(), 0444);
  Options options;
  options.uid = 65534;  // root may write anything
  std::string why;
  if (geteuid() == 0 && binaryFor(options.uid, why).empty()) GTEST_SKIP() << why;
  // The dry run comes first and the real run second, on the same file. Both must give the same
  // stdout and status, so a script can rely on the dry run to find this failure beforehand.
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
