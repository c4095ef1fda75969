#include "header_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "version_header.h"

namespace numra {
namespace {

// "header", "none" (defines no name) or "line N" (the first foreign line),
// then each definition found as NAME=value@line.
std::string verdict(const HeaderCheck& check) {
  std::string text = !check.definesAnyName()   ? "none"
                     : check.foreignLine() != 0 ? "line " + std::to_string(check.foreignLine())
                                                : "header";
  for (int field = 0; field < 3; ++field) {
    const FieldDefinition& d = check.definition(field);
    if (d.found) text += " " + d.name + "=" + std::to_string(d.value) + "@" + std::to_string(d.line);
  }
  return text;
}

std::string checkWhole(const std::string& text) {
  HeaderCheck check;
  check.feed(text.data(), text.size());
  check.finish();
  return verdict(check);
}

// The same text in pieces of random sizes, down to single bytes.
std::string checkInPieces(const std::string& text, std::mt19937& random) {
  HeaderCheck check;
  for (size_t at = 0; at < text.size();) {
    const size_t piece = std::min<size_t>(text.size() - at, 1 + random() % 11);
    check.feed(text.data() + at, piece);
    at += piece;
  }
  check.finish();
  return verdict(check);
}

TEST(HeaderCheck, TellsHeadersFromOtherFiles) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {formatVersionHeader(VersionNumber{1, 4, 27}),
       "header VERSION_MAJOR=1@4 VERSION_MINOR=4@5 VERSION_BUILD=27@6"},
      // Files that only use the names.
      {"#include \"version.h\"\nvoid show(void) { printf(\"%d\", VERSION_MAJOR); }\n", "none"},
      {"#define APP_VERSION VERSION_MAJOR * 100 + VERSION_MINOR\n", "none"},
      {"set(V ${PROJECT_VERSION_MAJOR})\n", "none"},
      {"VERSION_MAJOR = 3\n", "none"},
      {"```c\n#define VERSION_MAJOR 1\n```\n", "line 1 VERSION_MAJOR=1@2"},
      {"#define VERSION_MAJOR 1\nint x;\n", "line 2 VERSION_MAJOR=1@1"},
      // Comments, blanks and joined lines are a header's.
      {"\xEF\xBB\xBF/* v */ #  define VERSION_BUILD (7u) // b\n", "header VERSION_BUILD=7@1"},
      {"/*\n * int x;\n */\n\n  \t\n#define VERSION_MINOR\t2\r\n", "header VERSION_MINOR=2@6"},
      {"// a comment \\\nthat goes on\n#define VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@3"},
      {"#define VERSION_MAJOR \\\n  3\n#define VERSION_MINOR\\\r\n 4\n",
       "header VERSION_MAJOR=3@1 VERSION_MINOR=4@3"},
      {"#define S \"/*\"\nint x;\n#define VERSION_MAJOR 1\n", "line 2 VERSION_MAJOR=1@3"},
      {"#define C '\"' /* \" */\n#define VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@2"},
      {"/* #define VERSION_MAJOR 1 */\n", "none"},
      {"/* unended\n#define VERSION_MAJOR 1\n", "none"},
      // Only the first fitting definition counts; the others still define.
      {"#ifndef VERSION_MAJOR\n#define VERSION_MAJOR (FOO)\n#define VERSION_MAJOR 5\n"
       "#define VERSION_MAJOR 6\n",
       "header VERSION_MAJOR=5@3"},
      {"#define VERSION_MAJOR 0x1F\n#define VERSION_MINOR 010\n#define VERSION_BUILD(x) 3\n",
       "header VERSION_MAJOR=31@1 VERSION_MINOR=8@2"},
      {"#define VERSION_MAJOR 0b101u\n#define VERSION_MINOR 09\n#define VERSION_BUILD 0x\n",
       "header VERSION_MAJOR=5@1"},
      {"#define VERSION_MAJOR 20240101ULL\n#define VERSION_MINOR 1lL\n#define VERSION_BUILD 0\n",
       "header VERSION_MAJOR=20240101@1 VERSION_BUILD=0@3"},
      {"#define VERSION_MAJOR 99999999999999999999\n", "header"},
      // Prefixes end in '_'; other names only contain the name.
      {"#define APP_VERSION_MAJOR 2\n#define MYVERSION_MINOR 3\n", "header APP_VERSION_MAJOR=2@1"},
      {"#define VERSION_MAJOR2 7\n#define XVERSION_BUILD 1\n", "none"},
      {"#defineVERSION_MAJOR 1\n", "none"},
      // Stray bytes are a line of their own.
      {"\xEF\xBB#define VERSION_MAJOR 1\n#define VERSION_MINOR 1\n", "line 1 VERSION_MINOR=1@2"},
      {"#define VERSION_MAJOR 1\n/", "line 2 VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n\\x\n", "line 2 VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n\\\n", "header VERSION_MAJOR=1@1"},
      {std::string("#define VERSION_MAJOR 1\n\0\n", 26), "line 2 VERSION_MAJOR=1@1"},
      {"", "none"},
  };
  std::mt19937 random(15);
  for (const auto& c : cases) {
    EXPECT_EQ(checkWhole(c.text), c.expected) << c.text;
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(checkInPieces(c.text, random), c.expected) << c.text;
    }
  }
}

TEST(HeaderCheck, CountsLinesThroughLongRuns) {
  const std::string definition = "#define VERSION_BUILD 3\n";
  const struct {
    std::string text;
    uint64_t line;
  } cases[] = {
      {std::string(100003, '\n') + definition, 100004},
      {"/*" + std::string(100003, '*') + "*/\n" + definition, 2},
      {"/*" + std::string(1000, '\n') + "**/" + definition, 1001},
      {"// " + std::string(100000, 'x') + "\n" + definition, 2},
      {"/* */ /* \n*/\n" + definition, 3},
      // Newlines in a comment that is long enough to be scanned by chunks.
      {"/*" + std::string(200, 'x') + "\n" + std::string(63, '*') + "\n*/\n" + definition, 4},
      {"/*" + std::string(300, 'V') + "*/\n" + definition, 2},
  };
  std::mt19937 random(16);
  for (const auto& c : cases) {
    const std::string expected = "header VERSION_BUILD=3@" + std::to_string(c.line);
    EXPECT_EQ(checkWhole(c.text), expected);
    EXPECT_EQ(checkInPieces(c.text, random), expected);
  }
}

// Random texts of the pieces a header is made of: whole or in pieces, the
// verdict is the same.
TEST(HeaderCheck, GivesOneVerdictHoweverTheTextIsCut) {
  const std::string longRun(70, 'x'), longStars(65, '*');
  const char* const pieces[] = {"#define ", "VERSION_MAJOR", "APP_VERSION_BUILD", " ", "\t",
                                "\n", "\r\n", "\\", "/", "*", "/*", "*/", "//", "\"", "'",
                                "1", "0", "(", ")", "u", "x", "#",
                                // Runs longer than the scan's chunks.
                                longRun.c_str(), longStars.c_str()};
  std::mt19937 random(17);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) text += pieces[random() % (sizeof pieces / sizeof *pieces)];
    ASSERT_EQ(checkInPieces(text, random), checkWhole(text)) << text;
  }
}

}  // namespace
}  // namespace numra
