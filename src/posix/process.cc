// The process and its standard streams, on POSIX systems.
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "posix/system_calls.h"

namespace numra {

StandardStreams prepareProcess() {
  const SystemCalls& calls = systemCalls();
  StandardStreams streams;
  bool* closed[] = {&streams.inputClosed, &streams.outputClosed, &streams.errorClosed};
  for (int fd = 0; fd <= 2; ++fd) {
    // Only EBADF means the number is free. Left free, it would go to the next file opened, and
    // text meant for a standard stream would land there. Rising order leaves every lower number
    // open when `fd` is tried.
    if (calls.descriptorFlags(fd) != -1 || errno != EBADF) continue;
    *closed[fd] = true;
    // Takes the lowest free number, which is `fd`.
    if (calls.openat(AT_FDCWD, "/dev/null", O_RDWR, 0) != fd) break;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Ignored, these signals let the write fail with EPIPE or EFBIG, which writeDescriptor()
  // returns.
  calls.sigaction(SIGPIPE, &ignore, nullptr);
  calls.sigaction(SIGXFSZ, &ignore, nullptr);
  return streams;
}

int writeDescriptor(int fd, const char* data, size_t size) {
  return writeAll(fd, data, size) ? 0 : errno;
}

std::ptrdiff_t readDescriptor(int fd, char* data, size_t size, int& error) {
  for (;;) {
    const ssize_t got = systemCalls().read(fd, data, size);
    // Zero is the end of the input; `error` is set only along with -1.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

int closedStreamError() { return EBADF; }

}  // namespace numra
