#include "header_check.h"

#include <string.h>  // memmem, where the C library has it

#include <cstring>
// What the C library knows of the processor; its header builds as C++ with
// g++ only.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define NUMRA_WIDE_VECTORS 1
#endif

namespace numra {

namespace {

// What may stand between a backslash and the line end it joins: NUL too,
// which the compiler takes for a blank.
bool isSpliceBlank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

// The first `c` in [p, end), or `end`.
const char* find(const char* p, const char* end, char c) {
  const void* at = std::memchr(p, c, static_cast<size_t>(end - p));
  return at != nullptr ? static_cast<const char*>(at) : end;
}

// The two loops below go many bytes at a time, simple enough for the
// compiler to turn into vector instructions: a run of empty lines and a
// block of line comments would otherwise cost a call for every line.
constexpr std::ptrdiff_t kChunk = 64;

// Whether the chunk at `p` is newlines alone.
bool chunkIsNewlines(const char* p) {
  unsigned char other = 0;
  for (int i = 0; i < kChunk; ++i) other |= static_cast<unsigned char>(p[i] != '\n');
  return other == 0;
}

// A longer chunk for line comments, where a line takes more than one test.
constexpr std::ptrdiff_t kCommentChunk = 256;

// How many lines end in the chunk at `p`, inside line comments whose every
// next line starts with "//", or -1 when a line might not: when a newline
// (read two bytes past the chunk) is followed by anything else, or a CR by
// anything but a newline. A backslash that joins a comment line to the next
// changes nothing here: that line is a comment either way, and any other
// fails its own test.
inline int commentLinesInChunk(const char* p) {
  // At most a third of the bytes end a line that passes: the count fits.
  unsigned char other = 0, lines = 0;
  for (int i = 0; i < kCommentChunk; ++i) {
    const unsigned char newline = static_cast<unsigned char>(-(p[i] == '\n'));
    const unsigned char cr = static_cast<unsigned char>(-(p[i] == '\r'));
    other |= (newline & static_cast<unsigned char>((p[i + 1] ^ '/') | (p[i + 2] ^ '/'))) |
             (cr & static_cast<unsigned char>(p[i + 1] ^ '\n'));
    lines = static_cast<unsigned char>(lines - newline);
  }
  return other != 0 ? -1 : lines;
}

#ifdef NUMRA_WIDE_VECTORS
// The same in vectors twice as wide, where the processor has them: without
// them, the comment lines cost more than the floor's whole scan.
__attribute__((target("avx2"))) int commentLinesInWideChunk(const char* p) {
  return commentLinesInChunk(p);
}
#endif

// commentLinesInChunk() in the widest vectors there are. The C library
// knows which, where the compiler's own check would ask the processor at
// every start, which costs a small header's run a tenth of a millisecond.
int commentLinesIn(const char* p) {
#ifdef NUMRA_WIDE_VECTORS
  if (CPU_FEATURE_ACTIVE(AVX2)) return commentLinesInWideChunk(p);
#endif
  return commentLinesInChunk(p);
}

// How many newlines [p, end) holds.
uint64_t newlines(const char* p, const char* end) {
  uint64_t count = 0;
  for (p = find(p, end, '\n'); p != end; p = find(p + 1, end, '\n')) ++count;
  return count;
}

// Blanks within a line; a CR counts as one, since only a lone CR (which a
// check of its own refuses) ends a line.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// As the compiler takes them: also '$' and every byte of a UTF-8 letter.
bool isIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isIdentifier(char c) { return isIdentifierStart(c) || isDigit(c); }

// The end of the identifier that starts at `p`, universal character names
// ("\u00e9") included.
const char* identifierEnd(const char* p, const char* end) {
  for (;;) {
    if (p < end && isIdentifier(*p)) {
      ++p;
    } else if (end - p >= 2 && p[0] == '\\' && (p[1] == 'u' || p[1] == 'U')) {
      p += 2;
    } else {
      return p;
    }
  }
}

constexpr size_t kNameLength = 13;

// The field that `name` names, with or without a prefix ending in '_', or -1.
int fieldNamed(const char* name, size_t length) {
  static const char* const kNames[] = {"VERSION_MAJOR", "VERSION_MINOR", "VERSION_BUILD"};
  if (length < kNameLength || (length > kNameLength && name[length - kNameLength - 1] != '_')) {
    return -1;
  }
  for (int field = 0; field < 3; ++field) {
    if (std::memcmp(name + length - kNameLength, kNames[field], kNameLength) == 0) return field;
  }
  return -1;
}

// Bytes that end the plain run of a directive or another line.
struct SpecialBytes {
  bool table[256] = {};
  SpecialBytes() {
    for (const char c : {'\n', '/', '\\', '"', '\''}) table[static_cast<unsigned char>(c)] = true;
  }
};
const SpecialBytes kSpecial;

bool special(char c) { return kSpecial.table[static_cast<unsigned char>(c)]; }

// The value of `c` as a digit of any base up to 16, or 99 for a non-digit.
unsigned digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 99;
}

// Reads "( NAME )" or "NAME" for #if !defined, with blanks anywhere.
struct Words {
  const char* p;
  const char* end;
  void skipBlanks() {
    while (p < end && (isBlank(*p) || *p == '\0')) ++p;
  }
  bool atEnd() {
    skipBlanks();
    return p == end;
  }
  bool take(char c) {
    skipBlanks();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  }
  std::string identifier() {
    skipBlanks();
    if (p == end || !isIdentifierStart(*p)) return "";
    const char* start = p;
    p = identifierEnd(p, end);
    return std::string(start, p);
  }
};

// An unsigned integer literal at `p`: decimal, octal (a leading 0),
// hexadecimal (0x) or binary (0b), with digit separators between digits and
// the suffixes u, l, ll and u with either, in any case and order. Its value
// where one fits in 64 bits, with `p` past it; false for anything else.
bool readLiteral(const char*& p, const char* end, uint64_t& value) {
  if (p == end || !isDigit(*p)) return false;
  unsigned base = 10;
  if (*p == '0' && p + 1 < end) {
    if ((p[1] == 'x' || p[1] == 'X') && p + 2 < end && digitValue(p[2]) < 16) {
      base = 16;
      p += 2;
    } else if ((p[1] == 'b' || p[1] == 'B') && p + 2 < end && digitValue(p[2]) < 2) {
      base = 2;
      p += 2;
    } else {
      base = 8;
    }
  }
  value = 0;
  for (; p < end; ++p) {
    if (*p == '\'' && p + 1 < end && digitValue(p[1]) < base && digitValue(p[-1]) < base) continue;
    const uint64_t digit = digitValue(*p);
    if (digit >= base) break;
    if (value > (UINT64_MAX - digit) / base) return false;  // no integer type holds it
    value = value * base + digit;
  }
  const char* suffix = p;
  while (p < end && isIdentifier(*p)) ++p;
  std::string letters(suffix, p);
  for (char& c : letters) c = static_cast<char>(c == 'U' ? 'u' : c == 'L' ? 'l' : c);
  if (!letters.empty() && letters != "u" && letters != "l" && letters != "ll" &&
      letters != "ul" && letters != "lu" && letters != "ull" && letters != "llu") {
    return false;
  }
  const std::string raw(suffix, p);
  return raw.find("lL") == std::string::npos && raw.find("Ll") == std::string::npos;
}

// A field's value that numra can write back: one unsigned integer literal,
// alone or in one pair of parentheses, or a string literal of digits
// (`string`), whose value is the compiler's. False for anything else.
bool readValue(Words words, uint64_t& value, bool& string) {
  words.skipBlanks();
  string = words.p < words.end && *words.p == '"';
  if (string) {
    const char* digits = ++words.p;
    value = 0;
    for (; words.p < words.end && isDigit(*words.p); ++words.p) {
      const uint64_t digit = static_cast<uint64_t>(*words.p - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
    }
    if (words.p == digits || !words.take('"')) return false;
    return words.atEnd();
  }
  const bool parenthesised = words.take('(');
  words.skipBlanks();
  if (!readLiteral(words.p, words.end, value)) return false;
  if (parenthesised && !words.take(')')) return false;
  return words.atEnd();
}

// The trigraph that begins at `p`, before `end`: its third byte, or 0.
char trigraphAt(const char* p, const char* end) {
  if (end - p < 3 || p[0] != '?' || p[1] != '?') return 0;
  return std::strchr("=()/'<!>-", p[2]) != nullptr && p[2] != '\0' ? p[2] : 0;
}

constexpr char kFirstName[] = "VERSION_MAJOR";
constexpr size_t kMostEarlyNames = 256;

}  // namespace

const char* findText(const char* p, const char* end, const char* text, size_t length) {
#ifdef NUMRA_HAVE_MEMMEM
  if (end - p < static_cast<std::ptrdiff_t>(length)) return nullptr;
  return static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), text, length));
