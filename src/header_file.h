// The header on disk: where it really lives, how it is read, how runs on
// it are serialised and how it is replaced without ever being lost.
#ifndef NUMRA_HEADER_FILE_H_
#define NUMRA_HEADER_FILE_H_

#include <chrono>
#include <streambuf>
#include <string>

namespace numra {

/// `path` with every symlink along the final component followed, so that
/// replacing the result keeps the links; the result may not exist yet.
std::string resolveHeaderTarget(const std::string& path);

/// The directory part of `path` ("." when it has none).
std::string directoryOf(const std::string& path);

/// An unbuffered input stream buffer over a file descriptor that it does
/// not own; large reads go straight from the descriptor to the caller.
class FdInputBuffer : public std::streambuf {
 public:
  /// Reads from `fd`, which must stay open while the buffer is used.
  explicit FdInputBuffer(int fd) : fd_(fd) {}

  /// True once a read from the descriptor failed.
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* data, std::streamsize size) override;

 private:
  int fd_;
  bool failed_ = false;
  char one_ = 0;
};

/// An exclusive lock on the directory that holds a header, serialising
/// every run that reads and replaces a header there. The kernel drops it
/// when the holder dies, so it can never go stale.
class DirectoryLock {
 public:
  enum class Result { Locked, NoDirectory, TimedOut, Failed };

  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  /// Releases the lock.
  ~DirectoryLock();

  /// Waits at most `timeout` for the lock on the directory of `target`.
  /// NoDirectory means that directory cannot be opened, so there is
  /// nothing there to replace and no lock is held.
  Result acquire(const std::string& target, std::chrono::milliseconds timeout);

  /// Releases the lock now, if held.
  void release();

 private:
  int fd_ = -1;
};

/// A new version of a file, written to a temporary file beside it and
/// renamed over it only by commit(); until then the old file is untouched,
/// and destruction, or a fatal SIGINT, SIGTERM or SIGHUP, removes the
/// temporary file.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  /// Removes the temporary file unless it was committed.
  ~ReplacementFile();

  /// Creates the temporary file for `target`, with the target's permission
  /// bits, owner and group when it exists. False when the target may not
  /// be written or nothing can be created beside it.
  bool create(const std::string& target);

  /// Appends `contents`; false on any write error.
  bool write(const std::string& contents);

  /// Makes the new contents durable and renames them over the target, then
  /// flushes the directory; false, with the target as it was, on failure.
  bool commit();

 private:
  void discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  int directoryFd_ = -1;
  bool renamed_ = false;
};

/// Closes `fd`, the last reference to a file that was replaced, in a
/// short-lived detached process, so that freeing a large file's blocks does
/// not hold up the caller. Closes it in place if no process can be started.
void closeInBackground(int fd);

/// Makes SIGINT, SIGTERM and SIGHUP remove a pending temporary file before
/// they end the process as they would have.
void installSignalCleanup();

}  // namespace numra

#endif  // NUMRA_HEADER_FILE_H_
