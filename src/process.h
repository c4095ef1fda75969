// The process and its standard streams, as each platform sets them up
// (src/posix/process.cc, src/windows/process.cc).
#ifndef NUMRA_PROCESS_H_
#define NUMRA_PROCESS_H_

#include <cstddef>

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

}  // namespace numra

#endif  // NUMRA_PROCESS_H_
