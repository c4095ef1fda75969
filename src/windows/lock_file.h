// The lock that serialises runs on the headers of one directory: a byte of
// a lock file beside them, locked with LockFileEx.
#ifndef NUMRA_WINDOWS_LOCK_FILE_H_
#define NUMRA_WINDOWS_LOCK_FILE_H_

#include <chrono>
#include <string>

#include "header_file.h"
#include "windows/errors.h"
#include "windows/unique_handle.h"

namespace numra {

/// The lock file stays beside the headers for good: removing it while
/// another run waits on it would let two runs lock two different files.
class LockFile {
 public:
  /// The lock file's name.
  static const wchar_t kName[];
  /// The lock file's name, in UTF-8.
  static const char kNameUtf8[];

  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  /// Releases the lock.
  ~LockFile() { release(); }

  /// Takes the lock in `directory`, backing off for at most `timeout` while
  /// another run or program holds it. Missing when the directory does not
  /// exist.
  Outcome<StepResult> acquire(const std::wstring& directory, LockMode mode, std::chrono::milliseconds timeout);

  /// Releases the lock, if held; the lock file stays.
  void release();

 private:
  UniqueHandle file_;
};

}  // namespace numra

#endif  // NUMRA_WINDOWS_LOCK_FILE_H_
