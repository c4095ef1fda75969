// The ways a new file takes an old one's place on POSIX systems: the one
// atomic writer, a new file made beside the one it replaces under a name of
// numra's own and moved into place by a rename, for the header and its copy
// alike; and, where no rename can work, the header rewritten in place.
#ifndef NUMRA_POSIX_ATOMIC_FILE_H_
#define NUMRA_POSIX_ATOMIC_FILE_H_

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

#include "in_place.h"
#include "numra_files.h"
#include "posix/critical_section.h"

namespace numra {

/// Whether a written file is flushed to disk before it goes into place.
enum class Durability {
  Durable,     ///< the header's: flushed, after the caller carried its attributes
  NotDurable,  ///< the copy's: a build can make it again, so no flush is paid for
};

/// Which file a name held when it was looked at.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

/// The identity of the file that `status` describes.
inline FileIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

/// Reads at most `size` bytes of the file open as `fd` from `offset`: 0, or
/// the system's error code; `got` says how many.
int readFileAt(int fd, std::uint64_t offset, char* data, size_t size, size_t& got);

/// Whether `name` in `directory` names the file `identity` now.
bool namesFile(int directory, const char* name, const FileIdentity& identity);

/// One new file of kind `Temporary` or `Copy` in an open directory, until
/// it is moved into place; a signal that ends the run, or the destructor,
/// removes it where its name still names it.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  /// Removes the file unless it was moved into place.
  ~AtomicFile() { discard(); }

  /// Makes the file in `directory` with `mode` under the name for `kind`
  /// beside the file named `beside`, in place of what a killed run left
  /// there: 0, or the error that kept it from being made; `inTheWay` when
  /// that was a file under the name that cannot be removed.
  int create(int directory, NumraFile kind, const std::string& beside, unsigned mode,
             bool& inTheWay);

  /// create() for a file that other runs must be able to tell from a
  /// killed run's without the lock of the directory (one they may not read):
  /// the new file holds a record lock until discard(), and is made only
  /// once the name names it under that lock. A file that stands under the
  /// name is removed only where no one holds its lock; one that is held is
  /// waited for until `deadline`, and then `timedOut` is set. A file system
  /// without record locks gets create()'s rule.
  int createLocked(int directory, NumraFile kind, const std::string& beside, unsigned mode,
                   std::chrono::steady_clock::time_point deadline, bool& inTheWay,
                   bool& timedOut);

  /// Writes `bytes` as the whole file and keeps it open, so that its lock
  /// stays: 0, or the error of the write.
  int writeKeepingOpen(const std::string& bytes);

  /// The open file, until write(); -1 when there is none.
  int fd() const { return fd_; }
  /// The file's name, or "" when there is none.
  const std::string& name() const { return name_; }
  /// Which file the name holds, as far as this run knows.
  const FileIdentity& identity() const { return identity_; }
  /// The file's owner and group as it was made.
  uid_t owner() const { return owner_; }
  gid_t group() const { return group_; }

  /// Writes `bytes` as the whole file, flushed as `durability` says, and
  /// closes it: 0, or the error of the first step that failed.
  int write(const std::string& bytes, Durability durability);

  /// The same, with the first `kept` bytes of the file open as `source`
  /// before `bytes`, copied in blocks.
  int writeFrom(int source, std::uint64_t kept, const std::string& bytes, Durability durability);

  /// Renames the file over `target` in the same directory, with
  /// renameat's `flags` (0, kRenameNoReplace or kRenameExchange): 0, or
  /// the rename's error. Unless exchanged, the name is then no longer this
  /// file's.
  int moveOver(const std::string& target, unsigned flags = 0);

  /// The name now holds `other` (after an exchange), which discard()
  /// removes where the name still holds it.
  void holds(const FileIdentity& other) { identity_ = other; }

  /// The name is in place, or no longer this run's to remove: forgotten.
  void forget();

  /// Closes the file and removes its name where it still names the file.
  void discard();

 private:
  // Learns which file the one just made is; where it cannot, removes it by
  // name, which no other run's file can hold yet: 0, or the error.
  int learnMade(int directory, NumraFile kind);

  int directory_ = -1;
  int fd_ = -1;
  NumraFile kind_ = NumraFile::Temporary;
  std::string name_;
  FileIdentity identity_;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

/// The header's own file, rewritten in place through descriptor `fd`,
/// open for reading and writing, which it does not own; the signals that
/// would end the process wait while its bytes change.
class InPlaceFile : public RewritableFile {
 public:
  explicit InPlaceFile(int fd) : fd_(fd) {}
  int size(std::uint64_t& bytes) override;
  int readAt(std::uint64_t offset, char* data, size_t size, size_t& got) override;
  int writeAt(std::uint64_t offset, const std::string& bytes, size_t& done) override;
  int truncate(std::uint64_t bytes) override;
  int flush() override;
  void beginChange() override { hold_.emplace(); }
  void endChange(CommitResult now) override;

 private:
  int fd_;
  std::optional<CriticalSection> hold_;
};

}  // namespace numra

#endif  // NUMRA_POSIX_ATOMIC_FILE_H_
