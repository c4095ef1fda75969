#include "interactive.h"

#include <cstdint>

namespace numra {

namespace {

enum class Answer { Keep, Number, Rejected };

// Reads one line in constant memory, however long it is.
Answer readAnswer(std::istream& in, uint16_t& number) {
  // Once input has ended nothing more is read, so a console does not wait.
  if (!in.good()) return Answer::Keep;
  std::streambuf* input = in.rdbuf();
  bool empty = true;
  bool allDigits = true;
  uint32_t value = 0;
  for (;;) {
    const std::streambuf::int_type c = input->sbumpc();
    if (c == std::streambuf::traits_type::eof()) {
      in.setstate(std::ios::eofbit);
      break;
    }
    if (c == '\n') break;
    empty = false;
    if (c >= '0' && c <= '9') {
      value = (value * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
    } else {
      allDigits = false;
    }
  }
  if (empty) return Answer::Keep;
  if (!allDigits) return Answer::Rejected;
  number = static_cast<uint16_t>(value);
  return Answer::Number;
}

}  // namespace

void editVersionInteractively(std::istream& in, std::ostream& out, VersionNumber& version) {
  static const struct {
    VersionField field;
    const char* label;
  } kQuestions[] = {
      {VersionField::Major, "Major: "},
      {VersionField::Minor, "Minor: "},
      {VersionField::Build, "Build: "},
  };
  for (const auto& question : kQuestions) {
    uint16_t& value = counter(version, question.field);
    out << question.label << value << std::endl;
    for (;;) {
      out << "new: " << std::flush;
      uint16_t number = 0;
      const Answer answer = readAnswer(in, number);
      if (answer == Answer::Rejected) continue;
      if (answer == Answer::Number) value = number;
      break;
    }
  }
}

}  // namespace numra
