// The header on disk, as one run sees it: locking runs on it, reading it,
// and replacing it without ever losing it. This is the only interface the
// driver has to the operating system; each platform implements it in its
// own directory (src/posix, src/windows).
#ifndef NUMRA_HEADER_FILE_H_
#define NUMRA_HEADER_FILE_H_

#include <chrono>
#include <memory>
#include <string>

#include "byte_source.h"
#include "outcome.h"

namespace numra {

/// How a run holds the lock: shared to read only, exclusive to replace.
enum class LockMode { Shared, Exclusive };

/// The result of one step on the header; on Failed, the outcome's error
/// says why.
enum class StepResult {
  Done,        ///< the step succeeded
  Missing,     ///< the header (or its directory) does not exist
  NotRegular,  ///< the path names a directory, FIFO, device or the like
  TimedOut,    ///< another run held the lock for the whole timeout
  StaleLock,   ///< a lock file was left behind by a run that is gone
  Failed,      ///< a system call failed; the outcome holds its code
};

/// The result of installing a new header.
enum class CommitResult {
  Written,            ///< the new header is in place and durable
  WrittenNotDurable,  ///< in place, but a crash now might undo it
  NotWritten,         ///< the old header is as it was (or was never there)
  Damaged,            ///< rewriting in place stopped part way and could not be undone
};

/// One header, named by the path the user gave. Every step returns its
/// result with the system's error code; the caller words the message.
class HeaderFile {
 public:
  /// The header at `path`; nothing is opened until a step asks for it.
  explicit HeaderFile(const std::string& path);
  /// Discards a replacement that was not committed and releases the lock.
  ~HeaderFile();
  HeaderFile(const HeaderFile&) = delete;
  HeaderFile& operator=(const HeaderFile&) = delete;

  /// Waits at most `timeout` for the lock that serialises runs on this
  /// header. Missing when its directory does not exist: nothing is locked,
  /// and nothing can be written there either.
  Outcome<StepResult> lock(LockMode mode, std::chrono::milliseconds timeout);

  /// Releases the lock, if held: 0, or the error of a lock file that could
  /// not be removed and would stand in the way of later runs.
  int unlock();

  /// Opens the header for reading, from its first byte.
  Outcome<StepResult> open();

  /// The open header's bytes, from its first; valid until close(). A read
  /// error stays in contents().error().
  ByteSource& contents();

  /// Ends reading; the header stays locked if it was.
  void close();

  /// Readies a replacement before anything is asked or computed: fails when
  /// the header may not be written or nothing can be written in its place.
  /// Needs the exclusive lock, unless `checkOnly`, which only checks and
  /// leaves nothing behind.
  Outcome<StepResult> prepare(bool checkOnly = false);

  /// Drops a prepared replacement; the header is untouched.
  void discard();

  /// Installs `text` (lines ending in '\n') as the whole header; needs
  /// prepare(). On Windows each '\n' is written as CRLF.
  Outcome<CommitResult> commit(const std::string& text);

  /// The lock file in use or left behind, when locking fell back to one.
  std::string lockFilePath() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace numra

#endif  // NUMRA_HEADER_FILE_H_
