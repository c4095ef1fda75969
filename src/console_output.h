// Standard output and standard error.
#ifndef NUMRA_CONSOLE_OUTPUT_H_
#define NUMRA_CONSOLE_OUTPUT_H_

#include "text_output.h"

namespace numra {

/// One of the process's standard output streams, as a descriptor. One that
/// the process was started without fails every write of a byte with EBADF,
/// so that nothing meant for it is taken as shown; a run that writes
/// nothing to it is not failed by it.
class ConsoleOutput : public TextOutput {
 public:
  /// Writes to descriptor `fd`, or to nothing when `closed`.
  ConsoleOutput(int fd, bool closed) : fd_(fd), closed_(closed) {}
  /// Writes out what is still buffered.
  ~ConsoleOutput() override { flush(); }

 protected:
  int put(const char* data, size_t size) override;

 private:
  int fd_;
  bool closed_;
};

}  // namespace numra

#endif  // NUMRA_CONSOLE_OUTPUT_H_
