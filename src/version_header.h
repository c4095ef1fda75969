// The version header: its fixed layout, the writer that produces it and the
// reader that takes the three numbers out of any text.
#ifndef NUMRA_VERSION_HEADER_H_
#define NUMRA_VERSION_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"
#include "header_check.h"
#include "text_output.h"

namespace numra {

/// Three 16-bit counters; arithmetic on them wraps modulo 65536.
struct VersionNumber {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
};

/// A field selects one counter; the values are fixed.
enum class VersionField { Major = 0, Minor = 1, Build = 2 };

/// The macro name of a field, e.g. "VERSION_MAJOR" (13 characters).
const char* macroName(VersionField field);

/// The counter of `version` that `field` selects.
uint16_t& counter(VersionNumber& version, VersionField field);

/// The counter of `version` that `field` selects, read only.
uint16_t counter(const VersionNumber& version, VersionField field);

/// The complete eight-line header for `version`. With a `prefix` (an
/// identifier ending in '_', such as "APP_"), the names are the prefix and
/// then the usual ones, and the guard is "_" + prefix + "VERSION_".
std::string formatVersionHeader(const VersionNumber& version, const std::string& prefix = "");

/// The include guard that numra writes for names with `prefix`.
std::string defaultGuard(const std::string& prefix);

/// What stands around numra's own lines in a header that it rewrites.
struct HeaderLayout {
  /// What comes before numra's lines, and what follows them.
  std::string before;
  std::string after;
  /// Neither holds a guard or "#pragma once": numra's lines go inside a
  /// guard of their own, named `guard` ("" for defaultGuard()).
  bool wrap = true;
  std::string guard;
  /// "#pragma once" follows numra's last line.
  bool pragmaOnce = false;
  /// The line end of every line that numra writes.
  std::string lineEnd = "\n";
};

/// True when `text` is a C identifier: a letter or '_', then letters,
/// digits and '_'.
bool isIdentifier(const std::string& text);

/// The first line of every copy that --copy-to writes, which no header has,
/// without its line end.
extern const char kCopyMark[];

/// Whether numra would write back the text that `check` read: no line of
/// it refuses that, and none is foreign.
bool rewritable(const HeaderCheck& check);

/// What --copy-to writes for the header text `text`: the mark, ended as
/// the text's first line is, then `text`.
std::string copyOf(const std::string& text);


/// What a file at the copy's path is to the copy of the header text `text`.
enum class CopyVerdict {
  Same,         ///< it holds exactly what the copy would
  Replaceable,  ///< an earlier copy, which the new one replaces
  Foreign,      ///< not a copy that numra wrote: left alone
};

/// The copy's policy, for every platform: `contents`, as read from the
/// file at the copy's path, against `written`, the bytes that the copy of
/// `text` would hold there. An earlier copy is the mark followed by a text
/// that numra may write back, with the names of `text`; an empty file
/// counts as one too.
CopyVerdict judgeCopy(const std::string& contents, const std::string& written,
                      const std::string& text);

/// Writes the header for `version`, its names beginning with `prefix`,
/// within `layout` (none: the complete header alone): what stands before
/// numra's lines, the three definitions (in a guard of numra's where the
/// layout has none), and what follows them; then flushes `out`. Reports
/// nothing (check out.failed() afterwards).
void writeVersionHeader(TextOutput& out, const VersionNumber& version,
                        const std::string& prefix = "", const HeaderLayout& layout = {});

/// Reads the fields of one header in one forward pass over `in`, block by
/// block, in constant memory however long the lines are. Each search goes on
/// from the line after the one where the previous search stopped, exactly as
/// if the input were read line by line.
class HeaderReader {
 public:
  /// Reads from `in` in blocks that double from `firstBlockSize` up to
  /// `blockSize` bytes (each at least 16), so a small header costs a small
  /// buffer and a long file few reads.
  explicit HeaderReader(ByteSource& in, size_t blockSize = 64 * 1024,
                        size_t firstBlockSize = 4096);

  /// Searches the remaining lines for the first that contains the field's
  /// macro name. On such a line, stores the low 16 bits of the first digit
  /// run from the name onwards in `value` (leaving it unchanged when the
  /// rest of the line has no digit) and returns true. Returns false, with
  /// `value` unchanged and the input used up, when no line contains it.
  bool readVersionField(uint16_t& value, VersionField field);

  /// True once the input reported an error other than its end (in.error()
  /// says which).
  bool failed() const { return failed_; }

  /// True once at least one byte was read: the buffer holds some, or let
  /// some go.
  bool readAnything() const { return end_ > 0 || dropped_; }

  /// Once the input is read to its end: true, with all of it in `text`,
  /// where it still stands whole in the reader's buffer (a small header).
  bool heldWhole(std::string& text) const {
    if (!atEnd_ || failed_ || dropped_) return false;
    text.assign(buffer_.get(), end_);
    return true;
  }

  /// Reads what is left of the input, so that check() has seen all of it,
  /// or up to where check().settled(forWriting) says that the rest can
  /// change nothing, once stopWhenSettled() was called.
  void readToEnd();

  /// Makes the reader read no block once the check is settled, for a run
  /// that writes or, `forWriting` false, one that only reads; for a run
  /// that writes, the check itself reads no further than what decides
  /// (HeaderCheck::stopWhenDecided()).
  void stopWhenSettled(bool forWriting) {
    stopWhenSettled_ = true;
    forWriting_ = forWriting;
    if (forWriting) check_.stopWhenDecided();
  }

  /// What the bytes read so far say about the text; complete once
  /// readToEnd() has run.
  const HeaderCheck& check() const { return check_; }

 private:
  bool refill(size_t keep);
  bool findName(const char* name);
  bool skipPastNewline();

  ByteSource& in_;
  size_t maxCapacity_;
  size_t capacity_;
  // The buffer is not zero-filled: a small header touches only the pages
  // it fills.
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
  bool dropped_ = false;  // bytes left the buffer to make room
  bool stopWhenSettled_ = false;
  bool forWriting_ = false;
  HeaderCheck check_;
};

/// Which of a header's fields were found.
struct FieldsFound {
  bool major = false;
  bool minor = false;
  bool build = false;
};

/// Reads a whole header's numbers into `version`: searches for `Major`,
/// then for `Minor` only when `Major` was found, then for `Build`, all in
/// one pass over `reader`.
FieldsFound readVersion(HeaderReader& reader, VersionNumber& version);

}  // namespace numra

#endif  // NUMRA_VERSION_HEADER_H_
