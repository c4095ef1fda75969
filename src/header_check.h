// Whether a text is a version header at all, and what its own definitions
// say, found in the same single pass as the reader's, over the same bytes.
#ifndef NUMRA_HEADER_CHECK_H_
#define NUMRA_HEADER_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace numra {

/// A field's definition in a header: the first "#define NAME value" line
/// whose value is one decimal literal, optionally in parentheses or with an
/// integer suffix.
struct FieldDefinition {
  bool found = false;
  uint64_t value = 0;  ///< the literal's value, as the compiler sees it
  uint64_t line = 0;   ///< the line the directive starts on, from 1
  std::string name;    ///< the macro's name, with any prefix ("APP_VERSION_MAJOR")
};

/// Reads a text as C's preprocessor would, byte by byte in any number of
/// pieces, keeping nothing of it but a short directive at a time: the text
/// is a version header when every line outside comments is blank or a
/// preprocessor line, and at least one line defines one of the three names
/// (with or without a prefix that ends in '_'). Lines joined by a backslash
/// before their end count as one; a UTF-8 byte-order mark is skipped.
class HeaderCheck {
 public:
  /// Takes the next `size` bytes of the text.
  void feed(const char* data, size_t size);

  /// Ends the text; call once, after the last feed().
  void finish();

  /// True when some line defines one of the names.
  bool definesAnyName() const { return definesName_; }

  /// The first line that is neither blank nor a preprocessor line outside
  /// comments, or 0 when there is none.
  uint64_t foreignLine() const { return foreignLine_; }

  /// The definition of field `index` (0 major, 1 minor, 2 build).
  const FieldDefinition& definition(int index) const { return definitions_[index]; }

 private:
  enum class Line : uint8_t { Blank, Directive, Foreign };
  enum class State : uint8_t {
    Start,         // before a possible byte-order mark
    Normal,        // outside comments and literals
    Slash,         // after a '/' that may open a comment
    Backslash,     // after a '\' that may join two lines
    BackslashCR,   // after "\\\r"
    BlockComment,  // inside /* */
    LineComment,   // inside //
    Literal,       // inside "" or ''
    LiteralEscape,
    LiteralEscapeCR,
  };
  static constexpr size_t kDirectiveCapacity = 160;

  const char* normal(const char* p, const char* end);
  const char* blockComment(const char* p, const char* end);
  const char* lineComment(const char* p, const char* end, const char* data);
  const char* literal(const char* p, const char* end);
  void foreign();
  void append(char c);
  void endLine();
  void parseDirective();

  State state_ = State::Start;
  Line line_ = Line::Blank;
  unsigned bomMatched_ = 0;
  char quote_ = 0;
  bool star_ = false;  // the last byte in a block comment was '*'
  char before_[2] = {0, 0};  // the last two bytes of the previous piece, latest first
  uint64_t lineNumber_ = 1;
  uint64_t foreignLine_ = 0;
  uint64_t directiveLine_ = 0;
  bool definesName_ = false;
  char directive_[kDirectiveCapacity];
  size_t directiveLength_ = 0;
  bool directiveOverflow_ = false;  // more than blanks beyond the capacity
  FieldDefinition definitions_[3];
};

}  // namespace numra

#endif  // NUMRA_HEADER_CHECK_H_
