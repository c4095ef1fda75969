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

}  // namespace numra

#endif  // NUMRA_PLATFORM_H_
