// The lock that serialises runs on a header: a byte of a lock file beside
// it, locked with LockFileEx, which other Windows runs take, and a byte of
// the header itself far beyond its end, which POSIX runs on the same tree
// (through Samba or wine) take too.
#ifndef NUMRA_WINDOWS_LOCK_H_
#define NUMRA_WINDOWS_LOCK_H_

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
  static constexpr wchar_t kName[] = L".numra.lock";
  /// The byte of the header that is locked: far beyond any header's end,
  /// so that this mandatory lock keeps no one from reading the header.
  static constexpr ULONGLONG kHeaderByte = 1ull << 62;

  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  /// Releases the lock.
  ~LockFile() { release(); }

  /// Takes the lock for the header `full` in `directory`, backing off for
  /// at most `timeout` while another run or program holds it. Missing when
  /// the directory does not exist. A reader goes on without a lock file
  /// where none exists and none can be made (a read-only volume).
  WinOutcome<StepResult> acquire(const std::wstring& directory, const std::wstring& full, LockMode mode,
                              std::chrono::milliseconds timeout);

  /// Locks the header's far byte where acquire() could not open the header
  /// because another program held it without sharing, and has since let
  /// go: called once the header was opened.
  WinOutcome<StepResult> lockPendingHeader(const std::wstring& full, std::chrono::milliseconds timeout);

  /// Lets go of the header's byte, and of the handle that holds it, for a
  /// replace that cannot happen while the header is open; the lock file
  /// stays locked, and POSIX runs take its lock too.
  void releaseHeader();

  /// Releases the lock, if held; the lock file stays.
  void release();

 private:
  UniqueHandle file_;
  UniqueHandle header_;
  LockMode mode_ = LockMode::Shared;
  bool pending_ = false;
};

/// The lock file's path beside the header at `path`, as the user gave it.
std::string lockFilePathFor(const std::string& path);

}  // namespace numra

#endif  // NUMRA_WINDOWS_LOCK_H_
