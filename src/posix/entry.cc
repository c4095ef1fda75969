// The process entry on POSIX systems.
#include <errno.h>
#include <stdio.h>

#include <iostream>
#include <streambuf>

#include "console_input.h"
#include "driver.h"
#include "header_file.h"

namespace numra {

namespace {

// Stands for a standard stream that was closed: every write fails as a
// write to a closed descriptor would.
class ClosedStreamBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override {
    errno = EBADF;
    return traits_type::eof();
  }
  // Nothing is pending, so a flush with nothing written succeeds.
  int sync() override { return 0; }
};

}  // namespace

int numraMain(int argc, char** argv) {
  const StandardStreams streams = prepareProcess();
  static ConsoleInput input(stdin);
  std::cin.rdbuf(&input);
  static ClosedStreamBuffer closedOutput, closedError;
  if (streams.outputClosed) std::cout.rdbuf(&closedOutput);
  if (streams.errorClosed) std::cerr.rdbuf(&closedError);
  return runNumra(argc, argv, std::cin, std::cout, std::cerr);
}

}  // namespace numra
