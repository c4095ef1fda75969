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
  switch (line.kind) {
    case CommandLine::Kind::Help:
      messages.help(request.programName);
      return finish(out, err, messages, outcome);
    case CommandLine::Kind::Version:
      messages.version();
      return finish(out, err, messages, outcome);
    default:
      break;
  }
  messages.banner();
  // Output that cannot be written fails the run before the header is touched.
  if (out.failed()) return finish(out, err, messages, outcome);
  switch (line.kind) {
    case CommandLine::Kind::UsageError:
      messages.usageError(line.problem);
      outcome.status = kExitUsage;
      break;
    case CommandLine::Kind::TooManyArguments:
      messages.tooManyArguments(line.problem);
      outcome.status = kExitUsage;
      break;
    default:
      if (request.dryRun) messages.dryRun();
      outcome = runOnHeader(request, in, messages, lockTimeout);
      break;
  }
  return finish(out, err, messages, outcome);
}

}  // namespace numra