#else
  while (end - p >= static_cast<std::ptrdiff_t>(length)) {
    p = static_cast<const char*>(std::memchr(p, text[0], static_cast<size_t>(end - p) - length + 1));
    if (p == nullptr || std::memcmp(p, text, length) == 0) return p;
    ++p;
  }
  return nullptr;
#endif
}

bool holdsFieldName(const std::string& text) {
  return text.find("VERSION_MAJOR") != std::string::npos ||
         text.find("VERSION_MINOR") != std::string::npos ||
         text.find("VERSION_BUILD") != std::string::npos;
}

void HeaderCheck::foreign() {
  if (foreign_.line == 0) {
    foreign_.kind = Refusal::Kind::Foreign;
    foreign_.line = lineNumber_;
  }
  line_ = Line::Foreign;
}

void HeaderCheck::refuse(Refusal::Kind kind, uint64_t line, std::string name, std::string other) {
  if (refusal_.kind != Refusal::Kind::None) return;
  refusal_.kind = kind;
  refusal_.line = line;
  refusal_.name = std::move(name);
  refusal_.other = std::move(other);
}

// A reason found in the raw bytes, ahead of the lines before it: the
// earliest is kept.
void HeaderCheck::refuseRaw(Refusal::Kind kind, uint64_t line, std::string name,
                            std::string other) {
  if (rawRefusal_.kind != Refusal::Kind::None && rawRefusal_.line <= line) return;
  rawRefusal_.kind = kind;
  rawRefusal_.line = line;
  rawRefusal_.name = std::move(name);
  rawRefusal_.other = std::move(other);
}

