#include "header_run.h"

#include "header_file.h"
#include "increment_options.h"
#include "interactive.h"
#include "platform.h"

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
        lockTimeout_(lockTimeout),
        header_(request.header) {}

  // Reads the header, settles the numbers, and writes them by one path.
  RunOutcome run() {
    const bool show = request_.mode == Mode::Show;
    const bool dialogue = request_.mode == Mode::Dialogue;
    // Shared where nothing is written under it: the dialogue takes the
    // exclusive lock only once the user has answered.
    if (!lock(show || dialogue || request_.dryRun ? LockMode::Shared : LockMode::Exclusive)) {
      return finish(kExitFailure);
    }
    const Reading reading = read(Reporting::Full);
    if (show || dialogue) {
      header_.close();
      header_.unlock();
    }
    if (reading.result == ReadResult::Refused) return finish(kExitFailure);
    if (show) {
      warnAboutLostNumbers(reading, reading.version, "is shown");
      messages_.shown(reading.version);
      return finish(kExitSuccess);
    }
    VersionNumber version = reading.version;
    std::string prefix;
    const int settled =
        dialogue ? ask(reading, version, prefix) : raiseOrSet(reading, version, prefix);
    if (settled != kGoOn) return finish(settled);
    return finish(write(version, prefix));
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
    if (!prepare(request_.dryRun)) return kExitFailure;
    header_.close();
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
  // they are given.
  int ask(const Reading& reading, VersionNumber& version, std::string& prefix) {
    if (!prepare(true)) return kExitFailure;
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
    if (!lock(LockMode::Exclusive)) return kExitFailure;
    const Reading current = read(Reporting::FailuresOnly);
    if (current.result == ReadResult::Refused) return kExitFailure;
    version = current.version;
    answers.applyTo(version);
    if (!prepare(false)) return kExitFailure;
    header_.close();
    return kGoOn;
  }

  enum class Reporting { Full, FailuresOnly };

  Reading read(Reporting reporting) {
    Reading reading;
    reading.result = read(reading, reporting);
    return reading;
  }

  ReadResult read(Reading& reading, Reporting reporting) {
    VersionNumber& version = reading.version;
    const bool show = request_.mode == Mode::Show;
    const bool report = reporting == Reporting::Full && !request_.quiet;
    const Outcome<StepResult> opened = header_.open();
    switch (opened.result) {
      case StepResult::Done: break;
      case StepResult::Missing:
        if (!show) {
          if (report) messages_.openFailed();
          version = request_.first;
          return ReadResult::Missing;
        }
        messages_.openFailed();
        messages_.cause(opened.error);
        return ReadResult::Refused;
      case StepResult::NotRegular:
        messages_.notRegular();
        return ReadResult::Refused;
      default:
        messages_.openFailed();
        messages_.cause(opened.error);
        return ReadResult::Refused;
    }
    HeaderReader reader(header_.contents());
    // What settles the verdict ends the reading: --show reads on past what
    // only forbids writing the file back.
    reader.stopWhenSettled(!show);
    const FieldsFound found = readVersion(reader, version);
    reader.readToEnd();
    // What was read before an error proves nothing about the rest.
    if (reader.failed()) {
      messages_.readFailed();
      messages_.cause(header_.contents().error());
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

  bool lock(LockMode mode) {
    const Outcome<StepResult> locked = header_.lock(mode, lockTimeout_);
    switch (locked.result) {
      case StepResult::Done:
      case StepResult::Missing:
        return true;
      case StepResult::TimedOut:
        messages_.timedOut();
        return false;
      case StepResult::StaleLock:
        messages_.staleLock(header_.lockFilePath());
        return false;
      default:
        break;
    }
    messages_.lockFailed();
    messages_.cause(locked.error);
    return false;
  }

  bool prepare(bool checkOnly) {
    const Outcome<StepResult> prepared = header_.prepare(checkOnly);
    if (prepared.result == StepResult::Done) return true;
    messages_.createFailed();
    messages_.cause(prepared.error);
    return false;
  }

  int write(const VersionNumber& version, const std::string& prefix) {
    // What the run printed so far must have reached its reader (the
    // prompts, above all) before anything is written.
    if (!messages_.out().flush()) return kExitFailure;
    StringOutput header;
    writeVersionHeader(header, version, prefix);
    const std::string text = header.str();
    // A file at the copy's path that the copy may not replace ends the run
    // before the header changes, so that a retry raises it only once.
    if (!request_.copyTo.empty() && checkCopy(request_.copyTo, text).foreign) {
      messages_.notACopy(request_.copyTo);
      return kExitFailure;
    }
    if (request_.dryRun) {
      messages_.summary(version);
      return kExitSuccess;
    }
    // Said by a signal that ends the run once the header has changed,
    // since the summary may never be printed.
    setSignalReport(messages_.writtenLine(version));
    const Outcome<CommitResult> committed = header_.commit(text);
    const CommitResult result = committed.result;
    if (result == CommitResult::Written || result == CommitResult::WrittenNotDurable) {
      outcome_.written = true;
      outcome_.version = version;
    }
    // The build's own copy, under the same lock, so that no other run's
    // numbers can come between.
    CopyOutcome copied;
    if (outcome_.written && !request_.copyTo.empty()) {
      copied = writeCopy(request_.copyTo, text);
    }
    const int unlockError = header_.unlock();
    if (unlockError != 0) {
      // Later runs would wait for it and then fail, naming it.
      messages_.lockFileNotRemoved(header_.lockFilePath());
      messages_.cause(unlockError);
    }
    int status = reportCommit(result, committed.error, version);
    if (copied.error != 0) {
      messages_.copyFailed(request_.copyTo, copied.error);
      if (copied.foreign) messages_.notACopy(request_.copyTo);
      status = kExitFailure;
    }
    return status;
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
  HeaderFile header_;
  RunOutcome outcome_;
};

}  // namespace

RunOutcome runOnHeader(const Request& request, ByteSource& in, Messages& messages,
                       std::chrono::milliseconds lockTimeout) {
  return HeaderRun(request, in, messages, lockTimeout).run();
}

}  // namespace numra
