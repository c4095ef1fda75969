#include "header_check.h"

#include <string.h>  // memmem, where the C library has it

#include <algorithm>
#include <cstring>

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

// How many newlines [p, end) holds.
uint64_t newlines(const char* p, const char* end) {
  return static_cast<uint64_t>(std::count(p, end, '\n'));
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
bool special(char c) { return c == '\n' || c == '/' || c == '"' || c == '\''; }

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

const SpliceFilter::Run& SpliceFilter::runAt(size_t at) const {
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), at,
                                       [](size_t a, const Run& run) { return a < run.at; });
  return after[-1];
}

bool SpliceFilter::startsRun(size_t at) const { return runAt(at).at == at; }

bool SpliceFilter::loneCRIn(size_t from, size_t to, uint64_t& lines) const {
  for (auto run = std::lower_bound(runs_.begin(), runs_.end(), from,
                                   [](const Run& r, size_t a) { return r.at < a; });
       run != runs_.end() && run->at <= to; ++run) {
    if (run->anyLoneCR) {
      lines = run->crLines;
      return true;
    }
  }
  return false;
}

// The next byte handed on stands at `raw` in the text.
void SpliceFilter::mapNext(uint64_t raw) {
  Run& last = runs_.back();
  if (last.raw + (out_.size() - last.at) == raw) return;
  if (last.at == out_.size()) {
    last.raw = raw;
    return;
  }
  runs_.push_back({out_.size(), raw, lines_, 0, false, false, false});
}

// A splice ends before `raw`; `lineEnd`, it took out an LF.
void SpliceFilter::splice(uint64_t raw, bool lineEnd, bool loneCR) {
  if (runs_.back().at != out_.size()) runs_.push_back({out_.size(), 0, 0, 0, false, false, false});
  Run& run = runs_.back();
  if (loneCR && !run.anyLoneCR) run.crLines = lines_;
  if (lineEnd) ++lines_;
  run.raw = raw;
  run.lines = lines_;
  run.spliced = true;
  run.loneCR = loneCR;
  run.anyLoneCR = run.anyLoneCR || loneCR;
}

// What follows a backslash at `backslash`, from the byte `at` of the piece
// on: blanks, then a line end that makes a splice, or anything else, before
// which the backslash (and one blank for all its blanks) is handed on.
size_t SpliceFilter::afterBackslash(const char* data, size_t size, uint64_t offset, size_t at,
                                    uint64_t backslash, bool blanks) {
  for (; at < size && isSpliceBlank(data[at]); ++at) blanks = true;
  if (at == size) {
    held_ = Held::Backslash;
    heldAt_ = backslash;
    heldBlanks_ = blanks;
    return size;
  }
  if (data[at] == '\n') {
    splice(offset + at + 1, true, false);
    return at + 1;
  }
  if (data[at] == '\r') return afterCR(data, size, offset, at + 1);
  mapNext(backslash);
  out_ += '\\';
  if (blanks) out_ += ' ';
  mapNext(offset + at);
  return at;
}

// A splice's CR stood before the byte `at`: an LF there is the splice's too.
size_t SpliceFilter::afterCR(const char* data, size_t size, uint64_t offset, size_t at) {
  if (at == size) {
    held_ = Held::CR;
    return size;
  }
  const bool lf = data[at] == '\n';
  splice(offset + at + (lf ? 1 : 0), lf, !lf);
  return at + (lf ? 1 : 0);
}

// The first "?\?/" that ends in [data, data + size), also one that began in
// the last piece.
void SpliceFilter::findTrigraph(const char* data, size_t size) {
  static const char kTrigraph[] = "?\?/";
  // One that began in the last piece ends in this one's first two bytes.
  const std::string across = std::string(tail_, 2) + std::string(data, std::min<size_t>(size, 2));
  trigraph_ = across.find(kTrigraph) != std::string::npos ? 0 : -1;
  const char* end = data + size;
  for (const char* q = find(data, end, '?'); trigraph_ < 0 && q != end; q = find(q + 1, end, '?')) {
    if (end - q >= 3 && q[1] == '?' && q[2] == '/') trigraph_ = q - data;
  }
  tail_[0] = size > 1 ? data[size - 2] : tail_[1];
  tail_[1] = data[size - 1];
}

