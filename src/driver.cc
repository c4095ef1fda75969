// The run from the arguments to the exit status: the command line is read,
// the banner printed, the header's flow run, and standard output checked
// once, at the end, where a failure to write it is reported.
#include "driver.h"

#include "header_run.h"
#include "messages.h"
#include "signal_report.h"

namespace numra {

namespace {

// The status of a run, or 1 with the write error when standard output was
// lost, which then also says whether the header changed all the same.
int finish(TextOutput& out, TextOutput& err, Messages& messages, const RunOutcome& outcome) {
  const bool shown = out.flush();
  if (!shown) {
    messages.writeError(out.error());
    // Only the summary was lost; the header itself is as it says.
    if (outcome.written) messages.written(outcome.version);
  }
  err.flush();
  // The last output is out: a signal that waited for it ends the run now.
  releaseWaitingSignals();
  return shown ? outcome.status : kExitFailure;
}

// What a run does past the banner: a usage error is said, anything else
// is a run on the header.
RunOutcome carryOut(const CommandLine& line, ByteSource& in, Messages& messages,
                    std::chrono::milliseconds lockTimeout) {
  RunOutcome outcome;
  outcome.status = kExitUsage;
  if (line.kind == CommandLine::Kind::UsageError) {
    messages.usageError(line.problem);
  } else if (line.kind == CommandLine::Kind::TooManyArguments) {
    messages.tooManyArguments(line.problem);
  } else {
    if (line.request.dryRun) messages.dryRun();
    outcome = runOnHeader(line.request, in, messages, lockTimeout);
  }
  return outcome;
}

}  // namespace

int runNumra(int argc, const char* const* argv, ByteSource& in, TextOutput& out, TextOutput& err,
             std::chrono::milliseconds lockTimeout) {
  // The report of a header changed by an earlier run in this process (a
  // test's) is not this run's; this run's lasts until the process ends,
  // after the last of its output.
  endSignalReport();
  const CommandLine line = parseCommandLine(argc, argv);
  const Request& request = line.request;
  Messages messages(out, err, request.header, request.mode == Mode::Show, request.quiet);
  messages.setProgramName(request.programName);
  RunOutcome outcome;
  if (line.kind == CommandLine::Kind::Help) {
    messages.help();
  } else if (line.kind == CommandLine::Kind::Version) {
    messages.version();
  } else {
    messages.banner();
    // Output that cannot be written fails the run before the header is touched.
    if (!out.failed()) outcome = carryOut(line, in, messages, lockTimeout);
  }
  return finish(out, err, messages, outcome);
}

}  // namespace numra
