// A new version of a header, put in place by one rename that keeps what the
// old header carried.
#ifndef NUMRA_WINDOWS_REPLACEMENT_FILE_H_
#define NUMRA_WINDOWS_REPLACEMENT_FILE_H_

#include <chrono>
#include <string>

#include "windows/errors.h"
#include "windows/unique_handle.h"

namespace numra {

/// The new contents of a header, in a temporary file beside it until one
/// rename puts it in place, so that a crash or a killed run at any moment
/// leaves the old header or the new one at its path.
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
  Outcome<StepResult> create(const std::wstring& full, const std::wstring& directory, bool checkOnly,
                     std::chrono::milliseconds retryTimeout);

  /// Writes `text` with each '\n' as CRLF, makes it durable, gives it the
  /// old header's attributes where it can, and closes it: 0, or the code
  /// of the failure, after which the replacement is discarded.
  DWORD write(const std::string& text);

  /// Puts the written replacement in place of the header, which this
  /// process must no longer hold open.
  Outcome<CommitResult> install();

  /// Throws the replacement away; the header is untouched.
  void discard();

 private:
  /// Done when the header is missing or may be written.
  Outcome<StepResult> checkWritable() const;
  /// Writes all of `bytes` to the temporary file.
  DWORD writeAll(const std::string& bytes);
  /// A sharing violation while another holder keeps the header from being
  /// deleted, else 0.
  DWORD deleteBlocked() const;
  /// Renames the temporary file over the header.
  DWORD moveOver() const;
  /// Replaces the header with ReplaceFileW, which keeps its attributes.
  DWORD replaceOver() const;
  /// Makes a header that ReplaceFileW put in place durable.
  Outcome<CommitResult> flushReplaced() const;

  std::wstring full_;
  std::wstring temporary_;
  std::chrono::milliseconds retryTimeout_{0};
  UniqueHandle file_;
  bool exists_ = false;
  bool carried_ = false;
};

}  // namespace numra

#endif  // NUMRA_WINDOWS_REPLACEMENT_FILE_H_