void HeaderCheck::refuseLoneCR(uint64_t line) {
  if (loneCR_ == 0) loneCR_ = line;
}

Refusal HeaderCheck::refusal() const {
  // Found ahead of the rest of their piece: the earliest line of them.
  Refusal first = refusal_;
  const auto earlier = [&first](const Refusal& other) {
    if (other.kind != Refusal::Kind::None &&
        (first.kind == Refusal::Kind::None || other.line < first.line)) {
      first = other;
    }
  };
  earlier(rawRefusal_);
  // A lone CR, on the line it ends, says more than what it cut short.
  if (loneCR_ != 0 && (first.kind == Refusal::Kind::None || loneCR_ <= first.line)) {
    first = Refusal();
    first.kind = Refusal::Kind::LoneCR;
    first.line = loneCR_;
  }
  return first;
}

void HeaderCheck::append(char c) {
  // One byte more, for the CR of a CR LF.
  if (directiveLength_ == kLongestDirective + 1) {
    directiveOverflow_ = true;
    return;
  }
  directive_[directiveLength_++] = c;
  // Enough of the tokens to tell a number from the rest.
  if (isDigit(c)) {
    if (token_ != Token::Identifier) token_ = Token::Number;
  } else if (isIdentifierStart(c)) {
    if (token_ != Token::Number) token_ = Token::Identifier;
  } else if (token_ == Token::Number &&
             (c == '.' || ((c == '+' || c == '-') && directiveLength_ >= 2 &&
                           std::strchr("eEpP", directive_[directiveLength_ - 2]) != nullptr))) {
    // Still the same number.
  } else {
    token_ = isBlank(c) ? Token::None : Token::Other;
  }
}

void HeaderCheck::endLine(const char* after) {
  lineStart_ = offsetOf(after);
  lineCommentLine_ = 0;
  if (line_ == Line::Directive) {
    directiveEnd_ = lineStart_;
    parseDirective();
  }
  line_ = Line::Blank;
  ++lineNumber_;
}

// A comment begins at slash_: among the definitions a rewrite drops it.
void HeaderCheck::noteComment() {
  commentBegin_ = slash_;
  thing(slash_);
  if (line_ == Line::Directive) {
    if (!directiveCommented_) directiveCommentLine_ = lineNumber_;
    directiveCommented_ = true;
  } else {
    if (lineCommentLine_ == 0) lineCommentLine_ = lineNumber_;
    if (anyDefinition_ && commentSinceDefinition_ == 0) commentSinceDefinition_ = lineNumber_;
  }
}

// The comment that began at commentBegin_ ends before `end`: the first
// field's names found in it are a comment's.
void HeaderCheck::commentEnded(uint64_t end, bool lineComment) {
  for (; unclassified_ < early_.size() && early_[unclassified_].offset < end; ++unclassified_) {
    EarlyName& name = early_[unclassified_];
    if (name.offset < commentBegin_) {
      name.in = EarlyName::In::Code;
      continue;
    }
    name.in = lineComment ? EarlyName::In::LineComment : EarlyName::In::BlockComment;
    name.commentBegin = commentBegin_;
    name.commentEnd = end;
    name.inDirective = line_ == Line::Directive;
  }
}

// A field's definition that may be written back ends at directiveEnd_.
void HeaderCheck::noteDefinition() {
  if (!anyDefinition_) firstDefinitionStart_ = directiveStart_;
  if (anyDefinition_ && commentSinceDefinition_ != 0 && frame_.droppedCommentLine == 0) {
    frame_.droppedCommentLine = commentSinceDefinition_;
  }
  if (directiveCommented_ && frame_.droppedCommentLine == 0) {
    frame_.droppedCommentLine = directiveCommentLine_;
  }
  if (anyDefinition_ && pragmaSinceDefinition_) frame_.pragmaOnceAmong = true;
  anyDefinition_ = true;
  commentSinceDefinition_ = 0;
  pragmaSinceDefinition_ = false;
  lastDefinitionEnd_ = directiveEnd_;
}

// Whether a line splice stands inside the directive's word of `length`
// bytes at `at`.
bool HeaderCheck::splitAt(size_t at, size_t length) const {
  for (const uint16_t splice : splices_) {
    if (splice > at && splice < at + length) return true;
  }
  return false;
}

void HeaderCheck::parseDirective() {
  bool guardBroken = false;
  readDirective(guardBroken);
  // A directive that is refused on its own is named before the guard it
  // breaks.
  if (guardBroken) refuse(Refusal::Kind::NotAGuard, guardLine_, guardKind_);
}

