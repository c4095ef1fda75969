// Whether a text is a version header at all, whether numra may write it
// back, and what its own definitions say, found in the same single pass as
// the reader's, over the same bytes.
#ifndef NUMRA_HEADER_CHECK_H_
#define NUMRA_HEADER_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace numra {

/// The longest directive that is read whole, a comment counting as one
/// space and a line splice as nothing.
constexpr size_t kLongestDirective = 4096;

/// The longest prefix of the names, such that each line numra writes stays
/// well within kLongestDirective, whatever its numbers.
constexpr size_t kLongestPrefix = 4000;

/// The first `length` bytes of `text` in [p, end), or nullptr: by the C
/// library's memmem where configure found one, else by memchr for each
/// place that the text's first byte stands and a comparison there.
const char* findText(const char* p, const char* end, const char* text, size_t length);

/// True when `text` holds one of the three names anywhere, where the reader
/// would find it in place of the field's own definition.
bool holdsFieldName(const std::string& text);

/// A field's definition in a header: the first "#define NAME value" line
/// whose value is one unsigned integer literal, optionally in parentheses or
/// with an integer suffix, or a string literal of digits.
struct FieldDefinition {
  bool found = false;
  bool string = false;  ///< the value is a string literal of digits, not a number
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
    NotANumber,    ///< defines the field `name` as something but one integer literal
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
    Trigraph,        ///< a trigraph (`name`) that ISO C reads as another character
    SplitName,       ///< a line splice inside "define" or inside the field name `name`
    NameBeforeDefinition,  ///< the name `name` outside a comment before the definitions,
                           ///< or in more than `other` comments there
  };
  Kind kind = Kind::None;
  uint64_t line = 0;  ///< from 1
  std::string name;
  std::string other;
};

/// A span of the text's bytes, [begin, end).
struct ByteSpan {
  uint64_t begin = 0;
  uint64_t end = 0;
  bool space = false;  ///< it stands for one blank, as a comment inside a directive
};

/// Where numra's own lines stand in a text that may be written back, and
/// what of the text around them a rewrite keeps.
struct HeaderFrame {
  /// The bytes [0, before) come before numra's lines, but for `dropped`.
  uint64_t before = 0;
  /// The bytes [after, the end) come after them.
  uint64_t after = 0;
  /// Comments before numra's lines that hold the first field's name, from
  /// which a later reading would take its number.
  std::vector<ByteSpan> dropped;
  /// The first line of a comment among the definitions, which the rewrite
  /// drops, or 0.
  uint64_t droppedCommentLine = 0;
  /// The first line of a comment in `dropped`, or 0.
  uint64_t namingCommentLine = 0;
  /// A "#pragma once" stood among the definitions, and follows numra's lines.
  bool pragmaOnceAmong = false;
  /// Neither an include guard nor "#pragma once" guards the text.
  bool unguarded = true;
  /// The text defines none of the fields yet.
  bool unfilled = true;
  /// A comment, a directive or a byte-order mark stands before numra's
  /// lines, or after them: blank lines alone are no frame.
  bool textBefore = false;
  bool textAfter = false;
  /// The line end of the text's first line: "\r\n", "\n", or "" where none ends.
  const char* lineEnd = "";

  /// Whether anything of the text stands around numra's lines: blank lines
  /// alone are no frame, nor is a text that was never there.
  bool keepsAnything() const { return textBefore || textAfter || pragmaOnceAmong; }
};

/// The first phases of a compiler's reading, in front of the check: hands
/// on each piece of the text with its line splices (a backslash, maybe
/// blanks, then a line end) taken out, holding a backslash that the piece
/// ends in until the next piece tells, and says where each splice stood, in
/// the text's own offsets and lines. A backslash that blanks follow without
/// a line end is handed on with one blank for them, as the check reads it.
class SpliceFilter {
 public:
  SpliceFilter() : runs_(1) {}

  /// Takes the next `size` bytes of the text, which stand at `offset` in it.
  void feed(const char* data, size_t size, uint64_t offset);

  /// The text of the last piece with its splices taken out.
  const char* text() const { return text_; }
  size_t size() const { return size_; }

