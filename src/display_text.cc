#include "display_text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace numra {

namespace {

// For each byte of `text`, whether it must be escaped.
std::vector<bool> unsafeBytes(const std::string& text) {
  std::vector<bool> unsafe(text.size(), false);
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      unsafe[i++] = c < 0x20 || c == 0x7F;
      continue;
    }
    // The length of a well-formed sequence, and the range its second byte
    // may take, which rules out overlong forms, surrogates and values past
    // U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    bool valid = length != 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    }
    if (!valid) {
      unsafe[i++] = true;
      continue;
    }
    // The C1 controls, U+0080 to U+009F, are C2 80 to C2 9F.
    const bool c1 = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    for (size_t k = 0; k < length; ++k) unsafe[i + k] = c1;
    i += length;
  }
  return unsafe;
}

bool anyOf(const std::vector<bool>& flags) {
  return std::find(flags.begin(), flags.end(), true) != flags.end();
}

void appendEscape(std::string& to, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n': to += "\\n"; return;
    case '\r': to += "\\r"; return;
    case '\t': to += "\\t"; return;
    default: break;
  }
  to += "\\x";
  to += kHex[c >> 4];
  to += kHex[c & 0xF];
}

std::string escaped(const std::string& text, const std::vector<bool>& unsafe, bool forShell) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (unsafe[i]) {
      appendEscape(out, static_cast<unsigned char>(c));
      // ksh93 reads more than two hex digits after \x: a digit that follows
      // goes into a new quoted part.
      if (forShell && c != '\n' && c != '\r' && c != '\t' && i + 1 < text.size() &&
          !unsafe[i + 1] && std::strchr("0123456789abcdefABCDEF", text[i + 1]) != nullptr) {
        // Byte 01 before an a becomes \x01'$'a. The flag test also keeps a NUL from strchr, which
        // would match its terminator.
        out += "'$'";
      }
    } else if (c == '\\') {
      // Doubled so that a backslash and an n in the text differ from an escaped newline.
      out += "\\\\";
    } else if (forShell && c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool needsEscaping(const std::string& text) { return anyOf(unsafeBytes(text)); }

std::string displayed(const std::string& text) {
  const std::vector<bool> unsafe = unsafeBytes(text);
  if (!anyOf(unsafe)) return text;
  return escaped(text, unsafe, false);
}

std::string shellWord(const std::string& text) {
  const std::vector<bool> unsafe = unsafeBytes(text);
  if (anyOf(unsafe)) return "$'" + escaped(text, unsafe, true) + "'";
  const auto safe = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_./+-=:,@%", c) != nullptr;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(), safe)) return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace numra