void HeaderCheck::readDirective(bool& guardBroken) {
  const uint64_t line = directiveLine_;
  if (directiveOverflow_ ||
      (directiveLength_ > kLongestDirective && directive_[kLongestDirective] != '\r')) {
    refuse(Refusal::Kind::TooLong, line);
    return;
  }
  if (cDiffers_) refuse(Refusal::Kind::CAndCxxDiffer, line);
  if (rawString_) refuse(Refusal::Kind::RawString, line);
  // A CR before the last byte (that of a CR LF) ends the directive early.
  if (directiveLength_ > 1 && std::memchr(directive_, '\r', directiveLength_ - 1) != nullptr) {
    refuseLoneCR(line);
  }
  for (const char* q = find(directive_, directive_ + directiveLength_, '?');
       q != directive_ + directiveLength_; q = find(q + 1, directive_ + directiveLength_, '?')) {
    if (const char third = trigraphAt(q, directive_ + directiveLength_)) {
      refuse(Refusal::Kind::Trigraph, line, std::string("?\?") + third);
      return;
    }
  }
  Words words{directive_ + 1, directive_ + directiveLength_};  // past the '#'
  words.skipBlanks();
  const size_t kindAt = static_cast<size_t>(words.p - directive_);
  const std::string kind = words.identifier();
  // Refused, but read on, for the numbers that the way forward carries.
  if (kind == "define" && splitAt(kindAt, kind.size())) refuse(Refusal::Kind::SplitName, line, kind);

  if (kind == "pragma") {
    Words rest = words;
    if (rest.identifier() == "once" && rest.atEnd()) {
      if (pragmaOnce_) refuse(Refusal::Kind::SecondPragmaOnce, line);
      pragmaOnce_ = true;
      pragmaOnceEnd_ = directiveEnd_;
      if (anyDefinition_) {
        pragmaSinceDefinition_ = true;
        // What stands beside it is not kept where it moves.
        if (directiveCommented_ && commentSinceDefinition_ == 0) {
          commentSinceDefinition_ = directiveCommentLine_;
        }
      }
      return;
    }
  }
  const uint64_t before = directives_++;
  // Once the guard's #endif is read, only "#pragma once" may follow it.
  if (guard_ == Guard::Closed) {
    guard_ = Guard::Void;
    refuse(Refusal::Kind::NotAGuard, guardLine_, guardKind_);
  }

  if (kind == "ifndef" || kind == "if") {
    std::string name;
    Words rest = words;
    if (kind == "ifndef") {
      name = rest.identifier();
    } else if (rest.take('!') && rest.identifier() == "defined") {
      const bool parenthesised = rest.take('(');
      name = rest.identifier();
      if (parenthesised && !rest.take(')')) name.clear();
    }
    if (before != 0 || name.empty() || !rest.atEnd()) {
      refuse(Refusal::Kind::Directive, line, kind);
      return;
    }
    // One of the names as the guard would make it the guard's.
    if (fieldNamed(name.data(), name.size()) >= 0) {
      guard_ = Guard::Void;
      refuse(Refusal::Kind::NotAGuard, line, kind);
      return;
    }
    guard_ = Guard::Opened;
    guardName_ = name;
    guardKind_ = kind;
    guardLine_ = line;
    return;
  }

  if (kind == "endif" && guard_ == Guard::Defined) {
    guard_ = Guard::Closed;
    return;
  }

  if (kind != "define") {
    if (guard_ == Guard::Opened) {
      guard_ = Guard::Void;
      guardBroken = true;
    }
    refuse(Refusal::Kind::Directive, line, kind);
    return;
  }

  words.skipBlanks();
  const char* name = words.p;
  const char* p = identifierEnd(name, words.end);
  const size_t nameLength = static_cast<size_t>(p - name);
  if (guard_ == Guard::Opened) {
    // The guard's own definition, with or without a value, comes next.
    // A value that holds one of the names would be read in its place.
    const bool holdsName = holdsFieldName(std::string(p, words.end));
    if (nameLength == guardName_.size() &&
        std::memcmp(name, guardName_.data(), nameLength) == 0 && (p == words.end || *p != '(') &&
        !holdsName) {
      guard_ = Guard::Defined;
      guardDefinitionEnd_ = directiveEnd_;
      return;
    }
    guard_ = Guard::Void;
    refuse(Refusal::Kind::NotAGuard, guardLine_, guardKind_);
  }
  const int field = nameLength == 0 ? -1 : fieldNamed(name, nameLength);
  if (field < 0) {
    refuse(Refusal::Kind::OtherDefine, line, std::string(name, nameLength));
    return;
  }
  // The reader looks for the name in the raw bytes, where a splice hides
  // it; read on, for the numbers that the way forward carries.
  if (splitAt(static_cast<size_t>(name - directive_), nameLength)) {
    refuse(Refusal::Kind::SplitName, line, std::string(name, nameLength));
  }
  parseFieldDefinition(field, name, nameLength, p, words.end);
}

