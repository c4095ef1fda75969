#include "header_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "version_header.h"

namespace numra {
namespace {

const char* kindName(Refusal::Kind kind) {
  switch (kind) {
    case Refusal::Kind::None: return "none";
    case Refusal::Kind::Foreign: return "foreign";
    case Refusal::Kind::OtherDefine: return "define";
    case Refusal::Kind::FunctionLike: return "function";
    case Refusal::Kind::NotANumber: return "nonumber";
    case Refusal::Kind::Trigraph: return "trigraph";
    case Refusal::Kind::SplitName: return "split";
    case Refusal::Kind::NameBeforeDefinition: return "early";
    case Refusal::Kind::Redefined: return "again";
    case Refusal::Kind::OtherPrefix: return "prefix";
    case Refusal::Kind::Directive: return "directive";
    case Refusal::Kind::NotAGuard: return "noguard";
    case Refusal::Kind::SecondPragmaOnce: return "once";
    case Refusal::Kind::TooLong: return "long";
    case Refusal::Kind::CAndCxxDiffer: return "c/c++";
    case Refusal::Kind::LoneCR: return "cr";
    case Refusal::Kind::RawString: return "raw";
    case Refusal::Kind::LongPrefix: return "longprefix";
    case Refusal::Kind::UnendedComment: return "unended";
  }
  return "?";
}

// "header", "none" (defines no name) or "line N" (the first foreign line);
// then why it may not be written back, as "kind@line:name"; then each
// definition found, as NAME=value@line.
std::string verdict(const HeaderCheck& check) {
  std::string text = !check.definesAnyName()   ? "none"
                     : check.foreignLine() != 0 ? "line " + std::to_string(check.foreignLine())
                                                : "header";
  if (!check.definesAnyName() && check.foreignLine() != 0) {
    text += " line " + std::to_string(check.foreignLine());
  }
  const Refusal& refusal = check.refusal();
  if (refusal.kind != Refusal::Kind::None) {
    text += std::string(" ") + kindName(refusal.kind) + "@" + std::to_string(refusal.line);
    if (!refusal.name.empty()) text += ":" + refusal.name;
  }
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

// The verdict on `text`, whole and in twenty random cuts.
void expectVerdict(const std::string& text, const std::string& expected, unsigned seed) {
  std::mt19937 random(seed);
  EXPECT_EQ(checkWhole(text), expected) << text;
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(checkInPieces(text, random), expected) << text;
  }
}

TEST(HeaderCheck, TellsHeadersFromOtherFiles) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {formatVersionHeader(VersionNumber{1, 4, 27}),
       "header VERSION_MAJOR=1@4 VERSION_MINOR=4@5 VERSION_BUILD=27@6"},
      // Files that only use the names.
      {"#include \"version.h\"\nvoid show(void) { printf(\"%d\", VERSION_MAJOR); }\n",
       "none line 2 directive@1:include"},
      {"#define APP_VERSION VERSION_MAJOR * 100 + VERSION_MINOR\n", "none define@1:APP_VERSION"},
      {"set(V ${PROJECT_VERSION_MAJOR})\n", "none line 1"},
      {"VERSION_MAJOR = 3\n", "none line 1"},
      {"```c\n#define VERSION_MAJOR 1\n```\n", "line 1 VERSION_MAJOR=1@2"},
      {"#define VERSION_MAJOR 1\nint x;\n", "line 2 VERSION_MAJOR=1@1"},
      // Comments, blanks and joined lines are a header's.
      {"\xEF\xBB\xBF/* v */ #  define VERSION_BUILD (7u) // b\n", "header VERSION_BUILD=7@1"},
      {"/*\n * int x;\n */\n\n  \t\n#define VERSION_MINOR\t2\r\n", "header VERSION_MINOR=2@6"},
      {"// a comment \\\nthat goes on\n#define VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@3"},
      {"#define VERSION_MAJOR \\\n  3\n#define VERSION_MINOR\\\r\n 4\n",
       "header VERSION_MAJOR=3@1 VERSION_MINOR=4@3"},
      {"#define S \"/*\"\nint x;\n#define VERSION_MAJOR 1\n", "line 2 define@1:S VERSION_MAJOR=1@3"},
      {"#define C '\"' /* \" */\n#define VERSION_MAJOR 1\n", "header define@1:C VERSION_MAJOR=1@2"},
      {"/* #define VERSION_MAJOR 1 */\n", "none"},
      {"/* unended\n#define VERSION_MAJOR 1\n", "none unended@1"},
      {"#define VERSION_MAJOR 1\n/* *\\", "header unended@2 VERSION_MAJOR=1@1"},
      // Only the first fitting definition counts; the others still define.
      {"#ifndef VERSION_MAJOR\n#define VERSION_MAJOR (FOO)\n#define VERSION_MAJOR 5\n"
       "#define VERSION_MAJOR 6\n",
       "header noguard@1:ifndef VERSION_MAJOR=5@3"},
      {"#define VERSION_MAJOR 0x1F\n#define VERSION_MINOR 010\n#define VERSION_BUILD(x) 3\n",
       "header function@3:VERSION_BUILD VERSION_MAJOR=31@1 VERSION_MINOR=8@2"},
      {"#define VERSION_MAJOR 0b101u\n#define VERSION_MINOR 09\n#define VERSION_BUILD 0x\n",
       "header nonumber@2:VERSION_MINOR VERSION_MAJOR=5@1"},
      {"#define VERSION_MAJOR 20240101ULL\n#define VERSION_MINOR 1lL\n#define VERSION_BUILD 0\n",
       "header nonumber@2:VERSION_MINOR VERSION_MAJOR=20240101@1 VERSION_BUILD=0@3"},
      {"#define VERSION_MAJOR 99999999999999999999\n", "header nonumber@1:VERSION_MAJOR"},
      {"#define VERSION_MAJOR 18446744073709551615u\n#define VERSION_MINOR 18446744073709551616\n",
       "header nonumber@2:VERSION_MINOR VERSION_MAJOR=18446744073709551615@1"},
      {"#define VERSION_MAJOR 1uLL\n#define VERSION_MINOR 2Lu\n#define VERSION_BUILD 3uu\n",
       "header nonumber@3:VERSION_BUILD VERSION_MAJOR=1@1 VERSION_MINOR=2@2"},
      {"#define VERSION_MAJOR \"\"\n#define VERSION_MINOR \"1\" \"2\"\n#define VERSION_BUILD (3\n",
       "header nonumber@1:VERSION_MAJOR"},
      // Prefixes end in '_'; other names only contain the name.
      {"#define APP_VERSION_MAJOR 2\n#define MYVERSION_MINOR 3\n",
       "header define@2:MYVERSION_MINOR APP_VERSION_MAJOR=2@1"},
      {"#define VERSION_MAJOR2 7\n#define XVERSION_BUILD 1\n", "none define@1:VERSION_MAJOR2"},
      {"#defineVERSION_MAJOR 1\n", "none directive@1:defineVERSION_MAJOR"},
      // Stray bytes are a line of their own.
      {"\xEF\xBB#define VERSION_MAJOR 1\n#define VERSION_MINOR 1\n", "line 1 VERSION_MINOR=1@2"},
      {"#define VERSION_MAJOR 1\n/", "line 2 VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n\\x\n", "line 2 VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n\\\n", "header VERSION_MAJOR=1@1"},
      {std::string("#define VERSION_MAJOR 1\n\0\n", 26), "line 2 VERSION_MAJOR=1@1"},
      {"", "none"},
  };
  for (const auto& c : cases) expectVerdict(c.text, c.expected, 15);
}

