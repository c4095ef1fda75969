#include "header_run.h"

#include "header_file.h"
#include "increment_options.h"
#include "interactive.h"
#include "numra_files.h"
#include "path_exists.h"
#include "signal_report.h"

namespace numra {

namespace {

enum class ReadResult { Read, Missing, Refused };

// What the first read of a header found: whether it is there to be
// written, the numbers, and the header's own definitions of them.
struct Reading {
  ReadResult result = ReadResult::Refused;
  VersionNumber version;
  FieldDefinition definitions[3];
  // The numbers as read from a header that defines them.
  VersionNumber read;
};

// Not an exit status: the run goes on.
constexpr int kGoOn = -1;

class HeaderRun {
 public:
  HeaderRun(const Request& request, ByteSource& in, Messages& messages,
            std::chrono::milliseconds lockTimeout)
      : request_(request),
        in_(in),
        messages_(messages),
        lockTimeout_(lockTimeout) {}

  // Reads the header, settles the numbers, and writes them by one path.
  RunOutcome run() {
    const bool show = request_.mode == Mode::Show;
    const bool dialogue = request_.mode == Mode::Dialogue;
    // Shared where nothing is written under it: the dialogue opens the
    // header again to write only once the user has answered.
    const Access access = show                          ? Access::Read
                          : dialogue || request_.dryRun ? Access::Check
                                                        : Access::Write;
    // A copy under a name of numra's own would be deleted as a killed
    // run's file, or switch later runs to a lock file.
    if (!request_.copyTo.empty() && isNumraFileName(request_.copyTo)) {
      messages_.copyIsNumras(request_.copyTo);
      return finish(kExitFailure);
    }
    OpenedHeader opened = open(access);
    if (opened.header == nullptr) return finish(kExitFailure);
    const Reading reading = read(opened, Reporting::Full);
    if (show || dialogue) opened.header->close();
    if (reading.result == ReadResult::Refused) return finish(kExitFailure);
    if (show) {
      warnAboutLostNumbers(reading, reading.version, "is shown");
      messages_.shown(reading.version);
      return finish(kExitSuccess);
    }
    // Said before anything is asked or computed.
    if (!writable(opened)) return finish(kExitFailure);
    VersionNumber version = reading.version;
    std::string prefix;
    const int settled = dialogue ? ask(reading, opened, version, prefix)
                                 : raiseOrSet(reading, version, prefix);
    if (settled != kGoOn) return finish(settled);
    return finish(write(opened, version, prefix));
  }

 private:
  RunOutcome finish(int status) {
    outcome_.status = status;
    return outcome_;
  }

  const char* writtenWord() const {
    return request_.dryRun ? "would be written" : "will be written";
  }

  // The numbers of a raise, a --set or a --build, with the header kept
  // ready to be replaced.
  int raiseOrSet(const Reading& reading, VersionNumber& version, std::string& prefix) {
    if (reading.result == ReadResult::Missing) messages_.createFile();
    if (request_.mode == Mode::Set) {
      version = request_.setTo;
    } else if (request_.mode == Mode::Build) {
      version.build = request_.buildNumber;
      warnAboutLostNumbers(reading, version, writtenWord());
    } else if (!applyIncrementOption(request_.option.c_str(), version)) {
      messages_.noOperation(request_.option);
      return kExitUsage;
    } else {
      if (request_.reset) resetBelow(request_.option.c_str(), version);
      warnAboutLostNumbers(reading, version, writtenWord());
    }
    return settlePrefix(reading, prefix) ? kGoOn : kExitUsage;
  }

  // The numbers that the user gives, applied to what the header holds once
  // they are given; `opened` then holds the header opened anew to write.
  int ask(const Reading& reading, OpenedHeader& opened, VersionNumber& version,
          std::string& prefix) {
    if (!settlePrefix(reading, prefix)) return kExitUsage;
    if (reading.result == ReadResult::Missing) messages_.createFile();
    warnAboutLostNumbers(reading, reading.version, "is offered");
    const VersionAnswers answers = askForVersion(in_, messages_.out(), reading.version);
    if (in_.error() != 0) {
      messages_.readingAnswersFailed(in_.error());
      return kExitFailure;
    }
    for (int field = 0; field < 3; ++field) {
      if (answers.beyond[field].empty()) continue;
      const VersionField which = static_cast<VersionField>(field);
      messages_.answerBeyond(which, answers.beyond[field], counter(answers.numbers, which),
                             writtenWord());
    }
    if (request_.dryRun) {
      answers.applyTo(version);
      return kGoOn;
    }
    // The answers apply to what is there now: another run may have raised
    // a number while the user was typing.
    opened = open(Access::Write);
    if (opened.header == nullptr) return kExitFailure;
    const Reading current = read(opened, Reporting::FailuresOnly);
    if (current.result == ReadResult::Refused || !writable(opened)) return kExitFailure;
    version = current.version;
    answers.applyTo(version);
    return kGoOn;
  }

  enum class Reporting { Full, FailuresOnly };

