// Standard input for the dialogue, telling a read error from the end.
#ifndef NUMRA_CONSOLE_INPUT_H_
#define NUMRA_CONSOLE_INPUT_H_

#include <cstdio>
#include <streambuf>

namespace numra {

/// An input stream buffer over a C stream that hands out at most one line
/// per read, so that a console is never waited on for more than an answer,
/// and that remembers whether reading ended by an error.
class ConsoleInput : public std::streambuf {
 public:
  /// Reads from `file`, which must stay open while the buffer is used.
  explicit ConsoleInput(std::FILE* file) : file_(file) {}

  /// True once a read failed (not merely reached the end).
  bool failed() const { return failed_; }

  /// The error code of the failed read.
  int error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  std::FILE* file_;
  char line_[4096];
  bool failed_ = false;
  int error_ = 0;
};

/// True when `in` reads through a ConsoleInput whose reading failed; its
/// error code is then stored in `error`.
bool consoleInputFailed(std::streambuf* in, int& error);

}  // namespace numra

#endif  // NUMRA_CONSOLE_INPUT_H_
