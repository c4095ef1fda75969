/*
 * Checks the version header's writer, the verdict on files at a copy's path, and the block reader
 * that pulls three numbers out of arbitrary text. Most reader tests go through scan(), which runs
 * readVersion() over a string and folds the found fields and numbers into one comparable line. A
 * second, line-at-a-time reader, lineScan(), serves as the reference: both must give the same line
 * for thousands of generated texts at several block sizes. The last test counts the bytes taken
 * from the source instead, to see where reading stops.
 */
#include "version_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

namespace numra {
namespace {

// What the driver's three searches report for `text`: the fields found
// ("M", "m", "B", or "-" for a search that found nothing or did not run)
// and the numbers, starting from 0.0.0.
std::string scan(const std::string& text, size_t blockSize = 64 * 1024,
                 size_t firstBlockSize = 4096) {
  StringSource in(text);
  HeaderReader reader(in, blockSize, firstBlockSize);
  VersionNumber v;
  const FieldsFound found = readVersion(reader, v);
  return std::string(found.major ? "M" : "-") + (found.minor ? "m" : "-") +
         (found.build ? "B" : "-") + " " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.build);
}

TEST(WriteVersionHeader, WritesTheEightLineLayout) {
  StringOutput out;
  writeVersionHeader(out, VersionNumber{1, 4, 28});
  // str() flushes before it returns the text. With no prefix and the default layout, the guard is
  // "_" + "" + "VERSION_", and a tab stands before each number.
  EXPECT_EQ(out.str(),
            "#ifndef _VERSION_\n"
            "#define _VERSION_\n"
            "\n"
            "#define VERSION_MAJOR\t1\n"
            "#define VERSION_MINOR\t4\n"
            "#define VERSION_BUILD\t28\n"
            "\n"
            "#endif /* _VERSION_ */\n");
}

TEST(WriteVersionHeader, ReadsBackWhatItWrote) {
  // 0.0.0 is also what scan() starts from, so for that version only the letters "MmB" show that
  // the fields were really found.
  for (const VersionNumber v : {VersionNumber{0, 0, 0}, VersionNumber{65535, 65535, 65535},
                                VersionNumber{10, 0, 9}}) {
    const std::string text = formatVersionHeader(v);
    EXPECT_EQ(scan(text), "MmB " + std::to_string(v.major) + "." + std::to_string(v.minor) +
                              "." + std::to_string(v.build));
  }
  VersionNumber wrapped{65535, 65535, 65535};
  // The counter is 16 bits wide, so 65535 + 1 is stored as 0 and must be written as 0, not 65536.
  ++wrapped.build;
  EXPECT_NE(formatVersionHeader(wrapped).find("#define VERSION_BUILD\t0\n"), std::string::npos);
}

// What --copy-to may replace, the same on every platform.
TEST(JudgeCopy, TellsTheCopyAnEarlierCopyAndAForeignFile) {
  const std::string text = formatVersionHeader(VersionNumber{1, 4, 28}, "APP_");
  const std::string written = copyOf(text);
  const std::string earlier = copyOf(formatVersionHeader(VersionNumber{1, 4, 27}, "APP_"));
  std::string earlierCrlf;
  // The mark's own line end is converted too, so judgeCopy() has to step over a CR before the LF
  // it demands after the mark.
  for (const char c : earlier) earlierCrlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string mark = std::string(kCopyMark) + "\n";
  const std::string framed = "// SPDX-License-Identifier: MIT\n#pragma once\n"
                             "#define APP_VERSION_MAJOR 1\n#define APP_VERSION_MINOR 4\n"
                             "#define APP_VERSION_BUILD 27\n/* a note */\n";
  const struct {
    const char* what;
    std::string contents;
    CopyVerdict verdict;
  } cases[] = {
      {"the copy itself", written, CopyVerdict::Same},
      {"an earlier copy", earlier, CopyVerdict::Replaceable},
      {"an earlier copy with CR LF line ends", earlierCrlf, CopyVerdict::Replaceable},
      {"an empty file", "", CopyVerdict::Replaceable},
      {"an earlier copy of a header with a frame of its own", mark + framed,
       CopyVerdict::Replaceable},
      {"a frame larger than any header numra wrote", mark + "/*" + std::string(100000, ' ') + "*/\n" + framed,
       CopyVerdict::Replaceable},
      {"a copy followed by code", earlier + "int x;\n", CopyVerdict::Foreign},
      {"a copy cut short in a comment", earlier.substr(0, earlier.size() - 4), CopyVerdict::Foreign},
      {"a copy with another definition", earlier + "#define APP_VERSION_STRING \"1\"\n",
       CopyVerdict::Foreign},
      {"the header without the mark", text, CopyVerdict::Foreign},
      {"the mark alone on a longer line", std::string(kCopyMark) + " x\n" + text, CopyVerdict::Foreign},
      {"the mark run into the header's first line", std::string(kCopyMark) + text,
       CopyVerdict::Foreign},
      {"a copy with other names", copyOf(formatVersionHeader(VersionNumber{1, 4, 27})),
       CopyVerdict::Foreign},
      // The names are compared as names, not for their letters.
      {"a copy with names whose prefix holds other digits",
       copyOf(formatVersionHeader(VersionNumber{1, 4, 27}, "APP9_")), CopyVerdict::Foreign},
      {"a copy of a file that defines no number", mark + "#pragma once\n", CopyVerdict::Foreign},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judgeCopy(c.contents, written, text), c.verdict) << c.what;
  }
  // The mark's line ends as the header's first line does.
  std::string crlf;
  for (const char c : formatVersionHeader(VersionNumber{1, 4, 27}, "APP_")) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  EXPECT_EQ(copyOf(crlf), earlierCrlf);
}