// What numra may write back: its own lines, comments, spacing, line ends,
// the form of each number, one include guard and "#pragma once"; the first
// line that holds anything else is named.
TEST(HeaderCheck, AllowsOnlyWhatARewriteKeeps) {
  const std::string fields =
      "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n";
  const std::string found = " VERSION_MAJOR=1@3 VERSION_MINOR=2@4 VERSION_BUILD=3@5";
  const std::string longest = "#define VERSION_MAJOR 1" + std::string(kLongestDirective - 23, ' ');
  std::string namings;
  for (int i = 0; i < 256; ++i) namings += "// VERSION_MAJOR 7\n";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      // Written back.
      {"#ifndef MY_H\n#define MY_H 1\n" + fields + "#endif /* MY_H */\n", "header" + found},
      {"#if !defined(MY_H)\n#define MY_H\n" + fields + "#endif\n", "header" + found},
      {"#if ! defined MY_H\n#define MY_H\n" + fields + "#endif\n", "header" + found},
      {"#pragma once\n#ifndef G\n#define G\n" + fields + "#endif\n",
       "header VERSION_MAJOR=1@4 VERSION_MINOR=2@5 VERSION_BUILD=3@6"},
      {"#ifndef G\n#pragma once\n#define G\n" + fields + "#endif\n",
       "header VERSION_MAJOR=1@4 VERSION_MINOR=2@5 VERSION_BUILD=3@6"},
      {"#ifndef G\n#define G\n" + fields + "#endif\n#pragma once\n", "header" + found},
      {"/* c */ # /**/ define /* */ VERSION_MAJOR /* c */ 1 // c\n", "header VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR\n#define VERSION_MINOR -5\n#define VERSION_BUILD \"3\"\n",
       "header nonumber@2:VERSION_MINOR VERSION_BUILD=3@3"},
      {"#define APP_VERSION_MAJOR 0x1F\r\n#define APP_VERSION_BUILD 1'000\r\n",
       "header APP_VERSION_MAJOR=31@1 APP_VERSION_BUILD=1000@2"},
      {"#define VERSION_BUILD 0x1'F'F\n", "header VERSION_BUILD=511@1"},
      {"#define VERSION_BUILD ( 0x1F ) /* c */\n", "header VERSION_BUILD=31@1"},
      {"#define VERSION_MAJOR (1 + 1)\n", "header nonumber@1:VERSION_MAJOR"},
      {longest + "\n", "header VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1 /\\\n* a comment */\n", "header VERSION_MAJOR=1@1"},
      {"// a comment \\\r\nint x;\n#define VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@3"},
      {"// a comment \\  \t\nint x;\n#define VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@3"},
      {"#define VERSION_MAJOR \"\\\\\\\n\" 1\n", "header nonumber@1:VERSION_MAJOR"},
      // A splice beside a name, not inside it; trigraphs in a comment.
      {"#define \\\nVERSION_MAJOR 1\n", "header VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1 // ?\?= ?\?( ?\?<\n", "header VERSION_MAJOR=1@1"},
      // Definitions that a rewrite would lose or change.
      {"#define UV_VERSION_MAJOR 1\n#define UV_VERSION_MINOR 48\n#define UV_VERSION_PATCH 1\n",
       "header define@3:UV_VERSION_PATCH UV_VERSION_MAJOR=1@1 UV_VERSION_MINOR=48@2"},
      {fields + "#define VERSION_STRING \"1.2.3\"\n", "header define@4:VERSION_STRING"
       " VERSION_MAJOR=1@1 VERSION_MINOR=2@2 VERSION_BUILD=3@3"},
      {"#define VERSION_AT_LEAST(a, b) (VERSION_MAJOR > (a))\n#define VERSION_MAJOR 1\n",
       "header define@1:VERSION_AT_LEAST VERSION_MAJOR=1@2"},
      {"#define VERSION_MAJOR2 7\n#define VERSION_MAJOR 1\n",
       "header define@1:VERSION_MAJOR2 VERSION_MAJOR=1@2"},
      {"#define VERSION_MAJOR$ 7\n#define VERSION_MAJOR\\u00e9 7\n#define VERSION_MAJOR 1\n",
       "header define@1:VERSION_MAJOR$ VERSION_MAJOR=1@3"},
      {"#define VERSION_MAJOR @PROJECT_VERSION_MAJOR@\n", "header nonumber@1:VERSION_MAJOR"},
      {"#define VERSION_MAJOR OTHER_MAJOR\n", "header nonumber@1:VERSION_MAJOR"},
      {"#define VERSION_BUILD(x) 3\n", "header function@1:VERSION_BUILD"},
      {"#define VERSION_MAJOR 1\n#define VERSION_MAJOR 1\n", "header again@2:VERSION_MAJOR VERSION_MAJOR=1@1"},
      {"#define API_VERSION_MAJOR 3\n#define VERSION_MAJOR 1\n",
       "header prefix@2:VERSION_MAJOR API_VERSION_MAJOR=3@1"},
      // A splice inside a name, and trigraphs, which ISO C reads as other
      // characters, of which the backslash may join lines or end a comment.
      {"#define VERSION_\\\nMAJOR 1\n", "header split@1:VERSION_MAJOR VERSION_MAJOR=1@1"},
      {"#def\\\nine VERSION_MAJOR 1\n", "header split@1:define VERSION_MAJOR=1@1"},
      {"/* a comment *?\?/\n/ int x; */\n#define VERSION_MAJOR 1\n", "header trigraph@1:?\?/ VERSION_MAJOR=1@3"},
      {"// a comment ?\?/\n#define VERSION_MAJOR 1\n", "header trigraph@1:?\?/ VERSION_MAJOR=1@2"},
      {"#define VERSION_MAJOR 1\n#define VERSION_MINOR \"?\?=\"\n", "header trigraph@2:?\?= VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1 ?\?-\n", "none trigraph@1:?\?-"},
      // Comments before the definitions that name the first field are
      // dropped, as many as are kept track of; past those, one is refused.
      {namings + "#define VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@257"},
      {namings + "/* VERSION_MAJOR 8 */\n#define VERSION_MAJOR 1\n",
       "header early@257:VERSION_MAJOR VERSION_MAJOR=1@258"},
      // Other directives.
      {"#pragma once\n#include \"build_info.h\"\n" + fields, "header directive@2:include" +
       std::string(" VERSION_MAJOR=1@3 VERSION_MINOR=2@4 VERSION_BUILD=3@5")},
      {"#if defined(_WIN32)\n#define VERSION_MAJOR 1\n#else\n#define VERSION_MAJOR 2\n#endif\n",
       "header directive@1:if VERSION_MAJOR=1@2"},
      {"#ifdef X\n#define VERSION_MAJOR 1\n#endif\n", "header directive@1:ifdef VERSION_MAJOR=1@2"},
      {"#undef VERSION_BUILD\n#define VERSION_BUILD 7\n", "header directive@1:undef VERSION_BUILD=7@2"},
      {"#cmakedefine HAVE_GIT\n#define VERSION_MAJOR 1\n", "header directive@1:cmakedefine VERSION_MAJOR=1@2"},
      {"#define VERSION_MAJOR 1\n#error no\n", "header directive@2:error VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n#line 7\n", "header directive@2:line VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n#pragma GCC poison x\n", "header directive@2:pragma VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n#\n", "header directive@2 VERSION_MAJOR=1@1"},
      {"#pragma once\n#define VERSION_MAJOR 1\n#pragma once\n", "header once@3 VERSION_MAJOR=1@2"},
      {"#define VERSION_MAJOR 1\n#endif\n", "header directive@2:endif VERSION_MAJOR=1@1"},
      // Guards that are none, named by their first line.
      {"#ifndef VERSION_MAJOR\n#define VERSION_MAJOR 5\n#endif\n", "header noguard@1:ifndef VERSION_MAJOR=5@2"},
      {"#ifndef G\n#define G\n#endif\n#define VERSION_MAJOR 1\n", "header noguard@1:ifndef VERSION_MAJOR=1@4"},
      {"#ifndef G\n#define H\n#define VERSION_MAJOR 1\n#endif\n", "header noguard@1:ifndef VERSION_MAJOR=1@3"},
      {"#ifndef G\n#define G\n#define VERSION_MAJOR 1\n", "header noguard@1:ifndef VERSION_MAJOR=1@3"},
      {"#if !defined(G\n#define G\n#define VERSION_MAJOR 1\n#endif\n", "header directive@1:if VERSION_MAJOR=1@3"},
      {"#define VERSION_MAJOR 1\n#ifndef G\n#define G\n#endif\n", "header directive@2:ifndef VERSION_MAJOR=1@1"},
      // What the compiler and the reader would read apart.
      {longest + " \n", "none long@1"},
      // Past the room kept for the CR of a CR LF: a CR there that more
      // bytes follow makes the directive too long all the same.
      {longest + "\r \n", "none long@1"},
      {"#define VERSION_BUILD 1'000 /* a\n */\n", "header c/c++@1 VERSION_BUILD=1000@1"},
      {"#define VERSION_BUILD 1'0 '0'\n", "header c/c++@1"},
      {"#define VERSION_BUILD 1'0'\n", "header c/c++@1"},
      // A literal's escaping backslash spliced past: the next line end ends
      // the literal, and no second splice follows.
      {"#define VERSION_MAJOR 1 \"\\\\\n\nfoo\n", "line 3 nonumber@1:VERSION_MAJOR"},
      {"#define VERSION_MAJOR 1 \"\\\\\n\\\n\nfoo\n", "line 4 nonumber@1:VERSION_MAJOR"},
      {"#define VERSION_MAJOR 1 '\\\\ \n\n#define VERSION_MAJOR 2\n",
       "header nonumber@1:VERSION_MAJOR VERSION_MAJOR=2@3"},
      {"#define VERSION_MAJOR 1 \"\\\\\nx\" 2\nfoo\n", "line 3 nonumber@1:VERSION_MAJOR"},
      // Blanks after a backslash in a literal stay bytes of it, escaped or not.
      {"x = \"\\ \"; /*\n#define VERSION_MAJOR 1\n*/\n", "none line 1"},
      {"#define X \"\\\\ \"" + std::string(kLongestDirective + 1 - 15, 'y') + "\n", "none long@1"},
      // NUL is a blank to the compiler, also before a splice's line end.
      {std::string("/* *\\") + '\0' + "\n/ foo */\n#define VERSION_MAJOR 1\n",
       "line 2 VERSION_MAJOR=1@3"},
      {std::string("#define") + '\0' + "VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@1"},
      // A guard whose value holds a name, which the reader would take.
      {"#ifndef G\n#define G\\\n#define VERSION_MAJOR 11\n#define VERSION_MINOR 22\n#endif\n",
       "header noguard@1:ifndef VERSION_MINOR=22@4"},
      // The longest directive, also with the CR of a CR LF; a prefix too long
      // to write back.
      {longest + "\r\n", "header VERSION_MAJOR=1@1"},
      {"#define " + std::string(4001, 'P') + "_VERSION_BUILD 1\n",
       "header longprefix@1 " + std::string(4001, 'P') + "_VERSION_BUILD=1@1"},
      // A comment that never ends, from which the reader would take numbers.
      {"#define VERSION_MAJOR 1 /*\n#define VERSION_MINOR 2\n", "header unended@1 VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n/* *\\\r\n", "header unended@2 VERSION_MAJOR=1@1"},
      // A raw string reads to its own delimiter, past what looks like a comment.
      {"#define VERSION_MAJOR R\"x(1)\" /*)x\"\nint y;\n", "header raw@1"},
      {"#define VERSION_MAJOR u8R\"(1)\"\n", "header raw@1"},
      {"#define VERSION_MAJOR XR\"1\"\n", "header nonumber@1:VERSION_MAJOR"},
      {"#define VERSION_MAJOR 1\rint x;\r\n", "header cr@1"},
      {"// a comment\rint x;\r\n#define VERSION_MAJOR 1\n", "header cr@1 VERSION_MAJOR=1@2"},
      {"/* a\r */ // b\r\n\r\r\n#define VERSION_MAJOR 1\r", "header VERSION_MAJOR=1@3"},
      // A comment's end split by a line splice, also with blanks before it.
      {"/* c *\\\n/ int main(void) { return 42; }\n#define VERSION_MAJOR 1\n",
       "line 2 VERSION_MAJOR=1@3"},
      {"/* c *\\ \t\r\n/ int x;\n#define VERSION_MAJOR 1\n", "line 2 VERSION_MAJOR=1@3"},
      {"/* c *\\\n\\\n/ int x;\n#define VERSION_MAJOR 1\n", "line 3 VERSION_MAJOR=1@4"},
      {"/* c *\\\\\n/ int x; */\n#define VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@3"},
      // The same where the backslash ends a chunk of the comment's fast scan.
      {"/*" + std::string(62, 'x') + "*\\\n/ int x;\n#define VERSION_MAJOR 1\n",
       "line 2 VERSION_MAJOR=1@3"},
      {"/*" + std::string(61, 'x') + "*\\ \n/ int x;\n#define VERSION_MAJOR 1\n",
       "line 2 VERSION_MAJOR=1@3"},
  };
  for (const auto& c : cases) expectVerdict(c.text, c.expected, 18);
}

