// The command-line tool: one run from the arguments to the exit status.
#ifndef NUMRA_DRIVER_H_
#define NUMRA_DRIVER_H_

#include <chrono>
#include <istream>
#include <ostream>
#include <string>

namespace numra {

/// Exit statuses of a run.
enum ExitStatus {
  kExitSuccess = 0,  ///< the header was written or shown, or help or version shown
  kExitFailure = 1,  ///< the run failed; the header is unchanged unless a message says otherwise
  kExitUsage = 2,    ///< the command line is wrong
};

/// The usage text; "$0" stands for the program's invocation name.
extern const char kUsageText[];

/// The help text's block on the options that come before the header.
extern const char kOptionsHelp[];

/// How long a run waits for another run on the same directory.
constexpr std::chrono::milliseconds kLockTimeout{5000};

/// Writes the usage text for `programName` to `out` and flushes it.
void printUsage(std::ostream& out, const std::string& programName);

/// Runs the tool on `argv` (`argv[0]` is the invocation name), with the
/// console on `in`, `out` and `err`, waiting at most `lockTimeout` for the
/// lock, and returns the exit status.
int runNumra(int argc, const char* const* argv, std::istream& in, std::ostream& out,
             std::ostream& err, std::chrono::milliseconds lockTimeout = kLockTimeout);

/// The process entry: readies the process and runs the tool on the real
/// console. Each platform defines it.
int numraMain(int argc, char** argv);

}  // namespace numra

#endif  // NUMRA_DRIVER_H_