// A search stops after the line where it found its name, and the next one starts below. With
// BUILD, MINOR, MAJOR in that order, Major is found on the last line and nothing is left for the
// others: "M-- 1.0.0". Without Major, Minor is not searched for, yet Major's search has used up
// the input, so Build is missed as well. Digits before a name do not count: in "9 VERSION_MINOR"
// the field is found but keeps its 0.
TEST(ReadVersionField, FollowsTheLineRules) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", "--- 0.0.0"},
      {"#define VERSION_MAJOR\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n", "MmB 0.2.3"},
      {"VERSION_MAJOR 3", "M-- 3.0.0"},
      {"#define VERSION_MAJOR2 7\n", "M-- 2.0.0"},
      {"#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 007\n",
       "MmB 1.2.7"},
      {"#define VERSION_MAJOR 1\r\n#define VERSION_MINOR 2\r\n#define VERSION_BUILD 3\r\n",
       "MmB 1.2.3"},
      {"#define VERSION_BUILD 3\n#define VERSION_MINOR 2\n#define VERSION_MAJOR 1\n", "M-- 1.0.0"},
      {"#ifndef VERSION_MAJOR\n#define VERSION_MAJOR 5\n#define VERSION_MINOR 6\n"
       "#define VERSION_BUILD 7\n",
       "MmB 0.6.7"},
      {"#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n", "--- 0.0.0"},
      {"#define VERSION_MAJOR 1\n#define VERSION_BUILD 3\n", "M-- 1.0.0"},
      {"// VERSION_MAJOR is -4 or 0x1F\n", "M-- 4.0.0"},
      {"#define VERSION_MAJOR 0x1F\n", "M-- 0.0.0"},
      {"#define VERSION_MAJOR 65536\n#define VERSION_MINOR 65537\n#define VERSION_BUILD 131071\n",
       "MmB 0.1.65535"},
      {"XVERSION_MAJORX 1 2\nVERSION_MINOR_VERSION_BUILD 4\nVERSION_BUILD 5", "MmB 1.4.5"},
      {"#define version_major 1\n", "--- 0.0.0"},
      {"VERSION_MAJO\nR 1\n", "--- 0.0.0"},
      {"VERSION_MAJOR\n9 VERSION_MINOR\n8\n", "Mm- 0.0.0"},
      // A name after two near misses, and one that ends the file after one.
      {"VERSION_VERSION_VERSION_MAJOR 4", "M-- 4.0.0"},
      {"VERSION_MAJOR 1\nVERSION_MINOR 2\nV VERSION_BUILD", "MmB 1.2.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan(c.text), c.expected) << c.text;
    // The first block is capped by the block size, so the buffer here has 16 bytes from the start,
    // and a 13-character name often straddles two reads.
    EXPECT_EQ(scan(c.text, 16), c.expected) << "block 16: " << c.text;
  }
}

TEST(ReadVersionField, KeepsNulBytesAndLongLines) {
  const char text[] = "VERSION_MAJOR \0 5\nVERSION_MINOR 6\nVERSION_BUILD 7\n";
  // The length is passed because a string built from the bare pointer would end at the inner NUL;
  // the 1 taken off is the literal's own terminator.
  const std::string nul(text, sizeof text - 1);
  EXPECT_EQ(scan(nul), "MmB 5.6.7");
  const std::string longLine = "VERSION_MAJOR " + std::string(100000, ' ') + "12" +
                               std::string(100000, 'x') + "\nVERSION_MINOR 3\nVERSION_BUILD " +
                               std::string(5000, '9') + "\n";
  // 10^5000 - 1 is -1 modulo 65536.
  EXPECT_EQ(scan(longLine, 16, 16), "MmB 12.3.65535");
  EXPECT_EQ(scan(longLine), "MmB 12.3.65535");
}

