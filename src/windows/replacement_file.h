// A new version of a header, put in place by one rename that keeps what the
// old header carried.
#ifndef NUMRA_WINDOWS_REPLACEMENT_FILE_H_
#define NUMRA_WINDOWS_REPLACEMENT_FILE_H_

#include <chrono>
#include <string>

#include "windows/errors.h"
#include "windows/unique_handle.h"

namespace numra {

/// The new contents of a header, in a temporary file beside it that a crash
/// or a killed run at any moment leaves beside the old header or in its
/// place, never instead of both. Destruction removes the temporary file
/// unless it was put in place.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  /// Removes the temporary file unless it was put in place.
  ~ReplacementFile() { discard(); }

  /// Readies the replacement of the header at `full`, in `directory`, while
  /// waiting out other programs for at most `retryTimeout`: fails when the
  /// header may not be written or nothing can be created beside it. With
  /// `checkOnly`, only checks and leaves nothing behind.
  StepOutcome create(const std::wstring& full, const std::wstring& directory, bool checkOnly,
                     std::chrono::milliseconds retryTimeout);

  /// True between a create() that left a file and install() or discard().
  bool ready() const { return file_.valid(); }

  /// Writes `text` with each '\n' as CRLF, makes it durable, gives it the
  /// old header's attributes where it can, and closes it: 0, or the code
  /// of the failure, after which the replacement is discarded.
  DWORD write(const std::string& text);

  /// Puts the written replacement in place of the header, which this
  /// process must no longer hold open.
  CommitOutcome install();

  /// Throws the replacement away; the header is untouched.
  void discard();

 private:
  StepOutcome checkWritable() const;
  DWORD writeAll(const std::string& bytes);
  DWORD deleteBlocked() const;
  DWORD moveOver() const;
  DWORD replaceOver() const;
  CommitOutcome flushReplaced() const;

  std::wstring full_;
  std::wstring temporary_;
  std::chrono::milliseconds retryTimeout_{0};
  UniqueHandle file_;
  bool exists_ = false;
  bool carried_ = false;
};

}  // namespace numra

#endif  // NUMRA_WINDOWS_REPLACEMENT_FILE_H_
