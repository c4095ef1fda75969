// The lock that serialises runs on the headers of one directory, and the
// directory descriptor that every other step works relative to.
#ifndef NUMRA_POSIX_LOCK_H_
#define NUMRA_POSIX_LOCK_H_

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "header_file.h"
#include "posix/errors.h"
#include "posix/unique_fd.h"

namespace numra {

/// Owns the header's directory descriptor and the lock on it: a flock on
/// the directory where it can be had, and always a record lock on the
/// header, which a writer creates empty when it is missing. The header's
/// lock is the one every run can take, whether or not it may read the
/// directory, and whatever the file system does with flock; where no
/// record lock works at all (NFS without a lock manager), a lock file
/// stands in.
class DirectoryLock {
 public:
  /// The name of the lock file, beside the header, when one is needed.
  static const char kLockFileName[];
  /// The lock file that Windows runs keep beside the headers, whose lock a
  /// run here takes too wherever it finds one.
  static const char kWindowsLockFileName[];

  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  /// Releases the lock.
  ~DirectoryLock();

  /// Opens `directory` once. Missing when it does not exist; Failed for
  /// any other reason.
  Outcome<StepResult> open(const std::string& directory);

  /// The directory descriptor, or -1 before a successful open().
  int directory() const { return directory_.get(); }

  /// False when the directory is open only for searching: it can be worked
  /// in, but neither flock'ed nor flushed by itself.
  bool directoryReadable() const { return readable_; }

  /// Takes the lock for header `name`, trying without blocking and backing
  /// off for at most `timeout`.
  Outcome<StepResult> acquire(const std::string& name, LockMode mode,
                              std::chrono::milliseconds timeout);

  /// The header, open, when the lock includes a record lock on it: it must
  /// then be read and written through this descriptor alone, or -1.
  int lockedHeader() const { return header_.get(); }

  /// What the header was when the lock opened it for writing and locked
  /// it, its name then checked to name it; nullptr when the lock holds no
  /// header open for writing that it found.
  const struct stat* writableHeader() const { return headerWritable_ ? &headerStatus_ : nullptr; }

  /// The lock file's name when one is held or was found stale, else "".
  const std::string& lockFile() const { return lockFile_; }

  /// Whether the header's directory itself is locked by this run.
  bool directoryLocked() const { return directoryLocked_; }

  /// True while a lock is held.
  bool held() const { return directoryLocked_ || header_.valid() || fileLocked_ || windowsLock_.valid(); }

  /// True when the header was missing and this lock created it, empty: it
  /// reads as missing, and is removed again unless something was written.
  bool createdHeader() const { return hasPlaceholder_; }

  /// Marks the created header as written, so that it stays.
  void placeholderWritten();

  /// Releases the lock, keeping the directory open: 0, or the error that
  /// kept the lock file from being removed.
  int release();

 private:
  enum class HeaderLock { Locked, NothingToLock, Unsupported, Retry, TimedOut, InTheWay, Failed };
  // One try at the whole lock; `again` when a Windows run's lock file
  // stands beside the header, whose lock must be taken first.
  Outcome<StepResult> acquireOnce(LockMode mode, std::chrono::steady_clock::time_point deadline,
                                  bool& again);
  Outcome<StepResult> lockWindowsFile(LockMode mode,
                                      std::chrono::steady_clock::time_point deadline);
  // Whether a Windows run's lock file, other than the locked header, is there.
  bool windowsFileExists() const;
  Outcome<HeaderLock> lockHeader(LockMode mode, std::chrono::steady_clock::time_point deadline);
  Outcome<HeaderLock> createPlaceholder();
  // True when the header's path names the file `status` describes; `now`
  // gets what the path names.
  bool namesInode(const struct stat& status, struct stat& now) const;
  Outcome<StepResult> lockWithFile(LockMode mode,
                                   std::chrono::steady_clock::time_point deadline);
  // Removes the spare name that a first run killed after linking it left
  // to the header `status`, which this run holds exclusively.
  void removeSpareLink(const struct stat& status);
  // Holds `header`, locked with `type` and found as `status`.
  Outcome<HeaderLock> keepHeader(UniqueFd header, short type, const struct stat& status);

  UniqueFd directory_;
  bool readable_ = false;
  std::string name_;
  bool directoryLocked_ = false;
  UniqueFd header_;
  struct stat headerStatus_ {};
  bool headerWritable_ = false;
  bool hasPlaceholder_ = false;
  struct stat placeholder_ {};
  bool fileLocked_ = false;
  std::string lockFile_;
  UniqueFd windowsLock_;
  bool windowsFirst_ = false;  // whether a try takes a Windows run's lock file first
};

}  // namespace numra

#endif  // NUMRA_POSIX_LOCK_H_