// "# define NAME value": a value that holds a digit or none at all; a
// definition with one integer literal, alone or in parentheses, with an
// optional suffix, is kept for what it says.
void HeaderCheck::parseFieldDefinition(int field, const char* name, size_t nameLength,
                                       const char* p, const char* end) {
  const uint64_t line = directiveLine_;
  const std::string fullName(name, nameLength);
  const std::string prefix = fullName.substr(0, nameLength - kNameLength);
  if (firstNameLine_ == 0) {
    prefix_ = prefix;
    firstName_ = fullName;
    firstNameLine_ = line;
  } else if (prefix != prefix_) {
    refuse(Refusal::Kind::OtherPrefix, line, fullName, firstName_);
  }
  if (named_[field]) refuse(Refusal::Kind::Redefined, line, fullName);
  // Longer than numra would write back within the longest directive.
  if (prefix.size() > kLongestPrefix) refuse(Refusal::Kind::LongPrefix, line);
  named_[field] = true;

  // A '(' straight after the name makes a function-like macro.
  if (p < end && *p == '(') {
    refuse(Refusal::Kind::FunctionLike, line, fullName);
    return;
  }
  Words words{p, end};
  if (words.atEnd()) {
    noteDefinition();
    return;  // no value: the reader keeps the number it starts from
  }
  uint64_t value = 0;
  bool string = false;
  if (!readValue(words, value, string)) {
    refuse(Refusal::Kind::NotANumber, line, fullName);
    return;
  }
  noteDefinition();
  FieldDefinition& definition = definitions_[field];
  if (definition.found) return;
  definition.found = true;
  definition.string = string;
  definition.value = value;
  definition.line = line;
  definition.name = fullName;
}

// Whether the directive's last token is R, LR, uR, UR or u8R, which make
// the literal after it a raw one: read to its own delimiter, across lines
// and comments, and never a line splice inside.
bool HeaderCheck::endsInRawPrefix() const {
  size_t start = directiveLength_;
  while (start > 0 && isIdentifier(directive_[start - 1])) --start;
  const std::string word(directive_ + start, directiveLength_ - start);
  return word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R";
}

// A CR that no LF follows ends a line for the compiler, and none for the
// reader, which would take the lines after it for part of the comment.
void HeaderCheck::findLoneCR(const char* p, const char* stop, const char* end) {
  for (p = find(p, stop, '\r'); p != stop; p = find(p + 1, stop, '\r')) {
    if (p + 1 == end) {
      pendingCR_ = true;  // the next piece tells
      return;
    }
    if (p[1] != '\n') {
      refuseLoneCR(lineNumber_);
      return;
    }
  }
}

const char* HeaderCheck::code(const char* p, const char* end) {
  if (line_ == Line::Blank) {
    while (p < end && (*p == '\n' || isBlank(*p))) {
      if (*p++ != '\n') continue;
      ++lineNumber_;
      while (end - p >= kChunk && chunkIsNewlines(p)) {
        lineNumber_ += kChunk;
        p += kChunk;
      }
      lineStart_ = offsetOf(p);
      lineCommentLine_ = 0;
    }
    if (p == end) return p;
    const char c = *p++;
    if (c == '#') {
      line_ = Line::Directive;
      directiveLine_ = lineNumber_;
      directiveStart_ = lineStart_;
      thing(offsetOf(p - 1));
      directiveCommented_ = lineCommentLine_ != 0;
      directiveCommentLine_ = lineCommentLine_;
      splices_.clear();
      directiveLength_ = 0;
      directiveOverflow_ = false;
      token_ = Token::None;
      separator_ = false;
      cDiffers_ = false;
      rawString_ = false;
      append('#');
    } else if (c == '/') {
      slash_ = offsetOf(p - 1);
      state_ = State::Slash;
    } else if (c == '\\') {
      backslash(State::Code);
    } else {
      foreign();
      if (c == '"' || c == '\'') {
        quote_ = c;
        state_ = State::Literal;
      }
    }
    return p;
  }

  if (line_ == Line::Directive) {
    while (p < end && !special(*p) && !directiveOverflow_) append(*p++);
  }
  while (p < end && !special(*p)) ++p;
  if (p == end) return p;
  const char c = *p++;
  switch (c) {
    case '\n': endLine(p); break;
    case '/':
      // C reads what follows a ' between digits as part of a literal.
      if (line_ == Line::Directive && separator_) cDiffers_ = true;
      slash_ = offsetOf(p - 1);
      state_ = State::Slash;
      break;
    case '\\': backslash(State::Code); break;
    default:  // a quote
      if (line_ == Line::Directive) {
        if (c == '\'' && token_ == Token::Number) {
          state_ = State::Quote;
          break;
        }
        if (separator_) cDiffers_ = true;
        if (c == '"' && token_ == Token::Identifier && endsInRawPrefix()) rawString_ = true;
        append(c);
      }
      quote_ = c;
      state_ = State::Literal;
      break;
  }
  return p;
}

const char* HeaderCheck::literal(const char* p, const char* end) {
  const char* start = p;
  while (p < end && *p != quote_ && *p != '\\' && *p != '\n') ++p;
  if (line_ == Line::Directive) {
    for (const char* q = start; q < p && !directiveOverflow_; ++q) append(*q);
  }
  if (p == end) return p;
  const char c = *p++;
  if (c == '\\') {
    backslash(State::Literal);
  } else if (c == '\n') {
    // An unended literal ends with its line.
    state_ = State::Code;
    endLine(p);
  } else {
    if (line_ == Line::Directive) append(c);
    state_ = State::Code;
  }
  return p;
}

