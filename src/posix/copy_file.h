// The build's copy of a header (--copy-to), on POSIX systems.
#ifndef NUMRA_POSIX_COPY_FILE_H_
#define NUMRA_POSIX_COPY_FILE_H_

#include <chrono>
#include <string>

#include "header_file.h"
#include "posix/atomic_file.h"
#include "posix/unique_fd.h"

namespace numra {

/// One run's copy: judged and readied before the header changes, moved into
/// place after. Runs that write beside the copy take turns through the lock
/// of the copy's temporary file, which needs neither the directory's lock
/// nor leave to read it, and which a run takes only last, holding nothing
/// it waits for: so that two runs never wait on each other.
class CopyWriter {
 public:
  /// Judges the file at `path` against the copy of `text` and, unless
  /// `checkOnly`, makes the new copy beside it, waiting at most `timeout`
  /// for another run's turn; with `checkOnly` only what can be learnt
  /// without a change is checked.
  CopyOutcome prepare(const std::string& path, const std::string& text, bool checkOnly,
                      std::chrono::milliseconds timeout);

  /// HeaderFile::writeCopy(), with the copy that prepare() made.
  CopyOutcome write(const std::string& path, const std::string& text);

  /// Removes the new copy where it was not moved into place, or the old
  /// copy that an exchange left under the temporary name.
  void discard() {
    made_.discard();
    judgedLock_.reset();
  }

 private:
  // Makes the new copy of `text` under the temporary name.
  CopyOutcome make(const std::string& text);

  UniqueFd directory_;
  std::string path_;
  std::string name_;
  // The judged copy, read-locked while an exchange puts it under the
  // temporary name; released once it is removed.
  UniqueFd judgedLock_;
  AtomicFile made_{NumraFile::Copy};
  std::chrono::milliseconds timeout_{0};
};

}  // namespace numra

#endif  // NUMRA_POSIX_COPY_FILE_H_
