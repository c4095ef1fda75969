// Standard input, for the dialogue's answers.
#ifndef NUMRA_CONSOLE_INPUT_H_
#define NUMRA_CONSOLE_INPUT_H_

#include "byte_source.h"

namespace numra {

/// Standard input as a descriptor, read as the dialogue asks for it: a
/// console gives one line per read, so it is never waited on for more than
/// an answer. One that the process was started without is at its end.
class ConsoleInput : public ByteSource {
 public:
  /// Reads descriptor `fd`, or nothing when `closed`.
  ConsoleInput(int fd, bool closed) : fd_(fd), closed_(closed) {}

  std::ptrdiff_t read(char* data, size_t size) override;

 private:
  int fd_;
  bool closed_;
};

}  // namespace numra

#endif  // NUMRA_CONSOLE_INPUT_H_
