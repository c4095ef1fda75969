// What numra needs from the operating system besides the header itself:
// the process's standard streams, error descriptions and path checks. Each
// platform implements it in its own directory (src/posix, src/windows).
#ifndef NUMRA_PLATFORM_H_
#define NUMRA_PLATFORM_H_

#include <cstddef>
#include <string>

namespace numra {

/// Which standard streams were closed when the process started.
struct StandardStreams {
  bool inputClosed = false;
  bool outputClosed = false;
  bool errorClosed = false;
};

/// Readies the process for a run, once, before anything else: puts the
/// null device on closed standard descriptors so that no file can take
/// their place, and makes broken pipes and file-size limits fail writes
/// instead of ending the process.
StandardStreams prepareProcess();

/// Writes all of `data` to descriptor `fd`: 0, or the system's error code.
int writeDescriptor(int fd, const char* data, size_t size);

/// Reads at most `size` bytes from descriptor `fd`: the number read, 0 at
/// the end, or -1 with the system's error code in `error`.
std::ptrdiff_t readDescriptor(int fd, char* data, size_t size, int& error);

/// The error code of a write to a standard stream that the process was
/// started without.
int closedStreamError();

/// The system's description of an error code.
std::string describeError(int code);

/// Whether something exists at `path` (a dangling symlink counts).
bool pathExists(const std::string& path);

/// Keeps `line` for the header's change: once the header has changed, a
/// signal (Ctrl-C or Ctrl-Break on Windows) that ends the process writes it
/// to standard error first, until the process ends or endSignalReport().
void setSignalReport(const std::string& line);

/// Ends what setSignalReport() began: a signal then ends the process as it
/// would have.
void endSignalReport();

/// What writing the build's copy of a header came to.
struct CopyOutcome {
  /// 0, or the system's error code for why the copy was not written.
  int error = 0;
  /// The file at the copy's path is not a copy that numra wrote (or it was
  /// swapped for another file during the run), and was left alone.
  bool foreign = false;
};

/// Whether the file at `path`, if any, may be replaced by the copy of the
/// header text `text`: nothing there, an empty file (a copy that a crash
/// cut short), or a copy that numra wrote of a header with the same names
/// (isCopyOf). Anything else, or a file that cannot be read, is foreign.
CopyOutcome checkCopy(const std::string& path, const std::string& text);

/// Puts copyOf(`text`) (lines ending in '\n', written as the header's are)
/// at `path`, where checkCopy() allows it and the file there does not hold
/// exactly that already: into a temporary file beside it, moved into place
/// so that a reader sees the old file or the new one, and never over a file
/// other than the one that was judged. Not flushed: it is a copy that a
/// build can make again.
CopyOutcome writeCopy(const std::string& path, const std::string& text);

}  // namespace numra

#endif  // NUMRA_PLATFORM_H_
