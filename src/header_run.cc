#include "header_run.h"

#include "header_file.h"
#include "increment_options.h"
#include "interactive.h"
#include "platform.h"

namespace numra {

namespace {

enum class ReadResult { Read, Missing, Refused };

class HeaderRun {
 public:
  HeaderRun(const Request& request, ByteSource& in, Messages& messages,
            std::chrono::milliseconds lockTimeout)
      : request_(request),
        in_(in),
        messages_(messages),
        lockTimeout_(lockTimeout),
        header_(request.header) {}

  RunOutcome run() {
    switch (request_.mode) {
      case Mode::Show: outcome_.status = show(); break;
      case Mode::Dialogue: outcome_.status = askAndWrite(); break;
      case Mode::Raise:
      case Mode::Set:
      case Mode::Build: outcome_.status = raiseOrSet(); break;
    }
    return outcome_;
  }

 private:
  int show() {
    VersionNumber version;
    if (!lock(LockMode::Shared)) return kExitFailure;
    if (read(version, Reporting::Full) != ReadResult::Read) return kExitFailure;
    header_.close();
    header_.unlock();
    warnAboutLostNumbers(version, "is shown");
    messages_.shown(version);
    return kExitSuccess;
  }

  int raiseOrSet() {
    VersionNumber version;
    if (!lock(request_.dryRun ? LockMode::Shared : LockMode::Exclusive)) return kExitFailure;
    const ReadResult read = this->read(version, Reporting::Full);
    if (read == ReadResult::Refused) return kExitFailure;
    if (!prepare(request_.dryRun)) return kExitFailure;
    header_.close();
    if (read == ReadResult::Missing) messages_.createFile();
    if (request_.mode == Mode::Set) {
      version = request_.setTo;
    } else if (request_.mode == Mode::Build) {
      version.build = request_.buildNumber;
      warnAboutLostNumbers(version, request_.dryRun ? "would be written" : "will be written");
    } else if (!applyIncrementOption(request_.option.c_str(), version)) {
      messages_.noOperation(request_.option);
      return kExitUsage;
    } else {
      if (request_.reset) resetBelow(request_.option.c_str(), version);
      warnAboutLostNumbers(version, request_.dryRun ? "would be written" : "will be written");
    }
    if (!settlePrefix(read)) return kExitUsage;
    return write(version);
  }

  int askAndWrite() {
    VersionNumber shown;
    // Shared and brief: no lock is held while the user types.
    if (!lock(LockMode::Shared)) return kExitFailure;
    const ReadResult read = this->read(shown, Reporting::Full);
    header_.close();
    header_.unlock();
    if (read == ReadResult::Refused) return kExitFailure;
    if (!prepare(true)) return kExitFailure;
    if (!settlePrefix(read)) return kExitUsage;
    if (read == ReadResult::Missing) messages_.createFile();
    warnAboutLostNumbers(shown, "is offered");
    const VersionAnswers answers = askForVersion(in_, messages_.out(), shown);
    if (in_.error() != 0) {
      messages_.readingAnswersFailed(in_.error());
      return kExitFailure;
    }
    for (int field = 0; field < 3; ++field) {
      if (answers.beyond[field].empty()) continue;
      const VersionField which = static_cast<VersionField>(field);
      messages_.answerBeyond(which, answers.beyond[field], counter(answers.numbers, which),
                             request_.dryRun ? "would be written" : "will be written");
    }
    if (request_.dryRun) {
      answers.applyTo(shown);
      return write(shown);
    }

    // The answers apply to what is there now: another run may have raised
    // a number while the user was typing.
    VersionNumber current;
    if (!lock(LockMode::Exclusive)) return kExitFailure;
    if (this->read(current, Reporting::FailuresOnly) == ReadResult::Refused) return kExitFailure;
    answers.applyTo(current);
    if (!prepare(false)) return kExitFailure;
    header_.close();
    return write(current);
  }

  enum class Reporting { Full, FailuresOnly };

  ReadResult read(VersionNumber& version, Reporting reporting) {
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
      Refusal foreign;
      foreign.kind = Refusal::Kind::Foreign;
      foreign.line = check.foreignLine();
      messages_.refused(foreign);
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
    if (reporting == Reporting::Full) {
      for (int field = 0; field < 3; ++field) definitions_[field] = check.definition(field);
      read_ = version;
    }
    return ReadResult::Read;
  }

  // Where a number as read differs from the header's own definition of it,
  // says so, under --quiet too, with the command that keeps the definitions.
  void warnAboutLostNumbers(const VersionNumber& shown, const char* outcome) {
    VersionNumber kept = read_;
    bool differs = false;
    for (int field = 0; field < 3; ++field) {
      const FieldDefinition& definition = definitions_[field];
      const VersionField which = static_cast<VersionField>(field);
      if (!definition.found || definition.value == counter(read_, which)) continue;
      differs = true;
      const bool fits = definition.value <= 65535;
      if (fits) counter(kept, which) = static_cast<uint16_t>(definition.value);
      messages_.lostNumber(definition, fits, counter(shown, which), outcome);
    }
    if (!differs) return;
    if (kept.major != read_.major || kept.minor != read_.minor || kept.build != read_.build) {
      messages_.keepDefinedNumbers(request_.programName, kept);
    }
  }

  // The prefix of the names to write: the header's own, unless it is new
  // or set anew; a --prefix that would change it otherwise is refused.
  bool settlePrefix(ReadResult read) {
    std::string kept;
    bool defined = false;  // not so only in a header that was never filled
    for (const FieldDefinition& definition : definitions_) {
      if (!definition.found) continue;
      kept = definition.name.substr(0, definition.name.size() - 13);
      defined = true;
      break;
    }
    prefix_ = kept;
    if (!request_.prefixGiven) return true;
    if (read == ReadResult::Missing || !defined || request_.mode == Mode::Set ||
        kept == request_.prefix) {
      prefix_ = request_.prefix;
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

  int write(const VersionNumber& version) {
    // What the run printed so far must have reached its reader (the
    // prompts, above all) before anything is written.
    if (!messages_.out().flush()) return kExitFailure;
    const std::string text = formatVersionHeader(version, prefix_);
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
    header_.reportOnSignal(messages_.writtenLine(version));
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
  // The header's own definitions, and the numbers read, from the first read.
  FieldDefinition definitions_[3];
  VersionNumber read_;
  std::string prefix_;
  RunOutcome outcome_;
};

}  // namespace

RunOutcome runOnHeader(const Request& request, ByteSource& in, Messages& messages,
                       std::chrono::milliseconds lockTimeout) {
  return HeaderRun(request, in, messages, lockTimeout).run();
}

}  // namespace numra
