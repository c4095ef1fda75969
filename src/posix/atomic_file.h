// The one atomic writer on POSIX systems: a new file made beside the one it
// replaces under a name of numra's own and moved into place by a rename,
// for the header and its copy alike.
#ifndef NUMRA_POSIX_ATOMIC_FILE_H_
#define NUMRA_POSIX_ATOMIC_FILE_H_

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "numra_files.h"
#include "posix/temporary_file.h"

namespace numra {

/// One new file of kind `Temporary` or `Copy` in an open directory, until
/// it is moved into place; a signal that ends the run, or the destructor,
/// removes it where its name still names it.
class AtomicFile {
 public:
  /// A file of `kind`, Temporary or Copy, not made yet.
  explicit AtomicFile(NumraFile kind)
      : kind_(kind), file_(kind == NumraFile::Copy ? PendingFile::Copy : PendingFile::Temporary) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  /// Removes the file unless it was moved into place.
  ~AtomicFile() { discard(); }

  /// Makes the file in `directory` with `mode` under the name of its kind
  /// beside the file named `beside`, in place of what a killed run left
  /// there: 0, or the error that kept it from being made; `inTheWay` when
  /// that was a file under the name that cannot be removed.
  int create(int directory, const std::string& beside, unsigned mode, bool& inTheWay);

  /// create() for a file that other runs must be able to tell from a
  /// killed run's without the lock of the directory (one they may not read):
  /// the new file holds a record lock until discard(), and is made only
  /// once the name names it under that lock. A file that stands under the
  /// name is removed only where no one holds its lock; one that is held is
  /// waited for until `deadline`, and then `timedOut` is set. A file system
  /// without record locks gets create()'s rule.
  int createLocked(int directory, const std::string& beside, unsigned mode,
                   std::chrono::steady_clock::time_point deadline, bool& inTheWay,
                   bool& timedOut);

  /// The open file, until write(); -1 when there is none.
  int fd() const { return fd_; }
  /// The file's name, or "" when there is none.
  const std::string& name() const { return file_.name(); }
  /// Which file the name holds, as far as this run knows.
  const FileIdentity& identity() const { return file_.identity(); }
  /// The file's owner and group as it was made.
  uid_t owner() const { return owner_; }
  gid_t group() const { return group_; }

  /// Writes the first `kept` bytes of the file open as `source`, copied in
  /// blocks, then `bytes`, as the whole file, flushed to disk (the header's
  /// new file, once the caller carried its attributes), and closes it: 0,
  /// or the error of the first step that failed.
  int writeFrom(int source, std::uint64_t kept, const std::string& bytes);

  /// Renames the file over `target` in the same directory, with
  /// renameat's `flags` (0, kRenameNoReplace or kRenameExchange): 0, or
  /// the rename's error. Unless exchanged, the name is then no longer this
  /// file's.
  int moveOver(const std::string& target, unsigned flags = 0);

  /// The name now holds `other` (after an exchange), which discard()
  /// removes where the name still holds it.
  void holds(const FileIdentity& other) { file_.holds(other); }

  /// The name is in place, or no longer this run's to remove: forgotten.
  void forget() { file_.forget(); }

  /// Closes the file and removes its name where it still names the file.
  void discard();

 private:
  // Learns which file the one just made is; where it cannot, removes it by
  // name, which no other run's file can hold yet: 0, or the error.
  int learnMade();

  int fd_ = -1;
  NumraFile kind_;
  TemporaryFile file_;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

}  // namespace numra

#endif  // NUMRA_POSIX_ATOMIC_FILE_H_
