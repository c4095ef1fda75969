// numra's own files beside the header and its copy, each one object from
// its making to its removal or its move into place: the object alone
// records its file for a fatal signal to remove, and forgets it again.
#ifndef NUMRA_POSIX_TEMPORARY_FILE_H_
#define NUMRA_POSIX_TEMPORARY_FILE_H_

#include <string>

#include "posix/critical_section.h"
#include "posix/file_identity.h"

namespace numra {

/// Removes `name` in `directory`, a file that a killed run left, which is
/// never opened: true where it is gone. `inTheWay` is set when it stands
/// and cannot be removed from a directory that would take new files.
bool removeLeftover(int directory, const std::string& name, bool& inTheWay);

/// One file of numra's under a name in an open directory, which must stay
/// open while the object has a name: from its making on, a signal that
/// ends the run removes that name, until the object forgets it. The caller
/// owns the file's descriptor and words every error.
class TemporaryFile {
 public:
  /// A file recorded as `which`, of which there is one at a time.
  explicit TemporaryFile(PendingFile which) : which_(which) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  /// Forgets the file: one that is still there is its owner's to remove.
  ~TemporaryFile() { forget(); }

  /// Creates `name` in `directory` with openat(`flags` | O_CREAT | O_EXCL,
  /// `mode`), recorded with no signal in between: the descriptor, or -1
  /// with errno kept and nothing recorded.
  int create(int directory, const std::string& name, int flags, unsigned mode);

  /// create() in place of the file that a killed run left under `name`,
  /// which is removed and never opened: only a run that holds the lock for
  /// that name makes it. `inTheWay` is set when the name stands and cannot
  /// be removed from a directory that would take new files. EEXIST without
  /// `inTheWay`: the name was removed, and made again by another at once.
  int replaceLeftover(int directory, const std::string& name, int flags, unsigned mode,
                      bool& inTheWay);

  /// The directory that the name is in.
  int directory() const { return directory_; }

  /// The file's name, or "" when the object has none.
  const std::string& name() const { return name_; }

  /// Which file the name holds, as far as this run knows.
  const FileIdentity& identity() const { return identity_; }

  /// The name holds the file `identity` (the one made, or one exchanged
  /// for it), which remove() removes where the name still holds it.
  void holds(const FileIdentity& identity) { identity_ = identity; }

  /// The file now goes by `name` in the same directory (a link made to it
  /// there), which a signal then removes instead.
  void renamed(const std::string& name);


  /// Removes the name where it still holds identity(), and forgets it.
  void remove();

  /// Removes the name, whatever it holds, and forgets it: 0, or the error
  /// of a name that is still there.
  int removeName();

  /// The name is in place, or no longer this run's to remove: forgotten.
  void forget();

 private:
  PendingFile which_;
  int directory_ = -1;
  std::string name_;
  FileIdentity identity_;
};

}  // namespace numra

#endif  // NUMRA_POSIX_TEMPORARY_FILE_H_
