#include "in_place.h"

#include <errno.h>

#include <algorithm>

namespace numra {

Outcome<CommitResult> rewriteInPlace(RewritableFile& file, std::uint64_t kept,
                                     const std::string& bytes) {
  std::uint64_t oldSize = 0;
  if (const int error = file.size(oldSize)) return {CommitResult::NotWritten, error};
  if (oldSize < kept) return {CommitResult::NotWritten, EINVAL};
  const std::uint64_t newSize = kept + bytes.size();
  const bool padded = oldSize > newSize && oldSize <= kPaddedSize;
  const std::string written =
      padded ? bytes + std::string(static_cast<size_t>(oldSize - newSize), ' ') : bytes;
  // What the new text overwrites, to put back if the write stops part way.
  std::string old(static_cast<size_t>(std::min<std::uint64_t>(written.size(), oldSize - kept)),
                  '\0');
  size_t read = 0;
  if (const int error = file.readAt(kept, &old[0], old.size(), read)) {
    return {CommitResult::NotWritten, error};
  }
  old.resize(read);
  // The write and the undo of a partial one are one change; the flush
  // that makes it durable comes after it.
  if (const int error = file.beginChange()) return {CommitResult::NotWritten, error};
  size_t done = 0;
  if (const int error = file.writeAt(kept, written, done)) {
    size_t undone = 0;
    const bool restored = done == 0 || (file.writeAt(kept, old, undone) == 0 &&
                                        (kept + done <= oldSize || file.truncate(oldSize) == 0));
    const CommitResult result = restored ? CommitResult::NotWritten : CommitResult::Damaged;
    file.endChange(result);
    return {result, error};
  }
  // From here on the new numbers are in the header. A longer old one must
  // lose its tail, or the file is neither the old header nor the new; the
  // blanks that pad a short one are harmless where they stay.
  if (oldSize > newSize) {
    const int error = file.truncate(newSize);
    if (error != 0 && !padded) {
      // The old tail is still there: with the old text put back, the file
      // is the old header again.
      size_t undone = 0;
      const bool putBack = file.writeAt(kept, old, undone) == 0;
      file.endChange(putBack ? CommitResult::NotWritten : CommitResult::Damaged);
      const bool restored = putBack && file.flush() == 0;
      return {restored ? CommitResult::NotWritten : CommitResult::Damaged, error};
    }
  }
  file.endChange(CommitResult::Written);
  if (const int error = file.flush()) return {CommitResult::WrittenNotDurable, error};
  return {CommitResult::Written};
}

}  // namespace numra
