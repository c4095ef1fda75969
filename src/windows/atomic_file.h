// The one atomic writer on Windows: a new file made beside the one it
// replaces under a name of numra's own and moved into place, for the header
// and its copy alike. Each such file is one object, which owns its name and
// its removal.
#ifndef NUMRA_WINDOWS_ATOMIC_FILE_H_
#define NUMRA_WINDOWS_ATOMIC_FILE_H_

#include <cstdint>
#include <string>

#include "numra_files.h"
#include "windows/critical_section.h"
#include "windows/errors.h"
#include "windows/unique_handle.h"

namespace numra {

/// The system path of numra's file of `kind` beside the file at the system
/// path `full`, named after that file's name.
std::wstring numraFilePath(NumraFile kind, const std::wstring& full);

/// One new file of numra's beside another, until it is moved into place;
/// an interrupt that ends the run, or the destructor, removes it.
class AtomicFile {
 public:
  /// Numra's file of `kind` beside the file at the system path `beside`,
  /// which the user's `shownBeside` names; nothing is made yet.
  AtomicFile(NumraFile kind, const std::wstring& beside, const std::string& shownBeside);
  /// Removes the file unless it was moved into place.
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Makes the file, in place of what a killed run left under its name,
  /// opened for `access` with `flags` and shared only for deletion, so
  /// that the interrupt handler can remove it: InTheWay, with the name as
  /// the user's path would give it, where such a file cannot be removed.
  /// With FILE_FLAG_DELETE_ON_CLOSE among `flags` it is closed at once,
  /// which removes it: only whether it can be made is learnt, and a file
  /// found under the name, which another run checking may have made, says
  /// as much.
  WinStep create(DWORD access, DWORD flags);

  /// The open file, or INVALID_HANDLE_VALUE.
  HANDLE handle() const { return file_.get(); }

  /// Writes `text` as the whole file, byte for byte, not flushed; the file
  /// stays open: 0, or the code of the failure.
  DWORD write(const std::string& text) { return writeFrom(INVALID_HANDLE_VALUE, 0, text); }

  /// The same, with the first `kept` bytes of the open file `source`,
  /// copied in blocks, before `text`.
  DWORD writeFrom(HANDLE source, std::uint64_t kept, const std::string& text);

  /// Closes the file, which keeps its name: 0, or the close's code.
  DWORD close() { return file_.close(); }

  /// Moves the closed file over `target` with MoveFileExW's `flags`: 0, or
  /// the move's code. Once moved, the name is no longer this file's.
  DWORD moveOver(const std::wstring& target, DWORD flags);

  /// Renames the open file over `target` by its handle, as
  /// SystemCalls::renameByHandle says; the file stays open, to be flushed.
  DWORD renameOver(const std::wstring& target);

  /// Puts the closed file in place of `target` with ReplaceFileW, which
  /// keeps the target's attributes.
  DWORD replace(const std::wstring& target);

  /// Closes the file and removes it, unless it was moved into place.
  void discard();

 private:
  /// Gives the name up, no longer this run's to remove, where `error` is
  /// 0, as when the file went into place or was removed: `error`.
  DWORD givenUp(DWORD error);

  std::wstring path_;
  std::string shown_;
  UniqueHandle file_;
  PendingFile pending_;
  bool named_ = false;
};

}  // namespace numra

#endif  // NUMRA_WINDOWS_ATOMIC_FILE_H_