void SpliceFilter::feed(const char* data, size_t size, uint64_t offset) {
  findTrigraph(data, size);
  // A splice that the last piece's text ends in stands before this one's.
  Run first;
  if (runs_.back().at == size_) first = runs_.back();
  first.at = 0;
  first.raw = offset;
  first.lines = lines_;
  runs_.assign(1, first);
  // A piece without a backslash is handed on as it is, without a copy.
  if (held_ == Held::None && std::memchr(data, '\\', size) == nullptr) {
    text_ = data;
    size_ = size;
    return;
  }
  out_.clear();
  const Held held = held_;
  held_ = Held::None;
  size_t at = held == Held::CR          ? afterCR(data, size, offset, 0)
              : held == Held::Backslash ? afterBackslash(data, size, offset, 0, heldAt_, heldBlanks_)
                                        : 0;
  while (at < size) {
    const char* backslash = find(data + at, data + size, '\\');
    const size_t stop = static_cast<size_t>(backslash - data);
    out_.append(data + at, stop - at);
    if (stop == size) break;
    at = afterBackslash(data, size, offset, stop + 1, offset + stop, false);
  }
  text_ = out_.data();
  size_ = out_.size();
}

void HeaderCheck::foreign(uint64_t line) {
  if (foreign_.line == 0) foreign_ = {Refusal::Kind::Foreign, line, "", ""};
  line_ = Line::Foreign;
}

void HeaderCheck::refuse(Refusal::Kind kind, uint64_t line, std::string name, std::string other) {
  if (refusal_.kind != Refusal::Kind::None) return;
  refusal_ = {kind, line, std::move(name), std::move(other)};
}

// A reason found in the raw bytes, ahead of the lines before it: the
// earliest is kept.
void HeaderCheck::refuseRaw(Refusal::Kind kind, uint64_t line, std::string name,
                            std::string other) {
  if (rawRefusal_.kind != Refusal::Kind::None && rawRefusal_.line <= line) return;
  rawRefusal_ = {kind, line, std::move(name), std::move(other)};
}

void HeaderCheck::refuseLoneCR(uint64_t line) {
  if (loneCR_ == 0) loneCR_ = line;
}

