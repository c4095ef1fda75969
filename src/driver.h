// The command-line tool: one run from the arguments to the exit status.
#ifndef NUMRA_DRIVER_H_
#define NUMRA_DRIVER_H_

#include <chrono>

#include "byte_source.h"
#include "command_line.h"
#include "text_output.h"

namespace numra {

/// How long a run waits for another run on the same directory.
constexpr std::chrono::milliseconds kLockTimeout{5000};

/// Runs the tool on `argv` (`argv[0]` is the invocation name), with the
/// console on `in`, `out` and `err`, waiting at most `lockTimeout` for the
/// lock, and returns the exit status. Both outputs are flushed on return.
int runNumra(int argc, const char* const* argv, ByteSource& in, TextOutput& out, TextOutput& err,
             std::chrono::milliseconds lockTimeout = kLockTimeout);

/// The process entry: readies the process and runs the tool on the real
/// console. Each platform defines it.
int numraMain(int argc, char** argv);

}  // namespace numra

#endif  // NUMRA_DRIVER_H_
