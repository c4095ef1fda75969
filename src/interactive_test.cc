#include "interactive.h"

#include <gtest/gtest.h>

#include <string>

namespace numra {
namespace {

std::string text(const VersionNumber& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

// Each row is one whole dialogue on 1.4.28: what was typed, the prompts it
// got, the numbers it settled and what it says of a major above 65535.
TEST(AskForVersion, JudgesAnswers) {
  const std::string asked = "Major: 1\nnew: Minor: 4\nnew: Build: 28\nnew: ";
  const std::string askedMajorTwice = "Major: 1\nnew: new: Minor: 4\nnew: Build: 28\nnew: ";
  const std::string digits50(50, '9');
  const struct {
    std::string input;
    std::string output;  // "": not checked
    std::string result;
    std::string beyond;
  } cases[] = {
      // An empty answer keeps the number.
      {"2\n\n30\n", asked, "2.4.30", ""},
      // A rejected answer is asked for again.
      {"abc\n12\n +3\n+3\n3\n\n", "Major: 1\nnew: new: Minor: 4\nnew: new: new: Build: 28\nnew: ",
       "12.3.28", ""},
      // The end of input keeps the remaining numbers.
      {"", asked, "1.4.28", ""},
      {"12", asked, "12.4.28", ""},
      {"5\nabc", "Major: 1\nnew: Minor: 4\nnew: new: Build: 28\nnew: ", "5.4.28", ""},
      // One answer for the major number.
      {"0\n", asked, "0.4.28", ""},
      {"007\n", asked, "7.4.28", ""},
      {"65535\n", asked, "65535.4.28", ""},
      {"0000065535\n", asked, "65535.4.28", ""},
      {"65536\n", asked, "0.4.28", "65536"},
      {"70000\n", asked, "4464.4.28", "70000"},
      {"0070000\n", asked, "4464.4.28", "0070000"},
      {"4294967297\n", asked, "1.4.28", "4294967297"},
      {digits50 + "\n", asked, "65535.4.28", std::string(40, '9') + "..."},
      {"1.2\n", askedMajorTwice, "1.4.28", ""},
      {"-1\n", askedMajorTwice, "1.4.28", ""},
      {"1 \n", askedMajorTwice, "1.4.28", ""},
      {"1\r\n", askedMajorTwice, "1.4.28", ""},
      {"x\n", askedMajorTwice, "1.4.28", ""},
      {"99999x\n", askedMajorTwice, "1.4.28", ""},
  };
  for (const auto& c : cases) {
    StringSource in(c.input);
    StringOutput out;
    const VersionAnswers answers = askForVersion(in, out, VersionNumber{1, 4, 28});
    VersionNumber result{1, 4, 28};
    answers.applyTo(result);
    EXPECT_EQ(out.str(), c.output) << c.input;
    EXPECT_EQ(text(result), c.result) << c.input;
    EXPECT_EQ(answers.beyond[0], c.beyond) << c.input;
  }
}

// The answers settle only the fields given, over whatever the header holds
// by the time they are applied.
TEST(AskForVersion, AnswersApplyOnlyToTheFieldsGiven) {
  StringSource in("\n9\n\n");
  StringOutput out;
  const VersionAnswers answers = askForVersion(in, out, VersionNumber{1, 4, 28});
  VersionNumber raisedMeanwhile{1, 4, 29};
  answers.applyTo(raisedMeanwhile);
  EXPECT_EQ(text(raisedMeanwhile), "1.9.29");
}

}  // namespace
}  // namespace numra