// A file is left alone from its first code line: the rest need not be read.
// A line that only forbids the rewrite settles nothing, since the numbers
// defined after it still make the way forward.
// A value is written back only where numra knows what the compiler sees:
// one unsigned integer literal, a string of digits, or nothing.
TEST(HeaderCheck, TakesAValueOnlyWhereItKnowsWhatTheCompilerSees) {
  const struct {
    const char* value;
    const char* verdict;  // "" for refused, else the value as the compiler sees it
  } cases[] = {
      {"", "-"},            {"7", "7"},           {"(7)", "7"},         {" ( 7 ) ", "7"},
      {"0x1F", "31"},       {"0X1f", "31"},       {"010", "8"},         {"0b101", "5"},
      {"7u", "7"},          {"7UL", "7"},         {"7llu", "7"},        {"7uLL", "7"},
      {"1'000", "1000"},    {"0x1'F", "31"},      {"18446744073709551615", "18446744073709551615"},
      {"\"27\"", "s27"},    {"\"0027\"", "s27"},  {"7 /* c */", "7"},   {"7 // c", "7"},
      {"-1", ""},           {"+1", ""},           {"(1<<4)", ""},       {"(2+3)", ""},
      {"~-8", ""},          {"'1'", ""},          {"1e3", ""},          {"1.0", ""},
      {"7 ## 0", ""},       {"BASE+1", ""},       {"f(1)", ""},         {"1; int lost", ""},
      {"((7))", ""},        {"(7", ""},           {"7)", ""},           {"08", ""},
      {"0x", ""},           {"7lL", ""},          {"7uu", ""},          {"7 8", ""},
      {"18446744073709551616", ""},               {"99999999999999999999999", ""},
      {"\"\"", ""},         {"\"1.2\"", ""},      {"u8\"27\"", ""},     {"L\"27\"", ""},
      {"\"27\" x", ""},     {"@PROJECT_VERSION_MAJOR@", ""},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("#define VERSION_BUILD ") + c.value + "\n";
    HeaderCheck check;
    check.feed(text.data(), text.size());
    check.finish();
    const FieldDefinition& d = check.definition(2);
    std::string got;
    if (check.refusal().kind == Refusal::Kind::NotANumber) {
      got = "";
    } else if (check.refusal().kind != Refusal::Kind::None) {
      got = "other refusal";
    } else {
      got = !d.found ? "-" : (d.string ? "s" : "") + std::to_string(d.value);
    }
    EXPECT_EQ(got, c.verdict) << c.value;
  }
}

