// A new version of a header, put in place by one rename that keeps what the
// old header carried, or written in place where a rename cannot work.
#ifndef NUMRA_WINDOWS_REPLACEMENT_FILE_H_
#define NUMRA_WINDOWS_REPLACEMENT_FILE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "windows/atomic_file.h"
#include "windows/errors.h"

namespace numra {

/// The new contents of a header, in a temporary file beside it until one
/// rename puts it in place, so that a crash or a killed run at any moment
/// leaves the old header or the new one at its path. Where the header may
/// be written but not replaced (a directory the user may not add to, a
/// header the user may not delete), the header is rewritten in place
/// instead, which keeps the file itself and all it carries.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  /// Readies the replacement of the header at `full`, which the user's
  /// `path` names, while waiting out other programs for at most
  /// `retryTimeout`: fails when the header may not be written or nothing
  /// can be created beside it, InTheWay with the temporary file's name
  /// where a killed run's cannot be removed. With `checkOnly`, only checks
  /// and leaves nothing behind.
  WinStep create(const std::wstring& full, const std::string& path, bool checkOnly,
                 std::chrono::milliseconds retryTimeout);

  /// Writes the first `kept` bytes of the old header, open as `oldHeader`,
  /// and then `tail`, makes them durable and gives them the old header's
  /// attributes where it can: 0, or the code of the failure, after which
  /// the replacement is discarded. In place, nothing is written until
  /// install().
  DWORD write(HANDLE oldHeader, std::uint64_t kept, const std::string& tail);

  /// Puts the written replacement in place of the header, which this
  /// process may hold open only through handles that share deletion;
  /// `letGo`, which may be called more than once, closes those, for a replace that cannot work while they are
  /// open. Where the rights forbid the header's deletion, `tail` is written
  /// in place instead, after the header's first `kept` bytes. Only the
  /// rename itself, or the write in place, holds the critical section.
  WinOutcome<CommitResult> install(std::uint64_t kept, const std::string& tail,
                                   const std::function<void()>& letGo);

  /// Throws the replacement away; the header is untouched.
  void discard();

 private:
  /// Done when the header is missing or may be written.
  WinOutcome<StepResult> checkWritable();
  /// Opens the header for deletion, and closes it: 0, a sharing violation
  /// while another holder keeps it from being deleted, ERROR_ACCESS_DENIED
  /// where the user's rights forbid it, or another code of the open.
  DWORD openForDeletion() const;
  /// Renames the temporary file over the header: by its handle, with
  /// POSIX semantics, where the system can, else by name once `letGo`
  /// closed the header; `byHandle` says which.
  DWORD renameOver(const std::function<void()>& letGo, bool& byHandle);
  /// Replaces the header with ReplaceFileW, which keeps its attributes.
  DWORD replaceOver();
  /// Makes the header that is in place durable, as the way it got there
  /// (`byHandle`, by name, or by ReplaceFileW) needs.
  WinOutcome<CommitResult> settle(bool byHandle);
  /// Throws the replacement away: NotWritten, for `error`.
  WinOutcome<CommitResult> notWritten(DWORD error);
  /// Throws the replacement away and rewrites the header in place with
  /// `tail` after its first `kept` bytes.
  WinOutcome<CommitResult> writeInPlace(std::uint64_t kept, const std::string& tail);

  std::wstring full_;
  std::chrono::milliseconds retryTimeout_{0};
  std::optional<AtomicFile> temporary_;
  bool exists_ = false;
  bool carried_ = false;
  bool noRenameByHandle_ = false;
  bool inPlace_ = false;
};

}  // namespace numra

#endif  // NUMRA_WINDOWS_REPLACEMENT_FILE_H_