// The meaning the block reader must keep: one line at a time.
bool lineReadField(std::istream& in, uint16_t& value, VersionField field) {
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(macroName(field));
    if (at == std::string::npos) continue;
    // Searching from the name's start equals searching from its end, since no macro name holds a
    // digit.
    const size_t digit = line.find_first_of("0123456789", at);
    if (digit != std::string::npos) {
      uint32_t number = 0;
      for (size_t i = digit; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        // Masking after each digit gives the same low 16 bits as masking once at the end, and
        // keeps the product within 32 bits: 6553 * 10 + 7 = 65537 becomes 1.
        number = (number * 10 + static_cast<uint32_t>(line[i] - '0')) & 0xFFFF;
      }
      value = static_cast<uint16_t>(number);
    }
    return true;
  }
  return false;
}

std::string lineScan(const std::string& text) {
  std::istringstream in(text);
  VersionNumber v;
  std::string found;
  const bool major = lineReadField(in, v.major, VersionField::Major);
  found += major ? "M" : "-";
  // The && skips the Minor search when Major is missing, as readVersion() does; the Build search
  // runs in either case.
  found += major && lineReadField(in, v.minor, VersionField::Minor) ? "m" : "-";
  found += lineReadField(in, v.build, VersionField::Build) ? "B" : "-";
  return found + " " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.build);
}

TEST(HeaderReader, MatchesALineReaderOnGeneratedInputs) {
  // Whole names come only from the first three pieces. Joined fragments give near misses, such as
  // "VERSION_" + "_MAJOR" with its doubled underscore.
  const std::string pieces[] = {"VERSION_MAJOR", "VERSION_MINOR", "VERSION_BUILD", "VERSION_",
                          "VERS",          "_MAJOR",        "\n",            "\r\n",
                          " ",             "\t",            "0",             "7",
                          "65536",         "123456789",     "x",             "#define ",
                          "V",             std::string(1, '\0'),
                          // Runs longer than the scan's chunks.
                          std::string(70, 'V'), std::string(90, '_'), std::string(66, 'N')};
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      const size_t which = random() % (sizeof(pieces) / sizeof(pieces[0]));
      text += pieces[which];
    }
    const std::string expected = lineScan(text);
    // 16 is the smallest buffer the reader accepts. A full one that keeps 12 bytes for a split
    // name has room for just 4 new ones, against 5, 17 and 52 for the other sizes, which moves the
    // block edges across the names.
    for (const size_t block : {16u, 17u, 29u, 64u}) {
      ASSERT_EQ(scan(text, block, block), expected) << "block " << block << ": " << text;
    }
    // The buffer grows 16, 32, 64, 100: the last doubling is cut to the limit. This covers the
    // path that moves the kept bytes into a larger buffer.
    ASSERT_EQ(scan(text, 100, 16), expected) << "blocks growing from 16: " << text;
  }
}

// The line that settles a file ends the reading: a file that is no header
// is read no further in any run. One that may not be written back is read
// on, since the numbers it defines after that line make its way forward.
TEST(HeaderReader, ReadsNoFurtherThanTheLineThatSettlesTheFile) {
  class CountingSource : public ByteSource {
   public:
    explicit CountingSource(std::string text) : text_(std::move(text)) {}
    std::ptrdiff_t read(char* data, size_t size) override {
      // at_ never passes the text's size, so the subtraction cannot wrap; once the text is used up
      // the result is 0, which the reader takes as the end.
      const size_t n = std::min(size, text_.size() - at_);
      std::memcpy(data, text_.data() + at_, n);
      at_ += n;
      return static_cast<std::ptrdiff_t>(n);
    }
    size_t consumed() const { return at_; }

   private:
    std::string text_;
    size_t at_ = 0;
  };
  // Over a mebibyte of text, far more than the largest default block of 64 KiB, so stopping early
  // and reading on differ clearly in the byte count.
  const std::string rest = std::string(1 << 20, '\n') + "#define VERSION_MAJOR 1\n";
  const struct {
    std::string text;
    bool forWriting;
    bool readToTheEnd;
  } cases[] = {
      {"int x;\n" + rest, true, false},
      {"int x;\n" + rest, false, false},
      {"#include <x.h>\n" + rest, true, true},
      {"#include <x.h>\n" + rest, false, true},
      {"#define VERSION_MAJOR 1\n" + rest, true, true},
  };
  for (const auto& c : cases) {
    CountingSource in(c.text);
    HeaderReader reader(in);
    // Set before the first read, because the reader asks whether the check is settled only when it
    // is about to fetch another block.
    reader.stopWhenSettled(c.forWriting);
    VersionNumber version;
    readVersion(reader, version);
    // None of the texts holds VERSION_BUILD, so that search has already run to the end or to the
    // early stop. An early stop is final: the reader marks its input as ended, and this call
    // fetches nothing more.
    reader.readToEnd();
    if (c.readToTheEnd) {
      EXPECT_EQ(in.consumed(), c.text.size()) << c.text.substr(0, 20);
    } else {
      // The settling line is only 7 bytes long, but it is seen after its block has been fetched,
      // so the bound is the default first block of 4096 bytes.
      EXPECT_LE(in.consumed(), 4096u) << c.text.substr(0, 20);
    }
  }
}

}  // namespace
}  // namespace numra
