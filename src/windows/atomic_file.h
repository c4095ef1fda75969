// The ways a new file takes an old one's place on Windows: the one atomic
// writer, a new file made beside the one it replaces under a name of
// numra's own and moved into place, for the header and its copy alike;
// and, where the header may be written but not replaced, the header
// rewritten in place.
#ifndef NUMRA_WINDOWS_ATOMIC_FILE_H_
#define NUMRA_WINDOWS_ATOMIC_FILE_H_

#include <chrono>
#include <string>

#include "in_place.h"
#include "numra_files.h"
#include "windows/unique_handle.h"

namespace numra {

/// Whether a written file is flushed to disk before it goes into place.
enum class Durability {
  Durable,     ///< the header's, whose attributes the caller carries over
  NotDurable,  ///< the copy's: a build can make it again, so no flush is paid for
};

/// Reads at most `size` bytes of the open file `file` from `offset`: 0, or
/// the code of the failure; `got` says how many.
DWORD readFileAt(HANDLE file, std::uint64_t offset, char* data, size_t size, size_t& got);

/// One new file in a directory, until it is moved into place; an
/// interrupt that ends the run, or the destructor, removes it.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  /// Removes the file unless it was moved into place.
  ~AtomicFile() { discard(); }

  /// Makes the file under the name for `kind` beside the file at the
  /// system path `beside`, in place of what a killed run left there,
  /// opened for `access` with `flags` and shared only for deletion, so that
  /// the interrupt handler can remove it: 0, or the code of the failure;
  /// `inTheWay` when that was a file under the name that cannot be removed.
  /// With FILE_FLAG_DELETE_ON_CLOSE among `flags` it is closed at once,
  /// which removes it: only whether it can be made is learnt, and a file
  /// found under the name, which another run checking may have made, says
  /// as much.
  DWORD create(const std::wstring& beside, NumraFile kind, DWORD access, DWORD flags,
               bool& inTheWay);

  /// The open file, or INVALID_HANDLE_VALUE.
  HANDLE handle() const { return file_.get(); }
  /// The file's full path, or "" when there is none.
  const std::wstring& path() const { return path_; }

  /// Writes `text` as the whole file, byte for byte, flushed as
  /// `durability` says; the file stays open: 0, or the code of the failure.
  DWORD write(const std::string& text, Durability durability) {
    return writeFrom(INVALID_HANDLE_VALUE, 0, text, durability);
  }

  /// The same, with the first `kept` bytes of the open file `source`,
  /// copied in blocks, before `text`.
  DWORD writeFrom(HANDLE source, std::uint64_t kept, const std::string& text,
                  Durability durability);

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

/// The header's own file, rewritten in place through a handle of its own,
/// which shares the file with every other run and program.
class InPlaceFile : public RewritableFile {
 public:
  /// Opens the existing file at `full` for reading and writing, waiting
  /// out for at most `timeout` another program that holds it without
  /// sharing it: 0, or the code of the failure.
  DWORD open(const std::wstring& full, std::chrono::milliseconds timeout);
  /// Closes the file: 0, or the close's code.
  DWORD close();

  int size(std::uint64_t& bytes) override;
  int readAt(std::uint64_t offset, char* data, size_t size, size_t& got) override;
  int writeAt(std::uint64_t offset, const std::string& bytes, size_t& done) override;
  int truncate(std::uint64_t bytes) override;
  int flush() override;

 private:
  UniqueHandle file_;
};

}  // namespace numra

#endif  // NUMRA_WINDOWS_ATOMIC_FILE_H_
