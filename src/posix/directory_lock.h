// The lock that serialises runs on the headers of one directory, and the
// directory descriptor that every other step works relative to.
#ifndef NUMRA_POSIX_DIRECTORY_LOCK_H_
#define NUMRA_POSIX_DIRECTORY_LOCK_H_

#include <chrono>
#include <string>

#include "header_file.h"
#include "posix/unique_fd.h"

namespace numra {

/// Owns the header's directory descriptor and the lock on it. The lock is
/// a flock on the directory; where the file system cannot give one (NFS, a
/// directory that cannot be opened for reading), a record lock on the
/// header itself; where no kernel lock works at all, a lock file.
class DirectoryLock {
 public:
  /// The name of the lock file, beside the header, when one is needed.
  static const char kLockFileName[];

  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  /// Releases the lock.
  ~DirectoryLock();

  /// Opens `directory` once. Missing when it does not exist; Failed, with
  /// errno kept, for any other reason.
  StepResult open(const std::string& directory);

  /// The directory descriptor, or -1 before a successful open().
  int directory() const { return directory_.get(); }

  /// Takes the lock for header `name`, trying without blocking and backing
  /// off for at most `timeout`. Failed keeps errno.
  StepResult acquire(const std::string& name, LockMode mode, std::chrono::milliseconds timeout);

  /// The header, open, when the lock is a record lock on it: it must then
  /// be read and written through this descriptor alone, or -1.
  int lockedHeader() const { return header_.get(); }

  /// The lock file's name when one is held or was found stale, else "".
  const std::string& lockFile() const { return lockFile_; }

  /// True while the lock is held.
  bool held() const { return held_ != Kind::None; }

  /// Releases the lock, keeping the directory open.
  void release();

 private:
  enum class Kind { None, Directory, Record, File };
  StepResult tryRecordLock(const std::string& name, LockMode mode,
                           std::chrono::steady_clock::time_point deadline, bool& unsupported);
  StepResult tryLockFile(LockMode mode, std::chrono::steady_clock::time_point deadline);

  UniqueFd directory_;
  bool readable_ = false;
  UniqueFd header_;
  Kind held_ = Kind::None;
  std::string lockFile_;
};

}  // namespace numra

#endif  // NUMRA_POSIX_DIRECTORY_LOCK_H_