  Reading read(const OpenedHeader& opened, Reporting reporting) {
    Reading reading;
    reading.result = read(opened, reading, reporting);
    return reading;
  }

  ReadResult read(const OpenedHeader& opened, Reading& reading, Reporting reporting) {
    VersionNumber& version = reading.version;
    const bool show = request_.mode == Mode::Show;
    const bool report = reporting == Reporting::Full && !request_.quiet;
    switch (opened.read.result) {
      case StepResult::Done: break;
      case StepResult::Missing:
        if (!show) {
          if (report) messages_.openFailed();
          version = request_.first;
          return ReadResult::Missing;
        }
        messages_.openFailed();
        messages_.cause(opened.read.error);
        return ReadResult::Refused;
      case StepResult::NotRegular:
        messages_.notRegular();
        return ReadResult::Refused;
      default:
        messages_.openFailed();
        messages_.cause(opened.read.error);
        return ReadResult::Refused;
    }
    ByteSource& contents = opened.header->contents();
    HeaderReader reader(contents);
    // What settles the verdict ends the reading: --show reads on past what
    // only forbids writing the file back.
    reader.stopWhenSettled(!show);
    const FieldsFound found = readVersion(reader, version);
    reader.readToEnd();
    // What was read before an error proves nothing about the rest.
    if (reader.failed()) {
      messages_.readFailed();
      messages_.cause(contents.error());
      return ReadResult::Refused;
    }
    // What a first run killed at the wrong moment leaves: no version yet.
    if (show && !reader.readAnything()) {
      messages_.openFailed();
      messages_.emptyFile();
      return ReadResult::Refused;
    }
    // A file left alone gets only the reason.
    const HeaderCheck& check = reader.check();
    if (check.foreignLine() != 0) {
      messages_.refused(check.foreign());
      return ReadResult::Refused;
    }
    const Refusal refusal = check.refusal();
    if (!show && refusal.kind != Refusal::Kind::None) {
      messages_.refused(refusal);
      if (check.definesAnyName()) messages_.keepOtherDefinitions(request_.programName, check.prefix());
      return ReadResult::Refused;
    }
    if (reader.readAnything() && !check.definesAnyName()) {
      messages_.noVersionFound();
      return ReadResult::Refused;
    }
    if (report || (show && reporting == Reporting::Full)) {
      if (!found.major) {
        messages_.fieldNotFound(VersionField::Major);
      } else if (!found.minor) {
        messages_.fieldNotFound(VersionField::Minor);
      }
      if (!found.build) messages_.fieldNotFound(VersionField::Build);
    }
    // A header that was never filled starts where a missing one would.
    if (!reader.readAnything()) {
      version = request_.first;
      return ReadResult::Read;
    }
    for (int field = 0; field < 3; ++field) reading.definitions[field] = check.definition(field);
    reading.read = version;
    return ReadResult::Read;
  }

  // Where a number as read differs from the header's own definition of it,
  // says so, under --quiet too, with the command that keeps the definitions.
  void warnAboutLostNumbers(const Reading& reading, const VersionNumber& shown,
                            const char* outcome) {
    const VersionNumber& read = reading.read;
    VersionNumber kept = read;
    bool differs = false;
    for (int field = 0; field < 3; ++field) {
      const FieldDefinition& definition = reading.definitions[field];
      const VersionField which = static_cast<VersionField>(field);
      if (!definition.found || definition.value == counter(read, which)) continue;
      differs = true;
      const bool fits = definition.value <= 65535;
      if (fits) counter(kept, which) = static_cast<uint16_t>(definition.value);
      messages_.lostNumber(definition, fits, counter(shown, which), outcome);
    }
    if (!differs) return;
    if (kept.major != read.major || kept.minor != read.minor || kept.build != read.build) {
      messages_.keepDefinedNumbers(request_.programName, kept);
    }
  }

  // The prefix of the names to write: the header's own, unless it is new
  // or set anew; a --prefix that would change it otherwise is refused.
  bool settlePrefix(const Reading& reading, std::string& prefix) {
    std::string kept;
    bool defined = false;  // not so only in a header that was never filled
    for (const FieldDefinition& definition : reading.definitions) {
      if (!definition.found) continue;
      kept = definition.name.substr(0, definition.name.size() - 13);
      defined = true;
      break;
    }
    prefix = kept;
    if (!request_.prefixGiven) return true;
    if (reading.result == ReadResult::Missing || !defined || request_.mode == Mode::Set ||
        kept == request_.prefix) {
      prefix = request_.prefix;
      return true;
    }
    messages_.prefixKept(kept, request_.prefix);
    return false;
  }

  // Opens the header for `access`: null where the lock was not had, which
  // is said.
  OpenedHeader open(Access access) {
    OpenedHeader opened = HeaderFile::open(request_.header, access, lockTimeout_);
    switch (opened.locked.result) {
      case StepResult::Done:
        return opened;
      case StepResult::TimedOut:
        messages_.timedOut(request_.header);
        return opened;
      case StepResult::StaleLock:
        messages_.staleLock(opened.lockFile);
        return opened;
      case StepResult::InTheWay:
        messages_.inTheWay(opened.inTheWay, opened.locked.error);
        return opened;
      default:
        break;
    }
    messages_.lockFailed();
    messages_.cause(opened.locked.error);
    return opened;
  }