// What the compiler reads otherwise than numra would: trigraphs in ISO C,
// a splice inside a word the reader looks for, and the first field's name
// before the definitions, where the next reading would stop.
TEST(HeaderCheck, RefusesWhatTheCompilerCouldReadApart) {
  const std::string fields = "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      // "??/" is a backslash: it joins lines, in a comment too.
      {"/* a *?\?/\n/ int x; */\n" + fields, "header trigraph@1:?\?/ VERSION_MAJOR=1@3 VERSION_MINOR=2@4 VERSION_BUILD=3@5"},
      {"// a ?\?/\nint x;\n" + fields, "line 2 trigraph@1:?\?/ VERSION_MAJOR=1@3 VERSION_MINOR=2@4 VERSION_BUILD=3@5"},
      {fields + "#define X ?\?/\n", "header trigraph@4:?\?/ VERSION_MAJOR=1@1 VERSION_MINOR=2@2 VERSION_BUILD=3@3"},
      // One that two pieces share.
      {"/*" + std::string(4090, ' ') + "?\?/\n/ */\n" + fields, "header trigraph@1:?\?/ VERSION_MAJOR=1@3 VERSION_MINOR=2@4 VERSION_BUILD=3@5"},
      // Other trigraphs matter outside comments only.
      {"/* what?\?! (really?\?) */\n" + fields, "header VERSION_MAJOR=1@2 VERSION_MINOR=2@3 VERSION_BUILD=3@4"},
      {"#ifndef G\n#define G ?\?=\n" + fields + "#endif\n", "header trigraph@2:?\?= VERSION_MAJOR=1@3 VERSION_MINOR=2@4 VERSION_BUILD=3@5"},
      {"#define VERSION_MAJOR 1 /* ?\?( */\n", "header VERSION_MAJOR=1@1"},
      // A splice inside the name or inside "define".
      {"#define VERSION_\\\nMAJOR 1\n", "header split@1:VERSION_MAJOR VERSION_MAJOR=1@1"},
      {"#def\\\nine VERSION_MAJOR 1\n", "header split@1:define VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR \\\n 1\n", "header VERSION_MAJOR=1@1"},
      {"#\\\ndefine VERSION_MAJOR 1\n", "header VERSION_MAJOR=1@1"},
      // The name outside a comment before the definitions; in one, it goes.
      {"#ifndef FOO_VERSION_MAJOR_H\n#define FOO_VERSION_MAJOR_H\n" + fields + "#endif\n",
       "header early@1:VERSION_MAJOR VERSION_MAJOR=1@3 VERSION_MINOR=2@4 VERSION_BUILD=3@5"},
      {"// VERSION_MAJOR 9\n" + fields, "header VERSION_MAJOR=1@2 VERSION_MINOR=2@3 VERSION_BUILD=3@4"},
      {fields + "#pragma once // VERSION_MAJOR\n", "header VERSION_MAJOR=1@1 VERSION_MINOR=2@2 VERSION_BUILD=3@3"},
  };
  unsigned seed = 40;
  for (const auto& c : cases) expectVerdict(c.text, c.expected, seed++);
}

