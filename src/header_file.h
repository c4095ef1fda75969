// The header on disk, as one run sees it: opened once for what the run
// means to do, read, replaced without ever being lost, and closed. This is
// the only interface the driver has to the header, its lock and its copy.
// HeaderFile::open orders the steps of opening it, the same on every
// platform; each platform (src/posix, src/windows) implements the steps,
// the reading, the replacement and the copy.
#ifndef NUMRA_HEADER_FILE_H_
#define NUMRA_HEADER_FILE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"
#include "outcome.h"

namespace numra {

/// How a run holds the lock: shared to read only, exclusive to replace.
enum class LockMode { Shared, Exclusive };

/// What a run opens a header for.
enum class Access {
  Read,   ///< under the shared lock, to read only
  Check,  ///< under the shared lock, to read and to learn whether it may be written
  Write,  ///< under the exclusive lock, with its replacement readied
};

/// The result of one step on the header; on Failed, the outcome's error
/// says why.
enum class StepResult {
  Done,        ///< the step succeeded
  Missing,     ///< the header (or its directory) does not exist
  NotRegular,  ///< the path names a directory, FIFO, device or the like
  TimedOut,    ///< another run held the lock for the whole timeout
  StaleLock,   ///< a lock file was left behind by a run that is gone
  InTheWay,    ///< a file of numra's that a killed run left cannot be removed
  Failed,      ///< a system call failed; the outcome holds its code
};

/// The result of installing a new header.
enum class CommitResult {
  Written,            ///< the new header is in place and durable
  WrittenNotDurable,  ///< in place, but a crash now might undo it
  NotWritten,         ///< the old header is as it was (or was never there)
  Damaged,            ///< rewriting in place stopped part way and could not be undone
};

/// What writing the build's copy of a header came to.
struct CopyOutcome {
  /// 0, or the system's error code for why the copy was not written.
  int error = 0;
  /// The file at the copy's path is not a copy that numra wrote (or it was
  /// swapped for another file during the run), and was left alone.
  bool foreign = false;
  /// The file of numra's beside the copy that a killed run left and that
  /// cannot be removed, when that is why the copy was not written.
  std::string inTheWay;
  /// The copy's temporary file, when another process held its lock for the
  /// whole timeout.
  std::string locked;
};

class HeaderFile;

/// What one step of opening a header came to, with the files of numra's
/// it found on the way.
struct StepFound {
  Outcome<StepResult> outcome{StepResult::Failed};
  /// The lock file in use or left behind, when locking fell back to one.
  std::string lockFile;
  /// The file of numra's that the step found InTheWay.
  std::string inTheWay;
};

/// What opening a header came to, as a value: the lock's outcome, then,
/// where it was had, the open header with the outcomes of opening it for
/// reading and, unless for Read, of readying it to be written.
struct OpenedHeader {
  /// Done (also where there is no directory to lock: opening says why),
  /// TimedOut, StaleLock or Failed; nothing else is set unless Done.
  Outcome<StepResult> locked{StepResult::Failed};
  /// The lock file in use or left behind, when locking fell back to one.
  std::string lockFile;
  /// The file of numra's that locking or readying found InTheWay.
  std::string inTheWay;
  /// Done, Missing, NotRegular or Failed: whether contents() has the
  /// header's bytes.
  Outcome<StepResult> read{StepResult::Failed};
  /// Done, or Failed with why the header may not be written or nothing can
  /// be written in its place; always Done for Read.
  Outcome<StepResult> writable{StepResult::Done};
  /// The header, held until closed; null unless `locked` is Done.
  std::unique_ptr<HeaderFile> header;
};

/// One header, named by the path the user gave, from its opening to its
/// closing. The system's steps are this object's to order; the caller
/// words each outcome.
class HeaderFile {
 public:
  /// Opens the header at `path` for `access`, waiting at most `timeout`
  /// for the lock. For Check, nothing is created or left behind.
  static OpenedHeader open(const std::string& path, Access access,
                           std::chrono::milliseconds timeout);

  /// Throws away a replacement that was not made, and releases the lock.
  virtual ~HeaderFile() = default;
  HeaderFile(const HeaderFile&) = delete;
  HeaderFile& operator=(const HeaderFile&) = delete;

  /// The header's bytes from its first, read in blocks, where it was
  /// opened for reading; a read error stays in contents().error().
  virtual ByteSource& contents() = 0;

  /// Whether the copy of the header text `text` can be written at `path`,
  /// learnt before the header changes: the file there, if any, must be
  /// what judgeCopy() takes for a copy (anything else, or a file that
  /// cannot be read, is foreign), and its directory must take the new copy.
  /// Unless `checkOnly`, the new copy is made beside it for writeCopy(),
  /// and removed by close() where it was not moved into place.
  virtual CopyOutcome prepareCopy(const std::string& path, const std::string& text,
                                  bool checkOnly) = 0;

  /// Reads at most `size` bytes of the header as it stands from `offset`,
  /// once contents() has been read: 0, or the system's error code; `got`
  /// says how many, 0 at the end.
  virtual int readAt(std::uint64_t offset, char* data, size_t size, size_t& got) = 0;

  /// Installs the header's first `kept` bytes as they stand, followed by
  /// `tail`, as the whole header, once, where opened for Write. The kept
  /// bytes are copied in blocks, so that a long header is never held whole.
  virtual Outcome<CommitResult> replace(std::uint64_t kept, const std::string& tail) = 0;

  /// Installs `text` as the whole header.
  Outcome<CommitResult> replace(const std::string& text) { return replace(0, text); }

  /// Puts `text`, byte for byte, at `path`
  /// where prepareCopy() allows it and the file there does not hold exactly
  /// that already: so that a reader sees the old file or the new one, and
  /// never over a file other than the one that was judged. Not made
  /// durable: it is a copy that a build can make again.
  virtual CopyOutcome writeCopy(const std::string& path, const std::string& text) = 0;

  /// Ends reading and releases the lock: 0, or the error of a lock file
  /// that could not be removed and would stand in the way of later runs.
  virtual int close() = 0;

 protected:
  HeaderFile() = default;

  /// Waits at most `timeout` for the lock that serialises runs on this
  /// header. Missing when its directory does not exist: nothing is locked,
  /// and nothing can be written there either.
  virtual StepFound lock(LockMode mode, std::chrono::milliseconds timeout) = 0;

  /// Opens the header for reading, from its first byte, under the lock.
  virtual Outcome<StepResult> openForReading() = 0;

  /// Readies the replacement: fails when the header may not be written or
  /// nothing can be written in its place. With `checkOnly`, only checks
  /// and leaves nothing behind.
  virtual StepFound prepare(bool checkOnly) = 0;
};

/// The platform's header at `path`; nothing is opened yet.
std::unique_ptr<HeaderFile> makeHeaderFile(const std::string& path);

}  // namespace numra

#endif  // NUMRA_HEADER_FILE_H_
