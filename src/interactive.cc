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

VersionAnswers askForVersion(std::istream& in, std::ostream& out, const VersionNumber& shown) {
  static const struct {
    VersionField field;
    const char* label;
  } kQuestions[] = {
      {VersionField::Major, "Major: "},
      {VersionField::Minor, "Minor: "},
      {VersionField::Build, "Build: "},
  };
  VersionAnswers answers;
  answers.numbers = shown;
  for (const auto& question : kQuestions) {
    out << question.label << counter(answers.numbers, question.field) << std::endl;
    for (;;) {
      out << "new: " << std::flush;
      uint16_t number = 0;
      const Answer answer = readAnswer(in, number);
      if (answer == Answer::Rejected) continue;
      if (answer == Answer::Number) {
        counter(answers.numbers, question.field) = number;
        answers.given[static_cast<int>(question.field)] = true;
      }
      break;
    }
  }
  return answers;
}

void VersionAnswers::applyTo(VersionNumber& version) const {
  for (const VersionField field : {VersionField::Major, VersionField::Minor, VersionField::Build}) {
    if (this->given[static_cast<int>(field)]) counter(version, field) = counter(numbers, field);
  }
}

void editVersionInteractively(std::istream& in, std::ostream& out, VersionNumber& version) {
  askForVersion(in, out, version).applyTo(version);
}

}  // namespace numra
