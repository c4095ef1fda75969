#include "interactive.h"

#include <cstdint>
#include <string>

namespace numra {

namespace {

enum class Answer { Keep, Number, Rejected };

// The answers, one line at a time, in constant memory however long a line.
class AnswerReader {
 public:
  explicit AnswerReader(ByteSource& in) : in_(in) {}

  /// An all-digit answer sets `number` to its low 16 bits, and `beyond`
  /// to the answer as typed where it exceeds 65535 (to "" otherwise).
  Answer next(uint16_t& number, std::string& beyond) {
    // Once input has ended nothing more is read, so a console does not wait.
    if (ended_) return Answer::Keep;
    bool allDigits = true;
    uint32_t value = 0;
    // The answer's value up to 65536, which stands for any larger one.
    uint32_t exact = 0;
    beyond.clear();
    for (;;) {
      if (at_ == end_ && !refill()) break;
      const char c = buffer_[at_++];
      if (c == '\n') break;
      if (c >= '0' && c <= '9') {
        const uint32_t digit = static_cast<uint32_t>(c - '0');
        value = (value * 10 + digit) & 0xFFFFu;
        exact = exact * 10 + digit;
        if (exact > 65536) exact = 65536;
      } else {
        allDigits = false;
      }
      // The answer as typed is kept in constant memory however long the line.
      if (beyond.size() < kShownDigits) {
        beyond += c;
      } else if (beyond.size() == kShownDigits) {
        beyond += "...";
      }
    }
    // Every byte of the line but its end goes into `beyond`, up to its
    // limit: an empty one holds none.
    if (beyond.empty()) return Answer::Keep;
    if (!allDigits) return Answer::Rejected;
    number = static_cast<uint16_t>(value);
    if (exact <= 65535) beyond.clear();
    return Answer::Number;
  }

 private:
  bool refill() {
    const std::ptrdiff_t got = in_.read(buffer_, sizeof buffer_);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    at_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }

  static const size_t kShownDigits = 40;

  ByteSource& in_;
  char buffer_[4096];
  size_t at_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace

VersionAnswers askForVersion(ByteSource& in, TextOutput& out, const VersionNumber& shown) {
  AnswerReader reader(in);
  static const char* const kLabels[] = {"Major: ", "Minor: ", "Build: "};
  VersionAnswers answers;
  answers.numbers = shown;
  for (int field = 0; field < 3; ++field) {
    const VersionField which = static_cast<VersionField>(field);
    out << kLabels[field] << counter(answers.numbers, which) << "\n";
    std::string beyond;
    Answer answer;
    // Only a number sets the field, which holds what is shown until then.
    do {
      out << "new: ";
      out.flush();
      answer = reader.next(counter(answers.numbers, which), beyond);
    } while (answer == Answer::Rejected);
    if (answer == Answer::Number) {
      answers.given[field] = true;
      answers.beyond[field] = beyond;
    }
  }
  return answers;
}

void VersionAnswers::applyTo(VersionNumber& version) const {
  for (const VersionField field : {VersionField::Major, VersionField::Minor, VersionField::Build}) {
    if (this->given[static_cast<int>(field)]) counter(version, field) = counter(numbers, field);
  }
}

}  // namespace numra