// Whether a '/' at `q` ends the comment: only line splices stand between it
// and a '*'. What lies before `from` is told by star_.
bool HeaderCheck::closesComment(const char* from, const char* q) const {
  for (;;) {
    if (q == from) return star_;
    const char c = *--q;
    if (c == '*') return true;
    if (c != '\n' && c != '\r') return false;
    if (c == '\n' && q > from && q[-1] == '\r') --q;
    while (q > from && isSpliceBlank(q[-1])) --q;
    if (q == from || q[-1] != '\\') return false;
    --q;
  }
}

const char* HeaderCheck::blockComment(const char* p, const char* end) {
  for (const char* slash = find(p, end, '/'); slash != end; slash = find(slash + 1, end, '/')) {
    if (closesComment(p, slash)) {
      lineNumber_ += newlines(p, slash);
      state_ = State::Code;
      commentEnded(offsetOf(slash + 1), false);
      return slash + 1;
    }
  }
  lineNumber_ += newlines(p, end);
  // A splice after a '*' that the piece ends in may go on in the next.
  const bool cr = end[-1] == '\r';
  const char* q = cr ? end - 1 : end;
  while (q > p && isSpliceBlank(q[-1])) --q;
  if (q > p && q[-1] == '\\' && closesComment(p, q - 1)) {
    backslash(State::BlockComment);
    spliceCR_ = cr;
    star_ = true;
  } else {
    star_ = closesComment(p, end);
  }
  return end;
}

const char* HeaderCheck::lineComment(const char* p, const char* end, const char* data) {
  if (pendingCR_) {
    pendingCR_ = false;
    if (*p != '\n') refuseLoneCR(lineNumber_);
  }
  for (;;) {
    const char* newline = find(p, end, '\n');
    if (loneCR_ == 0) findLoneCR(p, newline, end);
    if (newline == end) return end;
    p = newline + 1;
    // A backslash, maybe blanks, then the line end: the comment goes on.
    const char* q = newline;
    while (q > data && (isSpliceBlank(q[-1]) || q[-1] == '\r')) --q;
    if (q > data ? q[-1] == '\\' : tailJoins_) {
      ++lineNumber_;
      continue;
    }
    commentEnded(offsetOf(newline), true);
    endLine(p);
    // The next line a comment too, as in a block of them: read on here.
    if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
      p += 2;
      for (int lines; end - p >= kCommentChunk + 2 && (lines = commentLinesIn(p)) >= 0;
           p += kCommentChunk) {
        lineNumber_ += static_cast<uint64_t>(lines);
      }
      continue;
    }
    state_ = State::Code;
    return p;
  }
}

// A line splice joined two lines: where it stood in a directive is kept, so
// that one inside a word is found.
void HeaderCheck::spliced() {
  state_ = spliceReturn_;
  if (line_ == Line::Directive && spliceReturn_ == State::Code && splices_.size() < 64) {
    splices_.push_back(static_cast<uint16_t>(directiveLength_));
  }
}

void HeaderCheck::backslash(State back) {
  state_ = State::Splice;
  spliceReturn_ = back;
  spliceBlanks_ = false;
  spliceCR_ = false;
}

// A backslash that joins no lines, before the byte that showed it, which is
// read next.
void HeaderCheck::plainBackslash() {
  const bool directive = line_ == Line::Directive;
  switch (spliceReturn_) {
    case State::Code:
    case State::Slash:
      // A '\' (after a '/' that then opens no comment) that is a byte of its own.
      if (line_ == Line::Blank) foreign();
      if (directive) {
        if (spliceReturn_ == State::Slash) append('/');
        append('\\');
        if (spliceBlanks_) append(' ');
      }
      state_ = State::Code;
      break;
    case State::Literal:
      state_ = State::Escape;
      if (spliceBlanks_) {
        // It escapes the first blank.
        if (directive) {
          append('\\');
          append(' ');
        }
        state_ = State::Literal;
      }
      break;
    case State::Escape:  // an escaped backslash
      if (directive) {
        append('\\');
        append('\\');
        if (spliceBlanks_) append(' ');
      }
      state_ = State::Literal;
      break;
    default:  // after a '*' in a comment
      star_ = false;
      state_ = State::BlockComment;
      break;
  }
}