// Where numra's lines go, and what around them the rewrite keeps, found
// alike however the text is cut.
TEST(HeaderCheck, FindsTheFrameAroundTheDefinitions) {
  const std::string fields = "#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n";
  const std::string open = "// SPDX-License-Identifier: MIT\n#ifndef V_H\n#define V_H\n";
  const struct {
    std::string text;
    std::string frame;  // before-after, kept text on either side, guard, pragma, dropped spans
  } cases[] = {
      {open + fields + "#endif\n", "56-128 +before +after guarded"},
      {open + "#define VERSION_MAJOR 1 // M\n\n/* x */\n#define VERSION_MINOR 2\n#pragma once\n"
           "#define VERSION_BUILD 3\n#endif\n/* after */\n",
       "56-155 +before +after guarded once among@4"},
      {fields, "0-72 unguarded"},
      {"#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3 // c\n// after\n",
       "0-77 +after unguarded among@3"},
      {"// VERSVERSION_MAJOR 4\n#pragma once\n" + fields, "36-108 +before guarded dropped 0-22 naming@1"},
      {"// c\n  " + fields, "5-79 +before unguarded"},
      {"// c\n\n  " + fields, "6-80 +before unguarded"},
      {"// a\\\nb VERSION_MAJOR 4\n#pragma once\n" + fields, "37-109 +before guarded dropped 6-23 naming@2"},
      {"\n\n" + fields + "\n", "2-74 unguarded"},
      {"\xEF\xBB\xBF" + fields, "3-75 +before unguarded"},
      {"/* VERSION_MAJOR 4 */\n#pragma once\n" + fields, "35-107 +before guarded dropped 0-21 naming@1"},
      {"#ifndef G\n#define G\n\n#endif\n", "20-20 +before +after guarded unfilled"},
      {"#pragma once", "12-12 +before guarded unfilled"},
      {"// v\n", "5-5 +before unguarded unfilled"},
      {"", "0-0 unguarded unfilled"},
  };
  std::mt19937 random(7);
  for (const auto& c : cases) {
    for (int round = 0; round < 10; ++round) {
      HeaderCheck check;
      for (size_t at = 0; at < c.text.size();) {
        const size_t piece = round == 0 ? c.text.size() : std::min<size_t>(c.text.size() - at, 1 + random() % 7);
        check.feed(c.text.data() + at, piece);
        at += piece;
      }
      check.finish();
      ASSERT_EQ(check.refusal().kind, Refusal::Kind::None) << c.text;
      const HeaderFrame& f = check.frame();
      std::string got = std::to_string(f.before) + "-" + std::to_string(f.after);
      if (f.textBefore) got += " +before";
      if (f.textAfter) got += " +after";
      got += f.unguarded ? " unguarded" : " guarded";
      if (f.pragmaOnceAmong) got += " once";
      if (f.droppedCommentLine != 0) got += " among@" + std::to_string(f.droppedCommentLine);
      if (f.unfilled) got += " unfilled";
      if (!f.dropped.empty()) got += " dropped";
      for (const ByteSpan& span : f.dropped) {
        got += " " + std::to_string(span.begin) + "-" + std::to_string(span.end);
      }
      if (f.namingCommentLine != 0) got += " naming@" + std::to_string(f.namingCommentLine);
      ASSERT_EQ(got, c.frame) << c.text << " (round " << round << ")";
    }
  }
}

