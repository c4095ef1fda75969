// The process entry on POSIX systems.
#include "console_input.h"
#include "console_output.h"
#include "driver.h"
#include "process.h"

namespace numra {

// Prepares the process before wrapping descriptors 0, 1 and 2, because each wrapper must be told
// whether its stream was closed; runNumra's result is returned unchanged.
int numraMain(int argc, char** argv) {
  const StandardStreams streams = prepareProcess();
  ConsoleInput input(0, streams.inputClosed);
  ConsoleOutput output(1, streams.outputClosed);
  ConsoleOutput error(2, streams.errorClosed);
  return runNumra(argc, argv, input, output, error);
}

}  // namespace numra
