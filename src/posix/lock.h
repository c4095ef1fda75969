// The lock that serialises runs on the headers of one directory, and the
// directory descriptor that every other step works relative to.
#ifndef NUMRA_POSIX_LOCK_H_
#define NUMRA_POSIX_LOCK_H_

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "header_file.h"
#include "posix/placeholder.h"
#include "posix/temporary_file.h"
#include "posix/unique_fd.h"

namespace numra {

/// The header's directory and the header as the run's lock holds them:
/// what the later steps work with.
struct LockedHeader {
  /// The directory descriptor, or -1 before it was opened.
  int directory = -1;
  /// False when the directory is open only for searching: it can be worked
  /// in, but neither flock'ed nor flushed by itself.
  bool directoryReadable = false;
  /// The header, open, when the lock includes a record lock on it: it must
  /// then be read and written through this descriptor alone, or -1.
  int fd = -1;
  /// What the header was when the lock opened it for writing and locked
  /// it, its name then checked to name it; nullptr when the lock holds no
  /// header open for writing that it found.
  const struct stat* writable = nullptr;
};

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

  /// Takes the lock for header `name` in the directory that open() opened,
  /// trying without blocking and backing off for at most `timeout`; the
  /// files it found are named as in the directory.
  StepFound acquire(const std::string& name, LockMode mode, std::chrono::milliseconds timeout);

  /// The directory and the header as the lock holds them now.
  LockedHeader locked() const {
    return {directory_.get(), readable_, header_.get(), headerWritable_ ? &headerStatus_ : nullptr};
  }

  /// True while a lock is held.
  bool held() const {
    return directoryLocked_ || header_.valid() || !lockFile_.name().empty() || windowsLock_.valid();
  }

  /// The header that this lock made, where it was missing.
  Placeholder& placeholder() { return placeholder_; }

  /// Releases the lock, keeping the directory open: 0, or the error that
  /// kept the lock file from being removed.
  int release();

 private:
  // One try at the whole lock; `again` when a Windows run's lock file
  // stands beside the header, whose lock must be taken first.
  StepFound acquireOnce(LockMode mode, std::chrono::steady_clock::time_point deadline,
                        bool& again);
  Outcome<StepResult> lockWindowsFile(LockMode mode,
                                      std::chrono::steady_clock::time_point deadline);
  // Whether a Windows run's lock file, other than the locked header, is there.
  bool windowsFileExists() const;
  Outcome<HeaderLock> lockHeader(LockMode mode, std::chrono::steady_clock::time_point deadline);
  StepFound lockWithFile(LockMode mode, std::chrono::steady_clock::time_point deadline);

  UniqueFd directory_;
  bool readable_ = false;
  std::string name_;
  bool directoryLocked_ = false;
  UniqueFd header_;
  struct stat headerStatus_ {};
  bool headerWritable_ = false;
  Placeholder placeholder_;
  // The lock file, while this run holds it.
  TemporaryFile lockFile_{PendingFile::LockFile};
  UniqueFd windowsLock_;
  bool windowsFirst_ = false;  // whether a try takes a Windows run's lock file first
};

}  // namespace numra

#endif  // NUMRA_POSIX_LOCK_H_