TEST(HeaderCheck, IsSettledByTheFirstLineThatDecides) {
  const struct {
    std::string text;
    bool forWriting, forReading;
  } cases[] = {
      {formatVersionHeader(VersionNumber{1, 2, 3}), false, false},
      {"#define VERSION_MAJOR 1\nint x;\n", true, true},
      {"#include <x.h>\n", false, false},
      {"#define VERSION_MAJOR 1\n#define VERSION_MAJOR 1\n", false, false},
  };
  for (const auto& c : cases) {
    HeaderCheck check;
    check.feed(c.text.data(), c.text.size());
    EXPECT_EQ(check.settled(true), c.forWriting) << c.text;
    EXPECT_EQ(check.settled(false), c.forReading) << c.text;
  }
}

// A line splice is read where it stands: a CR alone after a backslash
// joins lines too, a ' before one begins a literal, and a splice leaves the
// offsets and lines of the text as they are.
TEST(HeaderCheck, ReadsASpliceWhereItStands) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"#define VERSION_MAJOR 1'\\\n2 // c\n", "header nonumber@1:VERSION_MAJOR"},
      // A backslash, a CR and blanks before the line end go on with the comment.
      {"#define VERSION_MAJOR 12\n// a \\\r \nint x;\n", "header cr@2 VERSION_MAJOR=12@1"},
      // A CR before a splice is one that no LF follows.
      {"#define VERSION_MAJOR 1\n// a\r\\\n\n", "header cr@2 VERSION_MAJOR=1@1"},
      // A '/' that the text ends in is code, but not after a splice's CR.
      {"#define VERSION_MAJOR 1\n/\\\r", "header VERSION_MAJOR=1@1"},
      {"#define VERSION_MAJOR 1\n/\\\r\n", "line 3 VERSION_MAJOR=1@1"},
  };
  unsigned seed = 60;
  for (const auto& c : cases) expectVerdict(c.text, c.expected, seed++);
  // The frame's offsets are the text's own.
  const std::string text = "// c\n\\\n#define VERSION_MAJOR 1\n\\\n\n/* after */\n";
  std::mt19937 random(8);
  for (int round = 0; round < 20; ++round) {
    HeaderCheck check;
    for (size_t at = 0; at < text.size();) {
      const size_t piece = round == 0 ? text.size() : std::min<size_t>(text.size() - at, 1 + random() % 5);
      check.feed(text.data() + at, piece);
      at += piece;
    }
    check.finish();
    EXPECT_EQ(check.frame().before, 5u) << round;
    EXPECT_EQ(check.frame().after, 31u) << round;
  }
}

