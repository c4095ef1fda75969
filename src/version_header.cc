#include "version_header.h"

#include <algorithm>
#include <cstring>

namespace numra {

namespace {

// Each name from macroName() has this length: 8 for VERSION_ and 5 for the rest. The searches
// compare exactly this many bytes, so a new name must match it.
constexpr size_t kNameLength = 13;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A field's value is its index here: the values are fixed.
const char* macroName(VersionField field) {
  static const char* const kNames[] = {"VERSION_MAJOR", "VERSION_MINOR", "VERSION_BUILD"};
  return kNames[static_cast<int>(field)];
}

uint16_t& counter(VersionNumber& version, VersionField field) {
  uint16_t* const counters[] = {&version.major, &version.minor, &version.build};
  return *counters[static_cast<int>(field)];
}

uint16_t counter(const VersionNumber& version, VersionField field) {
  // The cast only shares the switch above: the value is copied out and nothing is written through
  // the reference.
  return counter(const_cast<VersionNumber&>(version), field);
}

std::string formatVersionHeader(const VersionNumber& version, const std::string& prefix) {
  StringOutput text;
  writeVersionHeader(text, version, prefix);
  return text.str();
}

std::string defaultGuard(const std::string& prefix) { return "_" + prefix + "VERSION_"; }

bool isIdentifier(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && isDigit(c))) return false;
  }
  return !text.empty();
}

const char kCopyMark[] = "/* Written by numra --copy-to; edit the header it copies, not this file. */";

