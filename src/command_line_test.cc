/*
 * Runs argument lists through the command line parser and compares the result field by field,
 * without starting the tool. The first four tests go through one helper that builds an argv, then
 * look at the kind of the result, its request, or the message and usage flag of a refusal. The
 * last two call isOptionBeforeHeader and parseVersion directly. Cases sit in tables whose rows
 * share no state, so a new case is a new row and their order is free. No test creates a file: a
 * name such as v.h is only text here.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace numra {
namespace {

// Takes the list by value because it adds to it, so the tables' rows stay unchanged. The pointer
// array ends with this call while the strings it points to live on in the caller.
CommandLine parse(std::vector<const char*> args) {
  // The parser expects the invocation name in argv[0]. An empty row therefore arrives with argc 1,
  // and a row's first argument as argv[1].
  args.insert(args.begin(), "numra");
  // Unlike the argv of main, this array has no null pointer after its last entry, so the parser
  // must go by the count alone.
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(ParseCommandLine, ReadsEachMode) {
  const struct {
    std::vector<const char*> args;
    Mode mode;
    // After "--" the next argument is the header even when it is spelled as an option: the row
    // ending in "--", "--show" expects the header "--show" and leaves the mode at Dialogue.
    const char* header;
    // The argument after the header as it was typed, or empty where there is none.
    const char* option;
  } cases[] = {
      {{"v.h"}, Mode::Dialogue, "v.h", ""},
      {{"v.h", "-incbuild"}, Mode::Raise, "v.h", "-incbuild"},
      {{"v.h", "-bogus"}, Mode::Raise, "v.h", "-bogus"},  // refused once the header is read
      {{"--show", "v.h"}, Mode::Show, "v.h", ""},
      {{"--set", "1.2.3", "v.h"}, Mode::Set, "v.h", ""},
      {{"--set=1.2.3", "--", "-v.h"}, Mode::Set, "-v.h", ""},
      {{"-q", "--dry-run", "--", "--show"}, Mode::Dialogue, "--show", ""},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    // Run means only that the arguments have a usable shape. "v.h -bogus" passes here as a Raise,
    // with "-bogus" kept in the option for a later step to judge.
    EXPECT_EQ(line.kind, CommandLine::Kind::Run) << c.args[0];
    EXPECT_EQ(line.request.mode, c.mode) << c.args[0];
    EXPECT_EQ(line.request.header, c.header) << c.args[0];
    EXPECT_EQ(line.request.option, c.option) << c.args[0];
  }
  // The flags and the numbers of --set are not in the table. 65535 is the largest number a part
  // may hold, and 7 differs from it, so parts stored in the wrong place would show.
  const CommandLine set = parse({"-q", "--dry-run", "--set", "65535.0.7", "v.h"});
  EXPECT_TRUE(set.request.quiet);
  EXPECT_TRUE(set.request.dryRun);
  EXPECT_EQ(set.request.setTo.major, 65535);
  EXPECT_EQ(set.request.setTo.build, 7);
}

TEST(ParseCommandLine, ReadsFirstAndCopyTo) {
  const struct {
    std::vector<const char*> args;
    // Tells a --first that was left out, whose numbers are expected to be zero, from one that
    // gives zeros itself.
    bool firstGiven;
    uint16_t major, minor, build;
    const char* copyTo;
  } cases[] = {
      {{"v.h", "-incbuild"}, false, 0, 0, 0, ""},
      {{"--first", "2.1.0", "v.h", "-incbuild"}, true, 2, 1, 0, ""},
      {{"--first=0.3.65535", "v.h"}, true, 0, 3, 65535, ""},
      {{"--copy-to", "build/v.h", "v.h", "-incbuild"}, false, 0, 0, 0, "build/v.h"},
      {{"--copy-to=c.h", "--first", "1.0.0", "--set", "4.5.6", "v.h"}, true, 1, 0, 0, "c.h"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    // The last row is meant to come here. A row refused for another reason fails on the message,
    // and the checks below still run for it, since EXPECT_EQ does not leave the test.
    if (line.kind != CommandLine::Kind::Run) {
      // --first with --set is refused; the value was read all the same.
      EXPECT_EQ(line.problem, "--first is for a raise or the dialogue, not --set") << c.args[0];
    }
    EXPECT_EQ(line.request.firstGiven, c.firstGiven) << c.args[0];
    EXPECT_EQ(line.request.first.major, c.major) << c.args[0];
    EXPECT_EQ(line.request.first.minor, c.minor) << c.args[0];
    EXPECT_EQ(line.request.first.build, c.build) << c.args[0];
    EXPECT_EQ(line.request.copyTo, c.copyTo) << c.args[0];
  }
}

// Every usage error, in the words the user reads.
TEST(ParseCommandLine, NamesWhatIsWrong) {
  // 4000 letters and the "_" make 4001 characters, one over the limit. The ending is valid, so
  // length is the only fault. The table keeps a pointer into this string, which must therefore
  // outlive it and stay unmodified.
  const std::string longPrefix = std::string(4000, 'A') + "_";
  const struct {
    std::vector<const char*> args;
    CommandLine::Kind kind;
    const char* problem;
    // Set in the rows where the line as a whole is wrong, such as no header or an unknown option;
    // clear where one value is bad or missing, or two options conflict.
    bool withUsage;
  } cases[] = {
      {{}, CommandLine::Kind::UsageError, "", true},
      {{"-q"}, CommandLine::Kind::UsageError, "no header given", true},
      {{"--help"}, CommandLine::Kind::Help, "", false},
      {{"-h"}, CommandLine::Kind::Help, "", false},
      {{"--version"}, CommandLine::Kind::Version, "", false},
      {{"a.h", "-incbuild", "x"}, CommandLine::Kind::TooManyArguments, "", false},
      {{"-incbuild", "a.h"}, CommandLine::Kind::UsageError,
       "the header comes first: numra <header> -incbuild", true},
      {{"-x"}, CommandLine::Kind::UsageError,
       "unknown option \"-x\" (use -- before a header named so)", true},
      {{"--set", "1.2", "a.h"}, CommandLine::Kind::UsageError,
       "--set expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"1.2\"", false},
      // A value left out is named as missing; one given empty is judged.
      {{"--set"}, CommandLine::Kind::UsageError, "--set needs a value, as in --set 2.0.0", false},
      {{"--set="}, CommandLine::Kind::UsageError,
       "--set expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"\"", false},
      {{"-q", "--build"}, CommandLine::Kind::UsageError, "--build needs a value, as in --build 42",
       false},
      {{"--prefix"}, CommandLine::Kind::UsageError, "--prefix needs a value, as in --prefix APP_",
       false},
      {{"--first"}, CommandLine::Kind::UsageError, "--first needs a value, as in --first 2.1.0",
       false},
      {{"--show", "a.h", "-incbuild"}, CommandLine::Kind::UsageError,
       "--show takes no option after the header", false},
      {{"--show", "--set", "1.2.3", "a.h"}, CommandLine::Kind::UsageError,
       "--show and --set exclude each other", false},
      {{"--first", "2.1", "a.h", "-incbuild"}, CommandLine::Kind::UsageError,
       "--first expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"2.1\"", false},
      {{"--first", "1.0.0", "--show", "a.h"}, CommandLine::Kind::UsageError,
       "--first is for a raise or the dialogue, not --show", false},
      {{"--copy-to"}, CommandLine::Kind::UsageError,
       "--copy-to needs a value, as in --copy-to build/version.h", false},
      {{"--copy-to=", "a.h"}, CommandLine::Kind::UsageError, "--copy-to expects the path of the copy",
       false},
      {{"--copy-to", "c.h", "--show", "a.h"}, CommandLine::Kind::UsageError,
       "--copy-to is for a run that writes the header, not --show", false},
      {{"--guard"}, CommandLine::Kind::UsageError,
       "--guard needs a value, as in --guard APP_VERSION_H", false},
      {{"--guard", "1ST_H", "a.h"}, CommandLine::Kind::UsageError,
       "--guard expects a C identifier, such as APP_VERSION_H, not \"1ST_H\"", false},
      {{"--guard=", "a.h"}, CommandLine::Kind::UsageError,
       "--guard expects a name of 1 to 255 characters, not \"\"", false},
      {{"--guard", "MY_VERSION_BUILD_H", "a.h"}, CommandLine::Kind::UsageError,
       "--guard expects a name that holds none of VERSION_MAJOR, VERSION_MINOR and VERSION_BUILD, "
       "not \"MY_VERSION_BUILD_H\"", false},
      {{"--guard", "V_H", "--show", "a.h"}, CommandLine::Kind::UsageError,
       "--guard is for a run that writes the header, not --show", false},
      {{"--help", "a.h"}, CommandLine::Kind::UsageError, "--help takes no other arguments", true},
      {{"-q", "--version"}, CommandLine::Kind::UsageError, "--version takes no other arguments",
       true},
      {{"--prefix", longPrefix.c_str(), "a.h"}, CommandLine::Kind::UsageError,
       "--prefix may be at most 4000 characters long, not 4001", false},
      {{"--prefix=APP_VERSION_MINOR_", "a.h"}, CommandLine::Kind::UsageError,
       "--prefix may not hold VERSION_MAJOR, VERSION_MINOR or VERSION_BUILD, which would be read "
       "in its place, as \"APP_VERSION_MINOR_\" does",
       false},
      {{"--prefix=APP", "a.h"}, CommandLine::Kind::UsageError,
       "--prefix expects an identifier that ends in \"_\", such as APP_, not \"APP\"", false},
      {{"--build", "65536", "a.h"}, CommandLine::Kind::UsageError,
       "--build expects the build number, from 0 to 65535, not \"65536\"", false},
      {{"--set", "1.2.3", "a.h", "-incbuild"}, CommandLine::Kind::UsageError,
       "--set takes no option after the header", false},
      {{"--build", "7", "a.h", "-incbuild"}, CommandLine::Kind::UsageError,
       "--build takes no option after the header", false},
      {{"--show", "--build", "7", "a.h"}, CommandLine::Kind::UsageError,
       "--show and --build exclude each other", false},
      {{"--set", "1.2.3", "--build", "7", "a.h"}, CommandLine::Kind::UsageError,
       "--set and --build exclude each other", false},
      {{"--prefix=APP_", "--show", "a.h"}, CommandLine::Kind::UsageError,
       "--prefix is for a new header or --set, not --show", false},
      {{"--first", "1.0.0", "--set", "1.2.3", "a.h"}, CommandLine::Kind::UsageError,
       "--first is for a raise or the dialogue, not --set", false},
      {{"--reset", "a.h", "-incbuild"}, CommandLine::Kind::UsageError,
       "--reset goes with -incmajor or -incminor after the header", false},
      {{"--reset", "a.h"}, CommandLine::Kind::UsageError,
       "--reset goes with -incmajor or -incminor after the header", false},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    // The first row is empty, and reading args[0] of an empty vector would be undefined.
    const char* first = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(line.kind, c.kind) << first;
    // Compares the full wording, so a changed message has to be changed in the table too.
    EXPECT_EQ(line.problem, c.problem) << first;
    EXPECT_EQ(line.withUsage, c.withUsage) << first;
  }
}

// The number of arguments is judged before their order: "-incbuild a.h" is told that the header
// comes first, but with a third argument it is too many.
TEST(ParseCommandLine, NamesTheOptionThatMakesTooManyArguments) {
  const struct {
    std::vector<const char*> args;
    // Names an unknown option before the header, or a known one after it, with any "=value"
    // attached; empty where neither explains the count. In "v.h --set 1.2.3" the option is not
    // read as one, which leaves three arguments.
    const char* why;
  } cases[] = {
      {{"--dry-runs", "v.h", "-incbuild"}, "unknown option \"--dry-runs\""},
      {{"-q", "--quietly", "v.h", "-incbuild"}, "unknown option \"--quietly\""},
      {{"--prefix=APP_", "-x=1", "v.h", "-incbuild"}, "unknown option \"-x=1\""},
      {{"v.h", "-incbuild", "--quiet"}, "the option --quiet goes before the header"},
      {{"v.h", "--set", "1.2.3"}, "the option --set goes before the header"},
      {{"v.h", "-incbuild", "--copy-to=c.h"}, "the option --copy-to=c.h goes before the header"},
      {{"v.h", "-incbuild", "extra"}, ""},
      {{"v.h", "-incbuild", "-incminor"}, ""},
      // After "--" the first argument is the header, whatever it looks like.
      {{"--", "--dry-runs", "v.h", "-incbuild"}, ""},
      {{"-incbuild", "v.h", "x"}, ""},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.args);
    // Labels by the second argument, as several rows begin with v.h; each row must hold at least
    // two.
    EXPECT_EQ(line.kind, CommandLine::Kind::TooManyArguments) << c.args[1];
    EXPECT_EQ(line.problem, c.why) << c.args[1];
  }
}

TEST(ParseCommandLine, KnowsTheOptionsBeforeTheHeader) {
  // Options with a value count both alone, the value being the next argument, and with "=value"
  // attached.
  for (const char* option : {"--show", "-q", "--quiet", "--dry-run", "--reset", "--set",
                             "--set=1.2.3", "--prefix", "--prefix=A_", "--first=1.0.0",
                             "--copy-to", "--copy-to=c.h"}) {
    EXPECT_TRUE(isOptionBeforeHeader(option)) << option;
  }
  // The match is exact and case-sensitive: "--sets" is not --set, and a flag such as --quiet takes
  // no "=value". "--" ends the options and is not one itself.
  for (const char* other : {"--", "-incbuild", "--help", "--version", "--sets", "--dry-run=1",
                            "--quiet=yes", "-Q", "v.h", ""}) {
    EXPECT_FALSE(isOptionBeforeHeader(other)) << other;
  }
}

TEST(ParseVersion, TakesThreeNumbersUpTo65535) {
  const struct {
    const char* text;
    // Each part needs at least one digit and may have leading zeros, as in "01.2.3"; a sign, a
    // trailing blank or a fourth part is refused, and so is 65536, one past the range.
    bool valid;
  } cases[] = {{"0.0.0", true},   {"65535.65535.65535", true}, {"01.2.3", true},
               {"65536.0.0", false}, {"1.2", false},          {"1.2.3.4", false},
               {"1..3", false},  {"-1.2.3", false},           {"1.2.3 ", false},
               {"", false}};
  for (const auto& c : cases) {
    VersionNumber version;
    // Compares only the verdict; the numbers themselves are checked through --set and --first
    // above.
    EXPECT_EQ(parseVersion(c.text, version), c.valid) << c.text;
  }
}

}  // namespace
}  // namespace numra
