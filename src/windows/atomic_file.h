// The one atomic writer on Windows: a new file made beside the one it
// replaces, under a name of numra's own, and moved into place, for the
// header and for its copy alike.
#ifndef NUMRA_WINDOWS_ATOMIC_FILE_H_
#define NUMRA_WINDOWS_ATOMIC_FILE_H_

#include <string>

#include "windows/unique_handle.h"

namespace numra {

/// The files that numra makes beside the header or its copy.
enum class NumraFile {
  Temporary,  ///< a new header, until it takes the header's place
  Copy,       ///< a new copy, until it takes the copy's place
};

/// Whether a written file is flushed to disk before it goes into place.
enum class Durability {
  Durable,     ///< the header's, whose attributes the caller carries over
  NotDurable,  ///< the copy's: a build can make it again, so no flush is paid for
};

/// The one scheme for the names of numra's own files, from `value`:
/// ".numra-win-" for a new header, ".numra-copy-" for a new copy, then
/// eight hex digits and ".tmp". Not the names that POSIX runs give theirs,
/// which they remove by their own rule.
std::wstring numraFileName(NumraFile kind, unsigned value);

/// Whether `name` is one that a killed Windows run may have left beside a
/// header: a new header's, today's or the ".numra-<number>-<number>.tmp"
/// of earlier versions; never a copy's.
bool isLeftoverName(const std::wstring& name);

/// `text` with each '\n' as CRLF, as a header is written on Windows.
std::string withCrlf(const std::string& text);

/// One new file in a directory, until it is moved into place; an
/// interrupt that ends the run, or the destructor, removes it.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  /// Removes the file unless it was moved into place.
  ~AtomicFile() { discard(); }

  /// Makes the file in `directory` under a name of the scheme for `kind`,
  /// opened for `access` with `flags` and shared only for deletion, so that
  /// the interrupt handler can remove it: 0, or the code of the failure.
  /// With FILE_FLAG_DELETE_ON_CLOSE among `flags` it is closed at once,
  /// which removes it: only whether it can be made is learnt.
  DWORD create(const std::wstring& directory, NumraFile kind, DWORD access, DWORD flags);

  /// The open file, or INVALID_HANDLE_VALUE.
  HANDLE handle() const { return file_.get(); }
  /// The file's full path, or "" when there is none.
  const std::wstring& path() const { return path_; }

  /// Writes `text` with each '\n' as CRLF, flushed as `durability` says;
  /// the file stays open: 0, or the code of the failure.
  DWORD write(const std::string& text, Durability durability);

  /// Closes the file, which keeps its name: 0, or the close's code.
  DWORD close();

  /// Moves the closed file over `target` with MoveFileExW's `flags`: 0, or
  /// the move's code. Once moved, the name is no longer this file's.
  DWORD moveOver(const std::wstring& target, DWORD flags);

  /// The file is in place, or no longer this run's to remove: forgotten.
  void forget();

  /// Closes the file and removes it.
  void discard();

 private:
  UniqueHandle file_;
  std::wstring path_;
};

}  // namespace numra

#endif  // NUMRA_WINDOWS_ATOMIC_FILE_H_
