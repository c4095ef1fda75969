// Rewriting a header in its own file, where it may be written but not
// replaced: the same steps on every platform, over the few calls that each
// platform's in-place file provides.
#ifndef NUMRA_IN_PLACE_H_
#define NUMRA_IN_PLACE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "header_file.h"
#include "outcome.h"

namespace numra {

/// The header's own file, open for reading and writing. Each call returns
/// 0, or the system's error code.
class RewritableFile {
 public:
  virtual ~RewritableFile() = default;
  /// The file's length in `bytes`.
  virtual int size(std::uint64_t& bytes) = 0;
  /// Reads at most `size` bytes from `offset`; `got` says how many.
  virtual int readAt(std::uint64_t offset, char* data, size_t size, size_t& got) = 0;
  /// Writes `bytes` from `offset`; `done` says how many were written, also
  /// when the write failed part way.
  virtual int writeAt(std::uint64_t offset, const std::string& bytes, size_t& done) = 0;
  /// Cuts the file, or extends it, to `bytes`.
  virtual int truncate(std::uint64_t bytes) = 0;
  /// Makes what was written durable.
  virtual int flush() = 0;
  /// Holds what must wait while the header's bytes change, from just
  /// before the first write until endChange(): 0, or why the rewrite must
  /// stop before its first write (the process is ending), with nothing held.
  virtual int beginChange() { return 0; }
  /// Ends what beginChange() began, with the header now as `now` says:
  /// Written once the new text is whole, durable or not.
  virtual void endChange(CommitResult now) { (void)now; }
};

/// Old headers up to this size are rewritten by a single write.
constexpr std::uint64_t kPaddedSize = 4096;

/// Writes `bytes` over `file` from `kept` on, so that its first `kept`
/// bytes, which stay as they are, and `bytes` make the whole file. A write
/// that fails part way, or a longer old file that cannot be cut to the new
/// length, is undone with the old text read before it (NotWritten), or
/// reported as Damaged where that fails too. A small old header is
/// overwritten by one write, the new text padded with blanks to the old
/// length, so that a kill before the truncation leaves a header that
/// compiles.
Outcome<CommitResult> rewriteInPlace(RewritableFile& file, std::uint64_t kept,
                                     const std::string& bytes);

}  // namespace numra

#endif  // NUMRA_IN_PLACE_H_
