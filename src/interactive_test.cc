#include "interactive.h"

#include <gtest/gtest.h>

#include <string>

namespace numra {
namespace {

struct Dialogue {
  std::string output;
  VersionNumber result;
};

Dialogue talk(const std::string& input, VersionNumber start = {1, 4, 28}) {
  StringSource in(input);
  StringOutput out;
  editVersionInteractively(in, out, start);
  return {out.str(), start};
}

std::string text(const VersionNumber& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

TEST(EditVersionInteractively, AsksEachFieldAndKeepsEmptyAnswers) {
  const Dialogue d = talk("2\n\n30\n");
  EXPECT_EQ(d.output, "Major: 1\nnew: Minor: 4\nnew: Build: 28\nnew: ");
  EXPECT_EQ(text(d.result), "2.4.30");
}

TEST(EditVersionInteractively, AsksAgainAfterARejectedAnswer) {
  const Dialogue d = talk("abc\n12\n +3\n+3\n3\n\n");
  EXPECT_EQ(d.output, "Major: 1\nnew: new: Minor: 4\nnew: new: new: Build: 28\nnew: ");
  EXPECT_EQ(text(d.result), "12.3.28");
}

TEST(EditVersionInteractively, JudgesAnswers) {
  const std::string digits50(50, '9');
  const struct {
    std::string answer;
    int major;           // -1: rejected
    std::string beyond;  // what the answers say of an answer above 65535
  } cases[] = {{"0", 0, ""},
               {"007", 7, ""},
               {"65535", 65535, ""},
               {"0000065535", 65535, ""},
               {"65536", 0, "65536"},
               {"70000", 4464, "70000"},
               {"0070000", 4464, "0070000"},
               {"4294967297", 1, "4294967297"},
               {digits50, 65535, std::string(40, '9') + "..."},
               {"1.2", -1, ""},
               {"-1", -1, ""},
               {"1 ", -1, ""},
               {"1\r", -1, ""},
               {"x", -1, ""},
               {"99999x", -1, ""}};
  for (const auto& c : cases) {
    const Dialogue d = talk(c.answer + "\n");
    StringSource in(c.answer + "\n");
    StringOutput out;
    const VersionAnswers answers = askForVersion(in, out, VersionNumber{1, 4, 28});
    EXPECT_EQ(answers.beyond[0], c.beyond) << c.answer;
    if (c.major < 0) {
      EXPECT_EQ(d.output, "Major: 1\nnew: new: Minor: 4\nnew: Build: 28\nnew: ") << c.answer;
      EXPECT_EQ(d.result.major, 1) << c.answer;
    } else {
      EXPECT_EQ(d.result.major, c.major) << c.answer;
    }
  }
}

TEST(EditVersionInteractively, EndOfInputKeepsTheRemainingValues) {
  EXPECT_EQ(talk("").output, "Major: 1\nnew: Minor: 4\nnew: Build: 28\nnew: ");
  EXPECT_EQ(text(talk("").result), "1.4.28");

  const Dialogue lastLine = talk("12");
  EXPECT_EQ(text(lastLine.result), "12.4.28");
  EXPECT_EQ(lastLine.output, "Major: 1\nnew: Minor: 4\nnew: Build: 28\nnew: ");

  const Dialogue rejectedLast = talk("5\nabc");
  EXPECT_EQ(rejectedLast.output, "Major: 1\nnew: Minor: 4\nnew: new: Build: 28\nnew: ");
  EXPECT_EQ(text(rejectedLast.result), "5.4.28");
}

}  // namespace
}  // namespace numra
