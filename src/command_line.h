// The command line: what a run is asked to do, read from its arguments.
#ifndef NUMRA_COMMAND_LINE_H_
#define NUMRA_COMMAND_LINE_H_

#include <string>

#include "version_header.h"

namespace numra {

/// Exit statuses of a run.
enum ExitStatus {
  kExitSuccess = 0,  ///< the header was written or shown, or help or version shown
  kExitFailure = 1,  ///< the run failed; the header is unchanged unless a message says otherwise
  kExitUsage = 2,    ///< the command line is wrong
};

/// The usage text; "$0" stands for the program's invocation name.
extern const char kUsageText[];

/// What the help prints after the usage text: the whole command line, one
/// line for each option and the exit statuses; "$0" as in kUsageText.
extern const char kOptionsHelp[];

/// What a run does with its header.
enum class Mode {
  Show,      ///< print the numbers, change nothing
  Dialogue,  ///< ask for each number at the console
  Raise,     ///< apply the increment option after the header
  Set,       ///< write the numbers given with --set
  Build,     ///< write --build's number as the build number, the others as read
};

/// A run on one header, as the command line asks for it.
struct Request {
  Mode mode = Mode::Dialogue;
  std::string header;
  std::string option;  ///< the option after the header (Raise only)
  bool quiet = false;
  bool dryRun = false;
  bool reset = false;       ///< --reset: the counters below the raised one go to 0
  /// --prefix: what the names of a new or set header begin with (empty
  /// when not given, since an empty one is refused).
  std::string prefix;
  VersionNumber setTo;      ///< Set only
  uint16_t buildNumber = 0;  ///< Build only
  /// --first: what a header that does not exist yet (or was never filled)
  /// starts from, before the raise or the dialogue; 0.0.0 unless given.
  VersionNumber first;
  bool firstGiven = false;
  /// --copy-to: where the text written to the header also goes, under the
  /// same lock (empty when not asked for).
  std::string copyTo;
  /// --guard: the include guard's name where numra starts a new one (empty
  /// when not given).
  std::string guard;
  std::string programName;  ///< argv[0], or "numra" when there is none
};

/// What the arguments amount to.
struct CommandLine {
  enum class Kind {
    Run,               ///< a run on `request.header`
    Help,              ///< --help or -h alone
    Version,           ///< --version alone
    UsageError,        ///< `problem`, or "" where there is no argument (the usage text)
    TooManyArguments,  ///< more than a header and one option after the options
  };
  Kind kind = Kind::Run;
  /// The run; for the errors, what was read before them (mode and quiet
  /// decide where the banner and the messages go).
  Request request;
  /// For UsageError the problem; for TooManyArguments what explains them,
  /// if anything does (a mistyped or a misplaced option), or "".
  std::string problem;
  bool withUsage = false;
};

/// Reads `argv` (`argv[0]` is the invocation name). Prints nothing; the
/// only look at the system is whether a header named like an option exists.
CommandLine parseCommandLine(int argc, const char* const* argv);

/// Whether `arg` is one of the options that go before the header, with or
/// without its value ("--prefix", "--prefix=APP_").
bool isOptionBeforeHeader(const std::string& arg);

/// Whether `text` is three plain decimal numbers, each 0-65535, separated
/// by dots, which `version` then holds.
bool parseVersion(const std::string& text, VersionNumber& version);

}  // namespace numra

#endif  // NUMRA_COMMAND_LINE_H_
