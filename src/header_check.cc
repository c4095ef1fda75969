#include "header_check.h"

#include <cstring>

#include "swar.h"

namespace numra {

namespace {

using swar::bytesEqual;
using swar::countMarked;
using swar::kLow7;
using swar::kOnes;
using swar::load;

// Sixty-four bytes at a time, in loops simple enough for the compiler to
// turn into vector instructions.
constexpr std::ptrdiff_t kChunk = 64;

bool chunkHas(const char* p, char wanted) {
  unsigned char found = 0;
  for (int i = 0; i < kChunk; ++i) found |= static_cast<unsigned char>(p[i] == wanted);
  return found != 0;
}

bool chunkHasSpecial(const char* p) {
  return chunkHas(p, '\n') || chunkHas(p, '/') || chunkHas(p, '\\') || chunkHas(p, '"') ||
         chunkHas(p, '\'');
}

unsigned chunkCount(const char* p, char wanted) {
  unsigned char count = 0;
  for (int i = 0; i < kChunk; ++i) count = static_cast<unsigned char>(count + (p[i] == wanted));
  return count;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentifier(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

// The field that `name` names, with or without a prefix ending in '_', or -1.
int fieldNamed(const char* name, size_t length) {
  static const char* const kNames[] = {"VERSION_MAJOR", "VERSION_MINOR", "VERSION_BUILD"};
  constexpr size_t kLength = 13;
  if (length < kLength || (length > kLength && name[length - kLength - 1] != '_')) return -1;
  for (int field = 0; field < 3; ++field) {
    if (std::memcmp(name + length - kLength, kNames[field], kLength) == 0) return field;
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

}  // namespace

void HeaderCheck::foreign() {
  if (foreignLine_ == 0) foreignLine_ = lineNumber_;
  line_ = Line::Foreign;
}

void HeaderCheck::append(char c) {
  if (directiveLength_ < kDirectiveCapacity) {
    directive_[directiveLength_++] = c;
  } else if (!isBlank(c)) {
    directiveOverflow_ = true;
  }
}

void HeaderCheck::endLine() {
  if (line_ == Line::Directive) parseDirective();
  line_ = Line::Blank;
  ++lineNumber_;
}

// "# define NAME value", where value is an integer literal, alone or in
// parentheses, with an optional integer suffix.
void HeaderCheck::parseDirective() {
  const char* p = directive_ + 1;  // past the '#'
  const char* end = directive_ + directiveLength_;
  auto skipBlanks = [&] {
    const char* start = p;
    while (p < end && isBlank(*p)) ++p;
    return p > start;
  };
  skipBlanks();
  if (end - p < 6 || std::memcmp(p, "define", 6) != 0) return;
  p += 6;
  if (!skipBlanks() || p == end || !isIdentifierStart(*p)) return;
  const char* name = p;
  while (p < end && isIdentifier(*p)) ++p;
  const int field = fieldNamed(name, static_cast<size_t>(p - name));
  if (field < 0) return;
  definesName_ = true;
  FieldDefinition& definition = definitions_[field];
  if (definition.found) return;
  const size_t nameLength = static_cast<size_t>(p - name);

  // A '(' straight after the name makes a function-like macro.
  if (!skipBlanks()) return;
  const bool parenthesised = p < end && *p == '(';
  if (parenthesised) {
    ++p;
    skipBlanks();
  }
  if (p == end || *p < '0' || *p > '9') return;
  // Decimal, octal (a leading 0), hexadecimal (0x) or binary (0b).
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
  uint64_t value = 0;
  for (; p < end && digitValue(*p) < base; ++p) {
    const uint64_t digit = digitValue(*p);
    if (value > (UINT64_MAX - digit) / base) return;  // no integer type holds it
    value = value * base + digit;
  }
  // u, l, ll, and u with either, in any case and order.
  const char* suffix = p;
  while (p < end && isIdentifier(*p)) ++p;
  std::string letters(suffix, p);
  for (char& c : letters) c = static_cast<char>(c == 'U' ? 'u' : c == 'L' ? 'l' : c);
  if (!letters.empty() && letters != "u" && letters != "l" && letters != "ll" &&
      letters != "ul" && letters != "lu" && letters != "ull" && letters != "llu") {
    return;
  }
  if (letters.find("ll") != std::string::npos) {
    const std::string raw(suffix, p);
    if (raw.find("lL") != std::string::npos || raw.find("Ll") != std::string::npos) return;
  }
  skipBlanks();
  if (parenthesised) {
    if (p == end || *p != ')') return;
    ++p;
    skipBlanks();
  }
  if (p != end || directiveOverflow_) return;
  definition.found = true;
  definition.value = value;
  definition.line = directiveLine_;
  definition.name.assign(name, nameLength);
}

const char* HeaderCheck::normal(const char* p, const char* end) {
  if (line_ == Line::Blank) {
    while (p < end) {
      if (*p == '\n') {
        ++lineNumber_;
        ++p;
        // Runs of empty lines, eight at a time.
        while (end - p >= 8 && bytesEqual(load(p), '\n') == ~kLow7) {
          lineNumber_ += 8;
          p += 8;
        }
      } else if (isBlank(*p)) {
        ++p;
      } else {
        break;
      }
    }
    if (p == end) return p;
    const char c = *p++;
    if (c == '#') {
      line_ = Line::Directive;
      directiveLine_ = lineNumber_;
      directiveLength_ = 0;
      directiveOverflow_ = false;
      append('#');
    } else if (c == '/') {
      state_ = State::Slash;
    } else if (c == '\\') {
      state_ = State::Backslash;
    } else {
      foreign();
      if (c == '"' || c == '\'') {
        quote_ = c;
        state_ = State::Literal;
      }
    }
    return p;
  }

  if (line_ == Line::Directive && !directiveOverflow_) {
    while (p < end && !special(*p) && !directiveOverflow_) append(*p++);
  }
  // What no longer counts byte by byte, eight bytes at a time while they
  // hold nothing special.
  if (line_ != Line::Directive || directiveOverflow_) {
    while (end - p >= kChunk && !chunkHasSpecial(p)) p += kChunk;
    while (p < end && !special(*p)) ++p;
  }
  if (p == end) return p;
  const char c = *p++;
  switch (c) {
    case '\n': endLine(); break;
    case '/': state_ = State::Slash; break;
    case '\\': state_ = State::Backslash; break;
    default:  // a quote
      if (line_ == Line::Directive) append(c);
      quote_ = c;
      state_ = State::Literal;
      break;
  }
  return p;
}

const char* HeaderCheck::blockComment(const char* p, const char* end) {
  for (;;) {
    // A chunk at a time while it holds no '/' at all, then eight bytes at
    // a time while they hold no "*/": a comment of any length, of any
    // bytes, costs the same per byte.
    while (end - p >= kChunk + 1 && !chunkHas(p, '/')) {
      lineNumber_ += chunkCount(p, '\n');
      star_ = p[kChunk - 1] == '*';
      p += kChunk;
    }
    while (end - p >= 8) {
      const uint64_t word = load(p);
      const uint64_t stars = bytesEqual(word, '*');
      const uint64_t closing = bytesEqual(word, '/') & ((stars << 8) | (star_ ? 0x80u : 0u));
      if (closing != 0) break;
      const uint64_t newlines = bytesEqual(word, '\n');
      if (newlines != 0) lineNumber_ += countMarked(newlines);
      star_ = (stars >> 63) != 0;
      p += 8;
    }
    const char* stop = end - p < 8 ? end : p + 8;
    for (; p < stop; ++p) {
      const char c = *p;
      if (c == '/' && star_) {
        state_ = State::Normal;
        return p + 1;
      }
      star_ = c == '*';
      if (c == '\n') ++lineNumber_;
    }
    if (p == end) return p;
  }
}

const char* HeaderCheck::lineComment(const char* p, const char* end, const char* data) {
  // The byte `back` places before `at`, also from the previous piece.
  auto before = [&](const char* at, int back) {
    const std::ptrdiff_t index = (at - data) - back;
    return index >= 0 ? data[index] : before_[-index - 1];
  };
  for (;;) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) return end;
    const char* newline = static_cast<const char*>(found);
    p = newline + 1;
    const bool joined = before(newline, 1) == '\\' ||
                        (before(newline, 1) == '\r' && before(newline, 2) == '\\');
    if (!joined) {
      state_ = State::Normal;
      endLine();
      return p;
    }
    ++lineNumber_;
  }
}

const char* HeaderCheck::literal(const char* p, const char* end) {
  while (p < end && *p != quote_ && *p != '\\' && *p != '\n') ++p;
  if (p == end) return p;
  const char c = *p++;
  if (c == '\\') {
    state_ = State::LiteralEscape;
  } else if (c == '\n') {
    // An unended literal ends with its line.
    state_ = State::Normal;
    endLine();
  } else {
    if (line_ == Line::Directive) append(c);
    state_ = State::Normal;
  }
  return p;
}

void HeaderCheck::feed(const char* data, size_t size) {
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    switch (state_) {
      case State::Start: {
        static const char kMark[] = "\xEF\xBB\xBF";
        if (*p == kMark[bomMatched_]) {
          ++p;
          if (++bomMatched_ == 3) state_ = State::Normal;
          break;
        }
        // Part of a mark is not blank.
        if (bomMatched_ > 0) foreign();
        state_ = State::Normal;
        break;
      }
      case State::Normal:
        p = normal(p, end);
        break;
      case State::Slash:
        state_ = State::Normal;
        if (*p == '*') {
          ++p;
          star_ = false;
          state_ = State::BlockComment;
          // A comment stands for one blank.
          if (line_ == Line::Directive) append(' ');
        } else if (*p == '/') {
          ++p;
          state_ = State::LineComment;
        } else if (line_ == Line::Directive) {
          append('/');
        } else if (line_ == Line::Blank) {
          foreign();
        }
        break;
      case State::Backslash:
      case State::BackslashCR:
        if (*p == '\n') {
          // Joins this line to the next.
          ++p;
          ++lineNumber_;
          state_ = State::Normal;
        } else if (*p == '\r' && state_ == State::Backslash) {
          ++p;
          state_ = State::BackslashCR;
        } else {
          if (line_ == Line::Blank) foreign();
          if (line_ == Line::Directive) {
            append('\\');
            if (state_ == State::BackslashCR) append('\r');
          }
          state_ = State::Normal;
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
      case State::LiteralEscape:
      case State::LiteralEscapeCR:
        if (*p == '\n') {
          ++lineNumber_;
          ++p;
        } else if (*p == '\r' && state_ == State::LiteralEscape) {
          ++p;
          state_ = State::LiteralEscapeCR;
          break;
        } else if (state_ == State::LiteralEscape) {
          ++p;  // the escaped byte
        }
        state_ = State::Literal;
        break;
    }
  }
  if (size >= 2) {
    before_[0] = data[size - 1];
    before_[1] = data[size - 2];
  } else if (size == 1) {
    before_[1] = before_[0];
    before_[0] = data[0];
  }
}

void HeaderCheck::finish() {
  switch (state_) {
    case State::Start:
      if (bomMatched_ > 0) foreign();
      break;
    case State::Slash:
    case State::Backslash:
    case State::BackslashCR:
      if (line_ == Line::Blank) foreign();
      break;
    default:
      break;
  }
  state_ = State::Normal;
  if (line_ == Line::Directive) parseDirective();
  line_ = Line::Blank;
}

}  // namespace numra