  // Whether the opened header may be written; where not, says why.
  bool writable(const OpenedHeader& opened) {
    if (opened.writable.result == StepResult::Done) return true;
    if (opened.writable.result == StepResult::InTheWay) {
      messages_.inTheWay(opened.inTheWay, opened.writable.error);
      return false;
    }
    messages_.createFailed();
    messages_.cause(opened.writable.error);
    return false;
  }

  int write(OpenedHeader& opened, const VersionNumber& version, const std::string& prefix) {
    HeaderFile& header = *opened.header;
    // What the run printed so far must have reached its reader (the
    // prompts, above all) before anything is written.
    if (!messages_.out().flush()) return kExitFailure;
    StringOutput formatted;
    writeVersionHeader(formatted, version, prefix);
    const std::string text = formatted.str();
    // A copy that cannot be written ends the run before the header
    // changes, so that a retry raises it only once: a file at the copy's
    // path that the copy may not replace, and a directory that cannot take
    // the new copy, which is made now. The header itself is one, even
    // where it would pass for a copy (empty on a first run, or a copy that
    // numra wrote, given as the header).
    if (!request_.copyTo.empty() && !copyCanBeWritten(header, text)) return kExitFailure;
    if (request_.dryRun) {
      messages_.summary(version);
      return kExitSuccess;
    }
    // Said by a signal that ends the run once the header has changed,
    // since the summary may never be printed.
    setSignalReport(messages_.writtenLine(version));
    const Outcome<CommitResult> committed = header.replace(text);
    const CommitResult result = committed.result;
    if (result == CommitResult::Written || result == CommitResult::WrittenNotDurable) {
      outcome_.written = true;
      outcome_.version = version;
    }
    // The build's own copy, under the same lock, so that no other run's
    // numbers can come between.
    CopyOutcome copied;
    if (outcome_.written && !request_.copyTo.empty()) {
      copied = header.writeCopy(request_.copyTo, text);
    }
    const int unlockError = header.close();
    if (unlockError != 0) {
      // Later runs would wait for it and then fail, naming it.
      messages_.lockFileNotRemoved(opened.lockFile);
      messages_.cause(unlockError);
    }
    int status = reportCommit(result, committed.error, version);
    if (copied.error != 0) {
      messages_.copyFailed(request_.copyTo, copied.error, copied.locked);
      if (copied.foreign) {
        messages_.notACopy(request_.copyTo, sameFile(request_.copyTo, request_.header));
      }
      if (!copied.inTheWay.empty()) messages_.inTheWay(copied.inTheWay, 0);
      status = kExitFailure;
    }
    return status;
  }

  // Whether the copy can be written at its path, as learnt before the
  // header changes; where not, says why.
  bool copyCanBeWritten(HeaderFile& header, const std::string& text) {
    const std::string& copy = request_.copyTo;
    const bool isHeader = copy == request_.header || sameFile(copy, request_.header);
    if (isHeader) {
      messages_.notACopy(copy, true);
      return false;
    }
    const CopyOutcome prepared = header.prepareCopy(copy, text, request_.dryRun);
    if (prepared.error == 0) return true;
    if (prepared.foreign) {
      messages_.notACopy(copy, false);
    } else if (!prepared.inTheWay.empty()) {
      messages_.copyRefused(copy);
      messages_.inTheWay(prepared.inTheWay, prepared.error);
    } else if (!prepared.locked.empty()) {
      messages_.copyRefused(copy);
      messages_.copyLocked(prepared.locked);
    } else {
      messages_.copyRefused(copy);
      messages_.causeOf(copy, prepared.error);
    }
    return false;
  }

  int reportCommit(CommitResult result, int commitError, const VersionNumber& version) {
    switch (result) {
      case CommitResult::Written:
      case CommitResult::WrittenNotDurable:
        if (!request_.quiet || result == CommitResult::WrittenNotDurable) {
          messages_.summary(version);
        }
        if (result == CommitResult::Written) return kExitSuccess;
        messages_.mightBeUndone();
        messages_.cause(commitError);
        return kExitFailure;
      case CommitResult::Damaged:
        messages_.writeFailed();
        messages_.partlyRewritten();
        messages_.cause(commitError);
        return kExitFailure;
      case CommitResult::NotWritten:
        break;
    }
    messages_.writeFailed();
    messages_.cause(commitError);
    return kExitFailure;
  }

  const Request& request_;
  ByteSource& in_;
  Messages& messages_;
  const std::chrono::milliseconds lockTimeout_;
  RunOutcome outcome_;
};

}  // namespace

RunOutcome runOnHeader(const Request& request, ByteSource& in, Messages& messages,
                       std::chrono::milliseconds lockTimeout) {
  return HeaderRun(request, in, messages, lockTimeout).run();
}

}  // namespace numra
