// A new version of a header, installed by one rename, or written in place
// where a rename cannot work.
#ifndef NUMRA_POSIX_REPLACEMENT_FILE_H_
#define NUMRA_POSIX_REPLACEMENT_FILE_H_

#include <cstdint>
#include <string>

#include "header_file.h"
#include "posix/atomic_file.h"
#include "posix/lock.h"
#include "posix/unique_fd.h"

namespace numra {

/// The new contents of header `name` in an open directory. Normally they go
/// to a temporary file beside it, which commit() renames over the header
/// and whose destruction otherwise removes it, so the old header is never
/// touched before then. Where the temporary file cannot be made or renamed
/// (a directory the user may not write, a sticky directory, a bind-mounted
/// header, an ACL that cannot be carried over), the header is rewritten in
/// place instead, which keeps the file itself and all its attributes.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  /// Removes the temporary file unless it was committed.
  ~ReplacementFile();

  /// Whether header `name` in `at` may be written and a new one can be
  /// made in its place, learnt without a change: Done, NotRegular, or
  /// Failed with why not.
  static Outcome<StepResult> check(const LockedHeader& at, const std::string& name);

  /// Readies the replacement of `name` in `at`. `oldHeader` is the header
  /// open for reading (its attributes are copied), or -1 when it does not
  /// exist. Failed when the header may not be written; InTheWay names the
  /// temporary file, as in the directory, that a killed run left.
  StepFound create(const LockedHeader& at, const std::string& name, int oldHeader);

  /// Installs the old header's first `kept` bytes, read from `oldHeader`,
  /// and then `tail` as the whole header. Signals are held only while the
  /// header changes (the rename, or the rewrite in place), never across a
  /// flush; the hold arms the report once it has changed.
  Outcome<CommitResult> commit(int oldHeader, std::uint64_t kept, const std::string& tail);

  /// Throws the replacement away; the header is untouched.
  void discard();

 private:
  // What stands at the header's name: Done with its `status`, Missing, or
  // NotRegular, or Failed where it may not be written.
  static Outcome<StepResult> lookAt(const LockedHeader& at, const std::string& name,
                                    struct stat& status);
  // Readies the rewrite in place, through the lock's descriptor where it
  // holds the header open.
  Outcome<StepResult> useInPlace();
  Outcome<CommitResult> replace(int oldHeader, std::uint64_t kept, const std::string& tail);
  // Rewrites the header through inPlaceFd_, then closes what useInPlace()
  // opened: a close that fails makes a written header not durable.
  Outcome<CommitResult> writeInPlace(std::uint64_t kept, const std::string& tail);
  // Whether commit() has a file to write: the temporary one, still open,
  // or the header in place.
  bool ready() const { return inPlaceFd_ >= 0 || temporary_.fd() >= 0; }

  // The header's directory, and the header where the lock holds it open.
  LockedHeader at_;
  std::string name_;
  AtomicFile temporary_{NumraFile::Temporary};
  // The header, where this replacement opened it to write in place.
  UniqueFd file_;
  // The descriptor that writes in place: file_, or the caller's locked one.
  int inPlaceFd_ = -1;
};

}  // namespace numra

#endif  // NUMRA_POSIX_REPLACEMENT_FILE_H_