namespace {

// The line end of the first line of `text`: LF, CR LF, or LF where none ends.
const char* firstLineEnd(const std::string& text) {
  const size_t newline = text.find('\n');
  return newline != std::string::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

// What the check finds in `text`, read whole.
HeaderCheck checked(const char* data, size_t size) {
  HeaderCheck check;
  check.feed(data, size);
  check.finish();
  return check;
}

}  // namespace

bool rewritable(const HeaderCheck& check) {
  return check.refusal().kind == Refusal::Kind::None && check.foreignLine() == 0;
}

std::string copyOf(const std::string& text) { return kCopyMark + std::string(firstLineEnd(text)) + text; }

CopyVerdict judgeCopy(const std::string& contents, const std::string& written,
                      const std::string& text) {
  if (contents == written) return CopyVerdict::Same;
  // An empty file is a copy that a crash cut short: copies are not flushed.
  if (contents.empty()) return CopyVerdict::Replaceable;
  // The mark ends in an LF or a CR LF.
  size_t body = sizeof kCopyMark - 1;
  if (contents.compare(0, body, kCopyMark) != 0) return CopyVerdict::Foreign;
  if (contents.compare(body, 1, "\r") == 0) ++body;
  if (contents.compare(body, 1, "\n") != 0) return CopyVerdict::Foreign;
  ++body;
  // Names are compared as names: those of a text numra would write back.
  const HeaderCheck copy = checked(contents.data() + body, contents.size() - body);
  if (!rewritable(copy) || !copy.definesAnyName()) return CopyVerdict::Foreign;
  const HeaderCheck header = checked(text.data(), text.size());
  return copy.prefix() == header.prefix() ? CopyVerdict::Replaceable : CopyVerdict::Foreign;
}

void writeVersionHeader(TextOutput& out, const VersionNumber& version, const std::string& prefix,
                        const HeaderLayout& layout) {
  const std::string& end = layout.lineEnd;
  const std::string guard = layout.guard.empty() ? defaultGuard(prefix) : layout.guard;
  out << layout.before;
  if (layout.wrap) out << "#ifndef " << guard << end << "#define " << guard << end << end;
  for (int field = 0; field < 3; ++field) {
    const VersionField which = static_cast<VersionField>(field);
    out << "#define " << prefix << macroName(which) << "\t" << counter(version, which) << end;
  }
  if (layout.pragmaOnce) out << "#pragma once" << end;
  if (layout.wrap) out << end << "#endif /* " << guard << " */" << end;
  out << layout.after;
  out.flush();
}

// The minimum of 16 leaves at least 4 free bytes after findName() keeps 12; a read into no space
// would look like the end of the input. The initialisers build on one another, so the members must
// be declared in this order.
HeaderReader::HeaderReader(ByteSource& in, size_t blockSize, size_t firstBlockSize)
    : in_(in),
      maxCapacity_(std::max<size_t>(blockSize, 16)),
      capacity_(std::min(maxCapacity_, std::max<size_t>(firstBlockSize, 16))),
      buffer_(new char[capacity_]) {}

bool HeaderReader::refill(size_t keep) {
  if (atEnd_) return false;
  if (stopWhenSettled_ && check_.settled(forWriting_)) {
    atEnd_ = true;
    return false;
  }
  // A block is read on after what the buffer holds while there is room;
  // only a full buffer lets go of all but the `keep` bytes at its end.
  if (end_ == capacity_) {
    dropped_ = dropped_ || keep < end_;
    if (capacity_ < maxCapacity_) {
      const size_t grown = std::min(capacity_ * 2, maxCapacity_);
      std::unique_ptr<char[]> larger(new char[grown]);
      std::memcpy(larger.get(), buffer_.get() + end_ - keep, keep);
      buffer_ = std::move(larger);
      capacity_ = grown;
    } else {
      std::memmove(buffer_.get(), buffer_.get() + end_ - keep, keep);
    }
    end_ = keep;
  }
  pos_ = end_ - keep;
  const std::ptrdiff_t got = in_.read(buffer_.get() + end_, capacity_ - end_);
  if (got <= 0) {
    atEnd_ = true;
    failed_ = got < 0;
    return false;
  }
  check_.feed(buffer_.get() + end_, static_cast<size_t>(got));
  end_ += static_cast<size_t>(got);
  return true;
}

bool HeaderReader::findName(const char* name) {
  for (;;) {
    const char* base = buffer_.get();
    const char* p = base + pos_;
    const char* last = base + end_;
    if (last - p >= static_cast<std::ptrdiff_t>(kNameLength)) {
      // The first letter alone is cheaper to look for, while it is rare; once
      // it is not, the rest of the block goes to the whole name's search.
      p = static_cast<const char*>(
          std::memchr(p, name[0], static_cast<size_t>(last - p) - kNameLength + 1));
      if (p != nullptr && std::memcmp(p, name, kNameLength) != 0) {
        p = findText(p + 1, last, name, kNameLength);
      }
      if (p != nullptr) {
        pos_ = static_cast<size_t>(p - base) + kNameLength;
        return true;
      }
    }
    // The name holds no newline, so a match may straddle only the last
    // kNameLength - 1 bytes and the next block.
    const size_t keep = std::min(end_ - pos_, kNameLength - 1);
    if (!refill(keep)) {
      pos_ = end_;
      return false;
    }
  }
}

bool HeaderReader::skipPastNewline() {
  for (;;) {
    const char* base = buffer_.get();
    const void* newline = std::memchr(base + pos_, '\n', end_ - pos_);
    if (newline != nullptr) {
      pos_ = static_cast<size_t>(static_cast<const char*>(newline) - base) + 1;
      return true;
    }
    if (!refill(0)) {
      pos_ = end_;
      return false;
    }
  }
}

bool HeaderReader::readVersionField(uint16_t& value, VersionField field) {
  if (!findName(macroName(field))) return false;

  // Up to the first digit, past the line's end where none comes first.
  for (;;) {
    if (pos_ == end_ && !refill(0)) return true;
    if (isDigit(buffer_[pos_])) break;
    if (buffer_[pos_++] == '\n') return true;
  }

  // Only the low 16 bits are kept, so the run may be of any length.
  uint32_t number = 0;
  while ((pos_ < end_ || refill(0)) && isDigit(buffer_[pos_])) {
    number = (number * 10 + static_cast<uint32_t>(buffer_[pos_++] - '0')) & 0xFFFFu;
  }
  value = static_cast<uint16_t>(number);
  skipPastNewline();
  return true;
}

void HeaderReader::readToEnd() {
  // The bytes are dropped here, but refill() still feeds them to check_, which must have them
  // before finish().
  while (refill(0)) {
  }
  pos_ = end_;
  check_.finish();
}

FieldsFound readVersion(HeaderReader& reader, VersionNumber& version) {
  FieldsFound found;
  found.major = reader.readVersionField(version.major, VersionField::Major);
  found.minor = found.major && reader.readVersionField(version.minor, VersionField::Minor);
  found.build = reader.readVersionField(version.build, VersionField::Build);
  return found;
}

}  // namespace numra