  /// The text's offset of the byte `at` of text().
  uint64_t offsetOf(size_t at) const {
    const Run& run = runAt(at);
    return run.raw + (at - run.at);
  }
  /// How many line ends the splices before byte `at` took out.
  uint64_t splicedLines(size_t at) const { return runAt(at).lines; }
  /// Whether a splice stands right before byte `at`.
  bool splicedBefore(size_t at) const { return startsRun(at) && runAt(at).spliced; }
  /// Whether what stands right before byte `at` is a splice that ends in a
  /// CR that no LF follows.
  bool loneCRBefore(size_t at) const { return startsRun(at) && runAt(at).loneCR; }
  /// Whether a splice that ends in a lone CR stands before one of the bytes
  /// [from, to] (`to` included), with the lines spliced before the first
  /// such CR in `lines`.
  bool loneCRIn(size_t from, size_t to, uint64_t& lines) const;
  /// Whether the text read so far ends in a backslash (maybe with blanks)
  /// that joins no line yet, or in a splice's CR that an LF may follow.
  bool holdsBackslash() const { return held_ == Held::Backslash; }
  bool holdsCR() const { return held_ == Held::CR; }
  /// Where the first "?\?/" (a backslash to ISO C) stands in the last
  /// piece's own bytes, or -1.
  std::ptrdiff_t trigraphAt() const { return trigraph_; }

 private:
  // A stretch of text() whose bytes follow each other in the text.
  struct Run {
    size_t at = 0;      // its first byte in text()
    uint64_t raw = 0;   // that byte's offset in the text
    uint64_t lines = 0; // line ends spliced before it
    uint64_t crLines = 0;  // line ends spliced before its lone CR
    bool spliced = false;  // a splice stands before it
    bool loneCR = false;   // the last thing before it is a splice with a lone CR
    bool anyLoneCR = false;  // some splice before it, since the last byte, has one
  };
  enum class Held : uint8_t { None, Backslash, CR };

  const Run& runAt(size_t at) const;
  bool startsRun(size_t at) const;
  void mapNext(uint64_t raw);
  void splice(uint64_t raw, bool lineEnd, bool loneCR);
  size_t afterBackslash(const char* data, size_t size, uint64_t offset, size_t at,
                        uint64_t backslash, bool blanks);
  size_t afterCR(const char* data, size_t size, uint64_t offset, size_t at);
  void findTrigraph(const char* data, size_t size);

