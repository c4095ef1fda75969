// Runs the built numra binary for the end-to-end tests, each case in a
// fresh temporary directory.
#ifndef NUMRA_TESTS_TEST_PROCESS_H_
#define NUMRA_TESTS_TEST_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace numra_test {

/// The numra binary under test, from the --numra=PATH argument.
const std::string& numraBinary();

/// How a process ended and what it printed.
struct Outcome {
  int status = -1;  ///< the exit status, or -1 when ended by a signal
  int signal = 0;   ///< the signal that ended it, or 0
  std::string out;
  std::string err;
};

/// How to start a run.
struct Options {
  std::string cwd;            ///< working directory ("" for the current one)
  std::string input;          ///< standard input, as a file
  bool inputPipe = false;     ///< standard input is a pipe held open by the test
  uid_t uid = 0;              ///< when non-zero and running as root, run as this user
  mode_t umask = 022;         ///< the child's umask
  std::string argv0;          ///< the invocation name ("" for the binary's path)
  bool closeInput = false;    ///< start with standard input closed
  bool closeOutput = false;   ///< start with standard output closed
  std::string outputPath;     ///< standard output goes to this file ("" to capture it)
  bool brokenPipe = false;    ///< standard output is a pipe nobody reads
  long fileSizeLimit = -1;    ///< RLIMIT_FSIZE in bytes, or -1 for none
  long openFileLimit = -1;    ///< RLIMIT_NOFILE, or -1 for none
};

/// A copy of the binary that the user `uid` can run, or "" with the reason
/// in `why` when there can be none; the build tree may be out of reach.
std::string binaryFor(uid_t uid, std::string& why);

/// A started numra process.
class Process {
 public:
  /// Starts numra with `args` (after the program name).
  Process(const std::vector<std::string>& args, const Options& options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  /// Writes to standard input (inputPipe only).
  void send(const std::string& text);
  /// Closes standard input (inputPipe only).
  void closeInput();
  /// What is on standard output so far.
  std::string outputSoFar() const;
  /// Waits up to `timeoutMs` for standard output to contain `text`.
  bool waitForOutput(const std::string& text, int timeoutMs = 10000) const;
  /// Waits for the end of the process.
  Outcome wait();

 private:
  pid_t pid_ = -1;
  int inputFd_ = -1;
  std::string outPath_;
  std::string errPath_;
  bool waited_ = false;
};

/// Starts numra and waits for it.
Outcome run(const std::vector<std::string>& args, const Options& options = {});

/// The banner every header run begins with.
extern const char kBanner[];

}  // namespace numra_test

#endif  // NUMRA_TESTS_TEST_PROCESS_H_
