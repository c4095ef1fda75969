/*
 * Sends bytes to the descriptor, or returns an error code when closed.
 */
#include "console_output.h"

#include "process.h"

namespace numra {

int ConsoleOutput::put(const char* data, size_t size) {
  if (closed_) return closedStreamError();
  return writeDescriptor(fd_, data, size);
}

}  // namespace numra