  const char* text_ = nullptr;
  size_t size_ = 0;
  std::string out_;
  std::vector<Run> runs_;
  uint64_t lines_ = 0;  // line ends spliced so far
  Held held_ = Held::None;
  uint64_t heldAt_ = 0;      // the held backslash's offset
  bool heldBlanks_ = false;  // blanks follow it
  std::ptrdiff_t trigraph_ = -1;
  char tail_[2] = {0, 0};  // the last two bytes, for a trigraph across pieces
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
    (void)forWriting;
    return foreign_.line != 0;
  }

  /// Makes the check read no further once nothing that a run which writes
  /// asks of it after a refusal can change: the first foreign line, the
  /// first reason before it, the definitions before it and the prefix. The
  /// rest of the text is then taken without a look.
  void stopWhenDecided() { stopWhenDecided_ = true; }

  /// True when some line defines field `index` (0 major, 1 minor, 2 build),
  /// whatever its value.
  bool defines(int index) const { return named_[index]; }

  /// The prefix of the first name defined ("" also when none is).
  const std::string& prefix() const { return prefix_; }

  /// The definition of field `index` (0 major, 1 minor, 2 build).
  const FieldDefinition& definition(int index) const { return definitions_[index]; }

  /// What a rewrite keeps of the text, once finish() has run and where
  /// refusal() and foreignLine() find nothing.
  const HeaderFrame& frame() const { return frame_; }

 private:
  enum class Line : uint8_t { Blank, Directive, Foreign };
  enum class State : uint8_t {
    Code,          // outside comments and literals
    Slash,         // after a '/' that may open a comment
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

  void read(const char* p, const char* end);
  const char* code(const char* p, const char* end);
  const char* restOfLine(const char* p, const char* end);
  const char* blockComment(const char* p, const char* end);
  const char* lineComment(const char* p, const char* end);
  int joins(const char* q) const;
  const char* literal(const char* p, const char* end);
  const char* slash(const char* p);
  const char* quote(const char* p);
  void foreign(uint64_t line);
  void append(char c);
  void endLine(const char* after);
  void parseDirective();
  void readDirective(bool& guardBroken);
  void refuseLoneCR(uint64_t line);
  bool endsInRawPrefix() const;
  void parseFieldDefinition(int field, const char* name, size_t nameLength, const char* p,
                            const char* end);
  void refuse(Refusal::Kind kind, uint64_t line, std::string name = "", std::string other = "");
  void findLoneCR(const char* p, const char* stop, const char* end);
  void scanPiece(const char* data, const char* end);
  void noteEarlyName(uint64_t offset, uint64_t line, uint64_t lineBegin, uint64_t lineEnd);
  void endLines(const char* data, const char* q);
  uint64_t lineBegin(const char* from, const char* to);
  void refuseRaw(Refusal::Kind kind, uint64_t line, std::string name = "",
                 std::string other = "");
  void commentEnded(uint64_t end, bool lineComment);
  void settleFrame();
  void noteDefinition();
  void noteComment(const char* at);
  bool splitAt(size_t at, size_t length) const;
  bool decided() const;
  size_t indexOf(const char* p) const { return static_cast<size_t>(p - filter_.text()); }
  // The text's offset of the byte at `p`, and of the byte after the one before it.
  uint64_t offsetOf(const char* p) const { return filter_.offsetOf(indexOf(p)); }
  uint64_t offsetAfter(const char* p) const {
    return p == filter_.text() ? pieceEnd_ : filter_.offsetOf(indexOf(p) - 1) + 1;
  }
  uint64_t rawOffset(const char* p) const {
    return pieceOffset_ + static_cast<uint64_t>(p - piece_);
  }
  // The line of the byte at `p` (nullptr: past what was read), whose line
  // ends before it are counted.
  uint64_t lineAt(const char* p) const {
    return lineNumber_ + (p == nullptr ? splicedLines_ : filter_.splicedLines(indexOf(p)));
  }

  // Where the first field's name stands before any definition, found in
  // the raw bytes as the reader would find it, and whether a comment holds it.
  struct EarlyName {
    uint64_t offset = 0;
    uint64_t line = 0;
    enum class In : uint8_t { Unknown, Code, BlockComment, LineComment } in = In::Unknown;
    uint64_t commentBegin = 0;  // the comment's first byte
    uint64_t commentEnd = 0;    // its end, for a block comment
    uint64_t lineBegin = 0;     // the line it stands on
    uint64_t lineEnd = 0;       // 0 until the line's end is read
    bool inDirective = false;   // the comment stands inside a directive
  };
  uint64_t physicalLineStart_ = 0;

  State state_ = State::Code;
  Line line_ = Line::Blank;
  unsigned markRead_ = 0;  // bytes of a byte-order mark, 3 once past it
  char quote_ = 0;
  bool star_ = false;  // a '/' here would end the block comment
  bool tailJoins_ = false;  // the last piece ends a comment line that the next goes on with
  bool pendingCR_ = false;  // the last piece ended in a CR in a line comment
  uint64_t pendingCRLine_ = 0;
  // The line ends that the lexer read, from 1: lineAt() adds the spliced ones.
  uint64_t lineNumber_ = 1;
  uint64_t splicedLines_ = 0;  // at the end of the pieces read
  uint64_t pieceEnd_ = 0;      // the offset after the last byte handed on by the filter
  SpliceFilter filter_;
  bool stopWhenDecided_ = false;
  bool stopped_ = false;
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
  Refusal rawRefusal_;  // found in the raw bytes, ahead of the lines before it
  uint64_t loneCR_ = 0;  // the first line with a lone CR
  FieldDefinition definitions_[3];

  // Where the bytes of the piece being fed stand in the text.
  const char* piece_ = nullptr;
  uint64_t pieceOffset_ = 0;
  uint64_t lineStart_ = 0;       // where the current line begins
  uint64_t directiveStart_ = 0;  // where the directive's line begins
  uint64_t slash_ = 0;           // the last '/' that may open a comment
  uint64_t commentBegin_ = 0;    // where the comment being read began
  uint64_t directiveEnd_ = 0;    // past the line end of the directive being parsed
  bool directiveCommented_ = false;  // a comment stands in the directive
  uint64_t directiveCommentLine_ = 0;
  // Offsets in the directive at which a line splice joined two lines.
  std::vector<uint16_t> splices_;
  // The first field's name, before any definition.
  std::vector<EarlyName> early_;
  size_t unclassified_ = 0;  // early_[unclassified_..] are not yet placed
  size_t matched_ = 0;  // bytes of the first field's name that the text read so far ends in
  char lastByte_ = 0;
  // Among the definitions: a comment or a "#pragma once" seen since the last.
  uint64_t commentSinceDefinition_ = 0;
  bool pragmaSinceDefinition_ = false;
  bool anyDefinition_ = false;
  uint64_t lineCommentLine_ = 0;  // a comment before anything else on the line
  uint64_t earlyOverflow_ = 0;    // past kMostEarlyNames: where the next stands
  uint64_t earlyOverflowLine_ = 0;
  uint64_t firstDefinitionStart_ = 0;
  uint64_t lastDefinitionEnd_ = 0;
  uint64_t guardDefinitionEnd_ = 0;
  bool anyThing_ = false;  // a comment, a directive or a mark was read
  uint64_t firstThing_ = 0;
  uint64_t lastThing_ = 0;
  void thing(uint64_t offset) {
    if (!anyThing_) firstThing_ = offset;
    anyThing_ = true;
    lastThing_ = offset;
  }
  uint64_t pragmaOnceEnd_ = 0;
  HeaderFrame frame_;
};

}  // namespace numra

#endif  // NUMRA_HEADER_CHECK_H_