void HeaderCheck::feed(const char* data, size_t size) {
  const char* p = data;
  const char* end = data + size;
  if (size == 0) return;
  piece_ = data;
  scanPiece(data, end);
  // A UTF-8 byte-order mark; part of one is not blank.
  static const char kMark[] = "\xEF\xBB\xBF";
  for (; markRead_ < 3 && p < end; ++markRead_, ++p) {
    if (*p != kMark[markRead_]) {
      if (markRead_ > 0) foreign();
      markRead_ = 3;
      break;
    }
    // A mark is kept before numra's lines, as the text's own.
    if (markRead_ == 2) {
      thing(0);
      lineStart_ = 3;
    }
  }
  while (p < end) {
    switch (state_) {
      case State::Code:
        p = code(p, end);
        break;
      case State::Slash:
        state_ = State::Code;
        if (*p == '*') {
          ++p;
          star_ = false;
          state_ = State::BlockComment;
          commentLine_ = lineNumber_;
          noteComment();
          // A comment stands for one blank.
          if (line_ == Line::Directive) append(' ');
        } else if (*p == '/') {
          ++p;
          state_ = State::LineComment;
          noteComment();
        } else if (*p == '\\') {
          ++p;
          backslash(State::Slash);
        } else if (line_ == Line::Directive) {
          append('/');
        } else if (line_ == Line::Blank) {
          foreign();
        }
        break;
      case State::Splice:
        // A backslash, maybe blanks, then a line end (LF, CR LF or a CR
        // alone) joins two lines, which are counted by their LFs.
        if (spliceCR_) {
          if (*p == '\n') {
            ++p;
            ++lineNumber_;
          }
          spliced();
        } else if (isSpliceBlank(*p)) {
          ++p;
          spliceBlanks_ = true;
        } else if (*p == '\n') {
          ++p;
          ++lineNumber_;
          spliced();
        } else if (*p == '\r') {
          ++p;
          spliceCR_ = true;
        } else {
          plainBackslash();
        }
        break;
      case State::BlockComment:
        p = blockComment(p, end);
        break;
      case State::LineComment:
        p = lineComment(p, end, data);
        break;
      case State::Literal:
        p = literal(p, end);
        break;
      case State::Escape:
        // The byte after an escaping backslash, which may join two lines
        // itself; one spliced past lets a line end end the literal.
        if (*p == '\\') {
          ++p;
          backslash(State::Escape);
          break;
        }
        if (line_ == Line::Directive) append('\\');
        if (*p != '\n' && *p != '\r') {
          if (line_ == Line::Directive) append(*p);
          ++p;
        }
        state_ = State::Literal;
        break;
      case State::Quote:
        // A ' inside a number that a digit or a letter follows is a digit
        // separator, as C++ reads it; else it begins a character literal.
        if (separator_ && !isIdentifier(*p)) cDiffers_ = true;
        append('\'');
        if (isIdentifier(*p)) {
          token_ = Token::Number;
          separator_ = true;
          state_ = State::Code;
        } else {
          quote_ = '\'';
          state_ = State::Literal;
        }
        break;
    }
  }
  // Whether the blanks at the end of this piece follow a backslash.
  const char* q = end;
  while (q > data && (isSpliceBlank(q[-1]) || q[-1] == '\r')) --q;
  if (q > data) tailJoins_ = q[-1] == '\\';
  pieceOffset_ += size;
  piece_ = end;
}

// What the raw bytes of a piece say before it is read as C: the first
// line's end, a "?\?/" (a backslash to ISO C, which may join lines or end a
// comment where numra sees neither), and the first field's name where it
// stands before any definition, as the reader would find it.
void HeaderCheck::scanPiece(const char* data, const char* end) {
  const size_t size = static_cast<size_t>(end - data);
  const auto lineOf = [&](const char* at) { return lineNumber_ + newlines(data, at); };
  const char* newline = find(data, end, '\n');
  if (!firstLineEnded_ && newline != end) {
    const char before = newline > data ? newline[-1] : lastByte_;
    frame_.lineEnd = before == '\r' ? "\r\n" : "\n";
    firstLineEnded_ = true;
  }
  // Early names whose line had not ended end at this piece's first newline.
  for (size_t i = early_.size(); i > 0 && early_[i - 1].lineEnd == 0 && newline != end; --i) {
    early_[i - 1].lineEnd = offsetOf(newline);
  }
  // A trigraph that began in the last piece ends in this one.
  char window[4] = {trigraphCarry_[0], trigraphCarry_[1], data[0], size > 1 ? data[1] : '\0'};
  for (unsigned from = 2 - questions_; from < 2; ++from) {
    if (trigraphAt(window + from, window + 4) == '/') refuseRaw(Refusal::Kind::Trigraph, lineNumber_, "?\?/");
  }
  for (const char* q = find(data, end, '?'); q != end; q = find(q + 1, end, '?')) {
    if (trigraphAt(q, end) == '/') {
      refuseRaw(Refusal::Kind::Trigraph, lineOf(q), "?\?/");
      break;
    }
  }
  questions_ = 0;
  for (const char* q = end; q > data && questions_ < 2 && q[-1] == '?'; --q) ++questions_;
  if (size == 1 && questions_ == 1 && trigraphCarry_[1] == '?') questions_ = 2;
  trigraphCarry_[0] = size > 1 ? end[-2] : trigraphCarry_[1];
  trigraphCarry_[1] = end[-1];
  lastByte_ = end[-1];

  // Where the line that the next piece begins in began, which only the
  // search for early names asks.
  if (anyDefinition_) return;
  findEarlyNames(data, end);
  if (newline == end) return;
  for (const char* q = end; q > data; --q) {
    if (q[-1] == '\n') {
      physicalLineStart_ = offsetOf(q);
      break;
    }
  }
}

