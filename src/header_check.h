// Whether a text is a version header at all, whether numra may write it
// back, and what its own definitions say, found in the same single pass as
// the reader's, over the same bytes.
#ifndef NUMRA_HEADER_CHECK_H_
#define NUMRA_HEADER_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace numra {

/// The longest directive that is read whole, a comment counting as one
/// space and a line splice as nothing.
constexpr size_t kLongestDirective = 4096;

/// The longest prefix of the names, such that each line numra writes stays
/// well within kLongestDirective, whatever its numbers.
constexpr size_t kLongestPrefix = 4000;

/// True when `text` holds one of the three names anywhere, where the reader
/// would find it in place of the field's own definition.
bool holdsFieldName(const std::string& text);

/// A field's definition in a header: the first "#define NAME value" line
/// whose value is one integer literal, optionally in parentheses or with an
/// integer suffix.
struct FieldDefinition {
  bool found = false;
  uint64_t value = 0;  ///< the literal's value, as the compiler sees it
  uint64_t line = 0;   ///< the line the directive starts on, from 1
  std::string name;    ///< the macro's name, with any prefix ("APP_VERSION_MAJOR")
};

/// Why numra may not write a header back: the first line whose rewrite
/// would lose something that is neither a comment, spacing, the include
/// guard, "#pragma once" nor the form of a number.
struct Refusal {
  enum class Kind : uint8_t {
    None,
    Foreign,       ///< neither blank nor a preprocessor line outside comments
    OtherDefine,   ///< defines `name`, which is none of the three names
    FunctionLike,  ///< defines the field `name` with parameters
    NoNumber,      ///< defines the field `name` with a value that holds no digit
    Redefined,     ///< defines the field `name` a second time
    OtherPrefix,   ///< defines the field `name`, whose prefix differs from `other`'s
    Directive,     ///< the directive `name` ("" for one without a name)
    NotAGuard,     ///< the "#`name`" that opens a conditional that is no include guard
    SecondPragmaOnce,
    TooLong,       ///< a directive longer than kLongestDirective
    CAndCxxDiffer, ///< a ' between digits that C and C++ read differently
    LoneCR,        ///< a CR that no LF follows, a line end to the compiler only
    RawString,     ///< a raw string literal, which reads to a delimiter of its own
    LongPrefix,    ///< names with a prefix longer than kLongestPrefix
    UnendedComment,  ///< a comment that the text ends in
  };
  Kind kind = Kind::None;
  uint64_t line = 0;  ///< from 1
  std::string name;
  std::string other;
};

/// Reads a text as C's preprocessor would, byte by byte in any number of
/// pieces, keeping nothing of it but one directive at a time. The text is a
/// version header when every line outside comments is blank or a
/// preprocessor line, and at least one line defines one of the three names
/// (with or without a prefix that ends in '_'); numra may write it back when
/// moreover its directives are only the three definitions, one include
/// guard and "#pragma once". Lines joined by a backslash before their end
/// count as one; a UTF-8 byte-order mark is skipped.
class HeaderCheck {
 public:
  /// Takes the next `size` bytes of the text.
  void feed(const char* data, size_t size);

  /// Ends the text; call once, after the last feed() (also after stopping
  /// early).
  void finish();

  /// True when some line defines one of the names.
  bool definesAnyName() const { return firstNameLine_ != 0; }

  /// The first line that is neither blank nor a preprocessor line outside
  /// comments, or 0 when there is none.
  uint64_t foreignLine() const { return foreign_.line; }

  /// The first foreign line as a reason (Kind::Foreign), when there is one.
  const Refusal& foreign() const { return foreign_; }

  /// The first reason not to write the text back; Kind::None when there is
  /// none. Foreign lines are reported by foreignLine() alone.
  Refusal refusal() const;

  /// Whether the rest of the text can change no verdict that matters: a
  /// line showed that the text is no header, or, `forWriting`, that it may
  /// not be written back.
  bool settled(bool forWriting) const {
    return foreign_.line != 0 ||
           (forWriting && (refusal_.kind != Refusal::Kind::None || loneCR_ != 0));
  }

  /// The prefix of the first name defined ("" also when none is).
  const std::string& prefix() const { return prefix_; }

  /// The definition of field `index` (0 major, 1 minor, 2 build).
  const FieldDefinition& definition(int index) const { return definitions_[index]; }

 private:
  enum class Line : uint8_t { Blank, Directive, Foreign };
  enum class State : uint8_t {
    Code,          // outside comments and literals
    Slash,         // after a '/' that may open a comment
    Splice,        // after a '\' that may join two lines, back to spliceReturn_ if it does
    BlockComment,  // inside /* */
    LineComment,   // inside //
    Literal,       // inside "" or ''
    Escape,        // after a '\' in a literal, which escapes the next byte
    Quote,         // after a ' in a directive's number: a separator or a literal
  };
  // Where the include guard stands among the directives read so far.
  enum class Guard : uint8_t { None, Opened, Defined, Closed, Void };
  // The kind of the directive's last token, for telling a ' between digits.
  enum class Token : uint8_t { None, Identifier, Number, Other };

  const char* code(const char* p, const char* end);
  const char* blockComment(const char* p, const char* end);
  bool closesComment(const char* from, const char* q) const;
  const char* lineComment(const char* p, const char* end, const char* data);
  const char* literal(const char* p, const char* end);
  void backslash(State back);
  void plainBackslash();
  void foreign();
  void append(char c);
  void endLine();
  void parseDirective();
  void readDirective(bool& guardBroken);
  void refuseLoneCR(uint64_t line);
  bool endsInRawPrefix() const;
  void parseFieldDefinition(int field, const char* name, size_t nameLength, const char* p,
                            const char* end);
  void refuse(Refusal::Kind kind, uint64_t line, std::string name = "", std::string other = "");
  void findLoneCR(const char* p, const char* stop, const char* end);

  State state_ = State::Code;
  Line line_ = Line::Blank;
  unsigned markRead_ = 0;  // bytes of a byte-order mark, 3 once past it
  char quote_ = 0;
  bool star_ = false;  // a '/' here would end the block comment
  State spliceReturn_ = State::Code;
  bool spliceBlanks_ = false;  // blanks stood between the backslash and here
  bool spliceCR_ = false;      // and then a CR
  bool tailJoins_ = false;  // the last piece ended in a backslash and blanks
  bool pendingCR_ = false;  // the last piece ended in a CR in a line comment
  uint64_t lineNumber_ = 1;
  uint64_t directiveLine_ = 0;
  uint64_t commentLine_ = 0;  // where the last block comment began
  char directive_[kLongestDirective + 1];
  size_t directiveLength_ = 0;
  bool directiveOverflow_ = false;
  Token token_ = Token::None;
  bool separator_ = false;  // the directive has a ' between digits
  bool cDiffers_ = false;   // and something after it that C would read as part of a literal
  bool rawString_ = false;  // the directive has a raw string literal
  Guard guard_ = Guard::None;
  std::string guardName_;
  std::string guardKind_;  // "ifndef" or "if"
  uint64_t guardLine_ = 0;
  uint64_t directives_ = 0;  // other than "#pragma once"
  bool pragmaOnce_ = false;
  std::string prefix_;
  std::string firstName_;
  uint64_t firstNameLine_ = 0;
  bool named_[3] = {false, false, false};
  Refusal foreign_;
  Refusal refusal_;
  uint64_t loneCR_ = 0;  // the first line with a lone CR
  FieldDefinition definitions_[3];
};

}  // namespace numra

#endif  // NUMRA_HEADER_CHECK_H_