Refusal HeaderCheck::refusal() const {
  // Found ahead of the rest of their piece: the earliest line of them.
  Refusal first = refusal_;
  if (rawRefusal_.kind != Refusal::Kind::None &&
      (first.kind == Refusal::Kind::None || rawRefusal_.line < first.line)) {
    first = rawRefusal_;
  }
  // A lone CR, on the line it ends, says more than what it cut short.
  if (loneCR_ != 0 && (first.kind == Refusal::Kind::None || loneCR_ <= first.line)) {
    first = {Refusal::Kind::LoneCR, loneCR_, "", ""};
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
  lineStart_ = offsetAfter(after);
  lineCommentLine_ = 0;
  if (line_ == Line::Directive) {
    directiveEnd_ = lineStart_;
    parseDirective();
  }
  line_ = Line::Blank;
  ++lineNumber_;
}

// A comment begins at slash_, and its second byte at `at`: among the
// definitions a rewrite drops it.
void HeaderCheck::noteComment(const char* at) {
  commentBegin_ = slash_;
  thing(slash_);
  const uint64_t line = lineAt(at);
  if (line_ == Line::Directive) {
    if (!directiveCommented_) directiveCommentLine_ = line;
    directiveCommented_ = true;
  } else {
    if (lineCommentLine_ == 0) lineCommentLine_ = line;
    if (anyDefinition_ && commentSinceDefinition_ == 0) commentSinceDefinition_ = line;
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
  for (const char* q = directive_; q < directive_ + directiveLength_; ++q) {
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
  // The first definition with a value is the one the reader takes.
  if (!definitions_[field].found) definitions_[field] = {true, string, value, line, fullName};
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
// reader, which would take the lines after it for part of the comment. The
// CR of a splice counts, which the filter took out with it.
void HeaderCheck::findLoneCR(const char* p, const char* stop, const char* end) {
  const char* from = p;
  uint64_t line = 0;
  for (p = find(p, stop, '\r'); p != stop; p = find(p + 1, stop, '\r')) {
    if (p + 1 == end) {
      pendingCR_ = true;  // the next piece tells
      pendingCRLine_ = lineAt(p);
      break;
    }
    if (p[1] != '\n' || filter_.splicedBefore(indexOf(p + 1))) {
      line = lineAt(p);
      break;
    }
  }
  // A splice's lone CR before it comes first.
  uint64_t lines = 0;
  if (filter_.loneCRIn(indexOf(from), indexOf(p), lines)) line = lineNumber_ + lines;
  if (line != 0) refuseLoneCR(line);
}

const char* HeaderCheck::code(const char* p, const char* end) {
  if (line_ == Line::Blank) {
    // Blank lines: where the last of them ends is where the next begins.
    const char* lastNewline = nullptr;
    uint64_t lines = 0;
    for (; p < end && (*p == '\n' || isBlank(*p)); ++p) {
      if (*p != '\n') continue;
      ++lines;
      lastNewline = p;
    }
    lineNumber_ += lines;
    if (lastNewline != nullptr) {
      lineStart_ = offsetAfter(lastNewline + 1);
      lineCommentLine_ = 0;
    }
    if (p == end) return p;
    const char c = *p++;
    if (c == '#') {
      line_ = Line::Directive;
      directiveLine_ = lineAt(p - 1);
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
      return p;
    }
    if (c == '/') {
      slash_ = offsetOf(p - 1);
      state_ = State::Slash;
      return p;
    }
    foreign(lineAt(p - 1));
    if (c == '"' || c == '\'') {
      quote_ = c;
      state_ = State::Literal;
    }
    return p;
  }
  return restOfLine(p, end);
}

// The rest of a directive's line or a foreign one: of a directive, its code
// is kept in directive_, with where a splice stood in it; of a foreign line,
// only its comments and literals matter.
const char* HeaderCheck::restOfLine(const char* p, const char* end) {
  const bool directive = line_ == Line::Directive;
  const char* start = p;
  const size_t length = directiveLength_;
  for (; p < end && !special(*p); ++p) {
    if (directive) append(*p);
  }
  for (const char* q = start; directive && q <= p && q < end; ++q) {
    if (filter_.splicedBefore(indexOf(q)) && splices_.size() < 64) {
      splices_.push_back(static_cast<uint16_t>(length + static_cast<size_t>(q - start)));
    }
  }
  if (p == end) return p;
  const char c = *p++;
  switch (c) {
    case '\n': endLine(p); break;
    case '/':
      // C reads what follows a ' between digits as part of a literal.
      if (directive && separator_) cDiffers_ = true;
      slash_ = offsetOf(p - 1);
      state_ = State::Slash;
      break;
    default:  // a quote
      if (directive) {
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

// After a '/' that may open a comment.
const char* HeaderCheck::slash(const char* p) {
  state_ = State::Code;
  if (*p == '*') {
    star_ = false;
    state_ = State::BlockComment;
    commentLine_ = lineAt(p);
    noteComment(p);
    // A comment stands for one blank.
    if (line_ == Line::Directive) append(' ');
    return p + 1;
  }
  if (*p == '/') {
    state_ = State::LineComment;
    noteComment(p);
    return p + 1;
  }
  if (line_ == Line::Directive) {
    append('/');
  } else if (line_ == Line::Blank) {
    foreign(lineAt(p));
  }
  return p;
}

// A ' inside a number that a digit or a letter follows is a digit
// separator, as C++ reads it; else it begins a character literal, also
// where a splice stands between them.
const char* HeaderCheck::quote(const char* p) {
  const bool separator = isIdentifier(*p) && !filter_.splicedBefore(indexOf(p));
  if (separator_ && !separator) cDiffers_ = true;
  append('\'');
  if (separator) {
    token_ = Token::Number;
    separator_ = true;
    state_ = State::Code;
  } else {
    quote_ = '\'';
    state_ = State::Literal;
  }
  return p;
}

const char* HeaderCheck::literal(const char* p, const char* end) {
  for (; p < end && *p != quote_ && *p != '\\' && *p != '\n'; ++p) {
    if (line_ == Line::Directive) append(*p);
  }
  if (p == end) return p;
  const char c = *p++;
  if (c == '\\') {
    state_ = State::Escape;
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

const char* HeaderCheck::blockComment(const char* p, const char* end) {
  for (const char* slash = find(p, end, '/'); slash != end; slash = find(slash + 1, end, '/')) {
    if (slash > p ? slash[-1] == '*' : star_) {
      lineNumber_ += newlines(p, slash);
      state_ = State::Code;
      commentEnded(offsetAfter(slash + 1), false);
      return slash + 1;
    }
  }
  lineNumber_ += newlines(p, end);
  star_ = end[-1] == '*';
  return end;
}

// Whether a comment line that ends at `q` goes on: where a splice's lone
// CR and then only blanks and CRs stand before it, as the reader sees a
// backslash before its line end; -1 where only blanks and CRs stand before
// it in this piece's text, and the last piece tells.
int HeaderCheck::joins(const char* q) const {
  for (;; --q) {
    if (filter_.splicedBefore(indexOf(q))) return filter_.loneCRBefore(indexOf(q)) ? 1 : 0;
    if (q == filter_.text()) return -1;
    if (!isSpliceBlank(q[-1]) && q[-1] != '\r') return 0;
  }
}

const char* HeaderCheck::lineComment(const char* p, const char* end) {
  if (pendingCR_) {
    pendingCR_ = false;
    if (*p != '\n' || filter_.splicedBefore(indexOf(p))) refuseLoneCR(pendingCRLine_);
  }
  for (;;) {
    const char* newline = find(p, end, '\n');
    if (loneCR_ == 0) findLoneCR(p, newline, end);
    if (newline == end) return end;
    p = newline + 1;
    const int joined = joins(newline);
    if (joined < 0 ? tailJoins_ : joined == 1) {
      ++lineNumber_;
      continue;
    }
    commentEnded(offsetOf(newline), true);
    endLine(p);
    state_ = State::Code;
    return p;
  }
}

// Reads the text that the filter handed on, up to where nothing more is
// asked of it.
void HeaderCheck::read(const char* p, const char* end) {
  while (p < end) {
    switch (state_) {
      case State::Code: p = code(p, end); break;
      case State::Slash: p = slash(p); break;
      case State::BlockComment: p = blockComment(p, end); break;
      case State::LineComment: p = lineComment(p, end); break;
      case State::Literal: p = literal(p, end); break;
      case State::Quote: p = quote(p); break;
      case State::Escape:
        // The byte after an escaping backslash; one spliced past lets a
        // line end end the literal.
        if (line_ == Line::Directive) append('\\');
        if (*p != '\n' && *p != '\r') {
          if (line_ == Line::Directive) append(*p);
          ++p;
        }
        state_ = State::Literal;
        break;
    }
    if (stopWhenDecided_ && foreign_.line != 0 && decided()) {
      stopped_ = true;
      return;
    }
  }
  // Whether a comment line that the next piece ends goes on.
  const int joined = joins(end);
  if (joined >= 0) tailJoins_ = joined == 1;
}

// After the first foreign line, a run that writes asks of the check only
// the first reason, the definitions before that line and the prefix: no
// later line can name an earlier reason once one is found or once no
// include guard is open, whose end could otherwise still come.
bool HeaderCheck::decided() const {
  return firstNameLine_ != 0 &&
         (refusal_.kind != Refusal::Kind::None || guard_ == Guard::None || guard_ == Guard::Void);
}

void HeaderCheck::feed(const char* data, size_t size) {
  if (size == 0 || stopped_) return;
  const char* p = data;
  const char* end = data + size;
  piece_ = data;
  scanPiece(data, end);
  // A UTF-8 byte-order mark; part of one is not blank.
  static const char kMark[] = "\xEF\xBB\xBF";
  for (; markRead_ < 3 && p < end; ++markRead_, ++p) {
    if (*p != kMark[markRead_]) {
      if (markRead_ > 0) foreign(1);
      markRead_ = 3;
      break;
    }
    // A mark is kept before numra's lines, as the text's own.
    if (markRead_ == 2) {
      thing(0);
      lineStart_ = 3;
    }
  }
  if (p < end) {
    const uint64_t line = lineNumber_ + splicedLines_;
    filter_.feed(p, static_cast<size_t>(end - p), rawOffset(p));
    if (filter_.trigraphAt() >= 0) {
      refuseRaw(Refusal::Kind::Trigraph, line + newlines(p, p + filter_.trigraphAt()), "?\?/");
    }
    const char* text = filter_.text();
    const size_t length = filter_.size();
    if (length > 0) {
      read(text, text + length);
      pieceEnd_ = filter_.offsetOf(length - 1) + 1;
    }
    splicedLines_ = filter_.splicedLines(length);
  }
  pieceOffset_ += size;
  piece_ = end;
}

// What the raw bytes of a piece say before it is read as C, while no
// definition is read: the first line's end, and the first field's name, as
// the reader would find it, with the line it stands on.
void HeaderCheck::scanPiece(const char* data, const char* end) {
  if (anyDefinition_) return;
  const char* newline = find(data, end, '\n');
  if (newline != end) endLines(data, newline);
  uint64_t line = lineNumber_ + splicedLines_;
  const char* counted = data;  // the newlines before it are counted in `line`
  for (const char* q = matched_ == 0 ? find(data, end, kFirstName[0]) : data; q < end; ++q) {
    if (matched_ == 1 && *q == kFirstName[0]) continue;  // a run of the first letter
    // No end of the name is also its start, so a byte that breaks a match
    // can only begin the next.
    matched_ = *q == kFirstName[matched_] ? matched_ + 1 : *q == kFirstName[0] ? 1 : 0;
    if (matched_ == sizeof kFirstName - 1) {
      matched_ = 0;
      line += newlines(counted, q);
      const uint64_t begin = lineBegin(counted, q);
      counted = q;
      const char* lineEnd = find(q, end, '\n');
      noteEarlyName(rawOffset(q + 1) - (sizeof kFirstName - 1), line, begin,
                    lineEnd != end ? rawOffset(lineEnd) : 0);
    }
    if (matched_ == 0) q = find(q + 1, end, kFirstName[0]) - 1;
  }
  lineBegin(counted, end);
  lastByte_ = end[-1];
}

// The newline at `q` of the piece at `data` ends the first line, and the
// lines of the names noted that had not ended.
void HeaderCheck::endLines(const char* data, const char* q) {
  const char before = q > data ? q[-1] : lastByte_;
  if (*frame_.lineEnd == '\0') frame_.lineEnd = before == '\r' ? "\r\n" : "\n";
  for (size_t i = early_.size(); i > 0 && early_[i - 1].lineEnd == 0; --i) {
    early_[i - 1].lineEnd = rawOffset(q);
  }
}

// Where the line that `to` stands on began: past the last newline in
// [from, to), else where the last one found so far left it.
uint64_t HeaderCheck::lineBegin(const char* from, const char* to) {
  for (const char* q = to; q > from; --q) {
    if (q[-1] == '\n') return physicalLineStart_ = rawOffset(q);
  }
  return physicalLineStart_;
}

// The first field's name at `offset`, on `line`, before any definition.
void HeaderCheck::noteEarlyName(uint64_t offset, uint64_t line, uint64_t lineBegin,
                                uint64_t lineEnd) {
  if (early_.size() == kMostEarlyNames) {
    // The first name past those kept track of; a later piece's are later.
    if (earlyOverflow_ == 0) {
      earlyOverflow_ = offset + 1;
      earlyOverflowLine_ = line;
    }
    return;
  }
  early_.push_back({offset, line, EarlyName::In::Unknown, 0, 0, lineBegin, lineEnd, false});
}

void HeaderCheck::finish() {
  if (stopped_) return;
  // The compiler stops at a comment that never ends; what a reader takes
  // from inside it, no program ever saw.
  const bool inComment = state_ == State::BlockComment;
  if (markRead_ > 0 && markRead_ < 3) foreign(1);
  // A '/' or a backslash that the text ends in is a byte of its own; one
  // after a '/' leaves the '/', and a splice's CR leaves nothing.
  const bool backslash = filter_.holdsBackslash();
  const bool pending = (state_ == State::Slash && !filter_.holdsCR()) ||
                       (state_ == State::Code && backslash);
  if (pending && line_ == Line::Blank) foreign(lineAt(nullptr));
  if (pending && line_ == Line::Directive) append(state_ == State::Code ? '\\' : '/');
  // A backslash after a ' in a number begins no separator.
  const bool spliceLast = filter_.splicedBefore(filter_.size());
  if (state_ == State::Quote && separator_ && (backslash || filter_.holdsCR() || spliceLast)) {
    cDiffers_ = true;
  }
  // A splice's lone CR that the last piece handed on no byte after, or a
  // CR that a backslash follows.
  uint64_t lines = 0;
  if (state_ == State::LineComment && filter_.loneCRIn(filter_.size(), filter_.size(), lines)) {
    refuseLoneCR(lineNumber_ + lines);
  }
  if (pendingCR_ && (backslash || filter_.holdsCR() || spliceLast)) refuseLoneCR(pendingCRLine_);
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