// The first field's name in [data, end), and across the piece before it.
void HeaderCheck::findEarlyNames(const char* data, const char* end) {
  const size_t size = static_cast<size_t>(end - data);
  const size_t length = sizeof kFirstName - 1;
  const auto note = [&](uint64_t offset, uint64_t line, uint64_t lineBegin, uint64_t lineEnd) {
    if (early_.size() == kMostEarlyNames) {
      // The first name past those kept track of; a later piece's are later.
      if (earlyOverflow_ == 0) {
        earlyOverflow_ = offset + 1;
        earlyOverflowLine_ = line;
      }
      return false;
    }
    EarlyName name;
    name.offset = offset;
    name.line = line;
    name.lineBegin = lineBegin;
    name.lineEnd = lineEnd;
    early_.push_back(name);
    return true;
  };
  const std::string joined = nameCarry_ + std::string(data, std::min(size, length - 1));
  for (size_t at = joined.find(kFirstName); at != std::string::npos && at < nameCarry_.size();
       at = joined.find(kFirstName, at + 1)) {
    const char* lineEnd = find(data, end, '\n');
    if (!note(pieceOffset_ - nameCarry_.size() + at, lineNumber_, physicalLineStart_,
              lineEnd != end ? offsetOf(lineEnd) : 0)) {
      return;
    }
  }
  for (const char* q = data; static_cast<size_t>(end - q) >= length;) {
    const char* at = findText(q, end, kFirstName, length);
    if (at == nullptr) break;
    const char* begin = at;
    while (begin > data && begin[-1] != '\n') --begin;
    const char* lineEnd = find(at, end, '\n');
    if (!note(offsetOf(at), lineNumber_ + newlines(data, at),
              begin > data || begin[0] == '\n' ? offsetOf(begin) : physicalLineStart_,
              lineEnd != end ? offsetOf(lineEnd) : 0)) {
      return;
    }
    q = at + 1;
  }
  if (size >= length - 1) {
    nameCarry_.assign(end - (length - 1), end);
  } else {
    nameCarry_.append(data, size);
    if (nameCarry_.size() > length - 1) nameCarry_.erase(0, nameCarry_.size() - (length - 1));
  }
}

void HeaderCheck::finish() {
  // The compiler stops at a comment that never ends; what a reader takes
  // from inside it, no program ever saw.
  const bool inComment = state_ == State::BlockComment ||
                         (state_ == State::Splice && spliceReturn_ == State::BlockComment);
  if (markRead_ > 0 && markRead_ < 3) foreign();
  const bool pending = state_ == State::Slash ||
                       (state_ == State::Splice && !spliceCR_ &&
                        (spliceReturn_ == State::Code || spliceReturn_ == State::Slash));
  if (pending && line_ == Line::Blank) foreign();
  if (pending && line_ == Line::Directive) {
    append(state_ == State::Splice && spliceReturn_ == State::Code ? '\\' : '/');
  }
  if (state_ == State::Quote) append('\'');
  if (state_ == State::LineComment) commentEnded(pieceOffset_, true);
  state_ = State::Code;
  directiveEnd_ = pieceOffset_;
  if (line_ == Line::Directive) parseDirective();
  line_ = Line::Blank;
  if (inComment) refuse(Refusal::Kind::UnendedComment, commentLine_);
  // A guard must be closed, at the end.
  if (guard_ == Guard::Opened || guard_ == Guard::Defined) {
    refuse(Refusal::Kind::NotAGuard, guardLine_, guardKind_);
  }
  settleFrame();
}

// Where numra's lines go: in place of the definitions; in a text that has
// none, after the guard's definition, after "#pragma once", or at the end.
void HeaderCheck::settleFrame() {
  const uint64_t size = pieceOffset_;
  // A file that is no header keeps only that reason.
  if (foreign_.line != 0) return;
  frame_.unfilled = !anyDefinition_;
  frame_.unguarded = guard_ != Guard::Closed && !pragmaOnce_;
  if (anyDefinition_) {
    frame_.before = firstDefinitionStart_;
    frame_.after = lastDefinitionEnd_;
  } else {
    frame_.before = guard_ == Guard::Closed ? guardDefinitionEnd_ : pragmaOnce_ ? pragmaOnceEnd_ : size;
    frame_.after = frame_.before;
  }
  frame_.textBefore = anyThing_ && firstThing_ < frame_.before;
  frame_.textAfter = anyThing_ && lastThing_ >= frame_.after;
  if (earlyOverflow_ != 0 && earlyOverflow_ - 1 < frame_.before) {
    refuseRaw(Refusal::Kind::NameBeforeDefinition, earlyOverflowLine_, kFirstName,
              std::to_string(kMostEarlyNames));
  }
  for (const EarlyName& name : early_) {
    if (name.offset >= frame_.before) break;
    ByteSpan span;
    switch (name.in) {
      case EarlyName::In::BlockComment:
        span = {name.commentBegin, name.commentEnd, name.inDirective};
        break;
      case EarlyName::In::LineComment:
        // The comment's part on the name's own line, up to a CR LF's CR.
        span = {std::max(name.commentBegin, name.lineBegin), name.lineEnd != 0 ? name.lineEnd : size,
                false};
        break;
      default:
        refuseRaw(Refusal::Kind::NameBeforeDefinition, name.line, kFirstName);
        continue;
    }
    if (!frame_.dropped.empty() && frame_.dropped.back().end >= span.begin) {
      frame_.dropped.back().end = std::max(frame_.dropped.back().end, span.end);
    } else {
      frame_.dropped.push_back(span);
    }
    if (frame_.namingCommentLine == 0) frame_.namingCommentLine = name.line;
  }
}

}  // namespace numra