// A check that stops at what decides says, of what a run that writes asks,
// what one that reads on says: the first reason, also one that a later line
// names on an earlier one, and the prefix.
TEST(HeaderCheck, StopsOnlyWhereNothingLaterChangesWhatARunThatWritesSays) {
  const struct {
    std::string text;
    std::string expected;  // foreign line, the reason named (kind@line), prefix
  } cases[] = {
      {"#ifndef G\n#define G\n#define VERSION_MAJOR 1\n#endif\nint x;\n#define Y\n", "5 8@1 "},
      {"#ifndef G\n#define G\n#define VERSION_MAJOR 1\nint x;\n", "4 8@1 "},
      {"#ifndef G\n#define G\n#define VERSION_MAJOR 1\nint x;\n#endif\n", "4 1@4 "},
      {"int x;\n#define APP_VERSION_MAJOR 1\n", "1 1@1 APP_"},
      {"#define VERSION_MAJOR 1\nint x;\n#define APP_VERSION_MINOR 1\n", "2 1@2 "},
  };
  for (const auto& c : cases) {
    for (const bool stop : {false, true}) {
      HeaderCheck check;
      if (stop) check.stopWhenDecided();
      check.feed(c.text.data(), c.text.size());
      check.finish();
      // The foreign line where it comes first, as the run names it.
      Refusal refusal = check.refusal();
      if (check.foreignLine() != 0 &&
          (refusal.kind == Refusal::Kind::None || check.foreignLine() <= refusal.line)) {
        refusal = check.foreign();
      }
      EXPECT_EQ(std::to_string(check.foreignLine()) + " " +
                    std::to_string(static_cast<int>(refusal.kind)) + "@" +
                    std::to_string(refusal.line) + " " + check.prefix(),
                c.expected)
          << c.text << (stop ? " (stopping)" : "");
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

// The same text in two pieces, cut at `at`.
std::string checkSplitAt(const std::string& text, size_t at) {
  HeaderCheck check;
  check.feed(text.data(), at);
  check.feed(text.data() + at, text.size() - at);
  check.finish();
  return verdict(check);
}

// A line among a block of comment lines long enough to be passed in large
// steps, at every place in such a step and cut at every byte.
TEST(HeaderCheck, ReadsEachLineInABlockOfComments) {
  const std::string padding = "// a comment line that pads the block out\n";
  std::string before, after;
  for (int i = 0; i < 12; ++i) before += padding;
  after = before + "#define VERSION_MAJOR 1\n";
  const struct {
    std::string line;
    std::string expected;  // with the first line one of comment
  } cases[] = {
      {"int x;\n", "line 14 VERSION_MAJOR=1@27"},
      {"/x\n", "line 14 VERSION_MAJOR=1@27"},
      {"#define VERSION_MINOR 2\n", "header VERSION_MAJOR=1@27 VERSION_MINOR=2@14"},
      {"// joined \\\nint x;\n", "header VERSION_MAJOR=1@28"},
      {"// joined \\ \t\r\nint x;\n", "header VERSION_MAJOR=1@28"},
      {std::string("// joined \\") + '\0' + "\nint x;\n", "header VERSION_MAJOR=1@28"},
      {"/\\\n/ slashes joined\n", "header VERSION_MAJOR=1@28"},
      {"// a\rint x;\n", "header cr@14 VERSION_MAJOR=1@27"},
      {"// a\r\r\n", "header cr@14 VERSION_MAJOR=1@27"},
      {"// a\rb\n", "header cr@14 VERSION_MAJOR=1@27"},
      {"// joined \\\n// and on\n", "header VERSION_MAJOR=1@28"},
      {"// joined \\\r\n// and on\r\n", "header VERSION_MAJOR=1@28"},
      {"// a line end\r\n", "header VERSION_MAJOR=1@27"},
      {"\t// indented\n", "header VERSION_MAJOR=1@27"},
      {"//\n", "header VERSION_MAJOR=1@27"},
      {"\n", "header VERSION_MAJOR=1@27"},
      {"/* a\n */\n", "header VERSION_MAJOR=1@28"},
      {"// a ?\?/\n", "header trigraph@14:?\?/ VERSION_MAJOR=1@27"},
      {"/* a *?\?/\n/ */\n", "header trigraph@14:?\?/ VERSION_MAJOR=1@28"},
  };
  for (const auto& c : cases) {
    for (size_t shift = 0; shift < 300; ++shift) {
      const std::string text = "// " + std::string(shift, 'x') + "\n" + before + c.line + after;
      ASSERT_EQ(checkWhole(text), c.expected) << text;
    }
    const std::string text = "//\n" + before + c.line + after;
    for (size_t at = 0; at <= text.size(); ++at) {
      ASSERT_EQ(checkSplitAt(text, at), c.expected) << at << ": " << text;
    }
  }
}

// What a rewrite keeps of a text: the bytes before and after numra's lines,
// the comments it drops, the lines it names, and the first line's end.
std::string frameOf(const HeaderCheck& check) {
  const HeaderFrame& frame = check.frame();
  std::string text = std::to_string(frame.before) + "-" + std::to_string(frame.after);
  for (const ByteSpan& span : frame.dropped) {
    text += " drop " + std::to_string(span.begin) + "-" + std::to_string(span.end) +
            (span.space ? " as a blank" : "");
  }
  text += " naming@" + std::to_string(frame.namingCommentLine) + " among@" +
          std::to_string(frame.droppedCommentLine);
  const std::string end = frame.lineEnd;
  return text + (end == "\r\n" ? " crlf" : end == "\n" ? " lf" : " none");
}

// The frame is the same whole and cut at any byte: a name, or a CR LF,
// split between two pieces is found as in one.
TEST(HeaderCheck, FindsOneFrameHoweverTheTextIsCut) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"// VERSION_MAJOR is 9\r\n#ifndef V_H\r\n#define V_H\r\n#define VERSION_MAJOR 1\r\n#endif\r\n",
       "49-74 drop 0-22 naming@1 among@0 crlf"},
      {"/* note */\n#ifndef V_H /* VERSION_MAJOR 2 */\n#define V_H\n#define VERSION_MAJOR 1 // one\n"
       "#define VERSION_MINOR 2\n#endif\n",
       "57-112 drop 23-44 as a blank naming@2 among@4 lf"},
      {"/* a */ /* b */\n#pragma once\n", "29-29 naming@0 among@0 lf"},
  };
  for (const auto& c : cases) {
    HeaderCheck whole;
    whole.feed(c.text.data(), c.text.size());
    whole.finish();
    EXPECT_EQ(frameOf(whole), c.expected) << c.text;
    for (size_t at = 0; at <= c.text.size(); ++at) {
      HeaderCheck cut;
      cut.feed(c.text.data(), at);
      cut.feed(c.text.data() + at, c.text.size() - at);
      cut.finish();
      ASSERT_EQ(frameOf(cut), c.expected) << at << ": " << c.text;
    }
  }
}

// Random texts of the pieces a header is made of: whole or in pieces, the
// verdict is the same.
TEST(HeaderCheck, GivesOneVerdictHoweverTheTextIsCut) {
  const std::string longRun(70, 'x'), longStars(65, '*');
  const char* const pieces[] = {"#define ", "VERSION_MAJOR", "APP_VERSION_BUILD", " ", "\t",
                                "\n", "\r\n", "\\", "/", "*", "/*", "*/", "//", "\"", "'",
                                "1", "0", "(", ")", "u", "x", "#", "\\ ", "\r", "'0",
                                "#ifndef G", "#endif", "#pragma once", "*\\\n/",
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
