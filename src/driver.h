// The command-line tool: one run from the arguments to the exit status.
#ifndef NUMRA_DRIVER_H_
#define NUMRA_DRIVER_H_

#include <istream>
#include <ostream>
#include <string>

namespace numra {

/// Exit statuses of a run.
enum ExitStatus {
  kExitSuccess = 0,   ///< the header was written, or help or version shown
  kExitFailure = 1,   ///< the header could not be read, locked or written
  kExitUsage = 2,     ///< the command line is wrong
};

/// The usage text; "$0" stands for the program's invocation name.
extern const char kUsageText[];

/// Writes the usage text for `programName` to `out` and flushes it.
void printUsage(std::ostream& out, const std::string& programName);

/// Runs the tool on `argv` (`argv[0]` is the invocation name), with the
/// console on `in`, `out` and `err`, and returns the exit status.
int runNumra(int argc, const char* const* argv, std::istream& in, std::ostream& out,
             std::ostream& err);

/// The process entry: runNumra on the real console, with signal cleanup.
int numraMain(int argc, char** argv);

}  // namespace numra

#endif  // NUMRA_DRIVER_H_
