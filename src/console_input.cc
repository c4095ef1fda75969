/*
 * Passes reads to the descriptor unless it is closed or an error is recorded.
 */
#include "console_input.h"

#include "process.h"

namespace numra {

std::ptrdiff_t ConsoleInput::read(char* data, size_t size) {
  if (closed_ || error_ != 0) return error_ != 0 ? -1 : 0;
  return readDescriptor(fd_, data, size, error_);
}

}  // namespace numra
