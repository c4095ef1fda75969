#include "header_run.h"

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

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
  // What a rewrite keeps of the header as it stands (nothing, for a header
  // not there), and the prefix of its names.
  HeaderFrame frame;
  std::string prefix;
  // The header was read by --show, but is not one that numra would write
  // back, on which a --set would fail.
  bool refused = false;
  // A small header's bytes, all of them, as the reading left them in its
  // buffer; a larger one is read again where its frame is needed.
  bool held = false;
  std::string text;
};

// kGoOn is not an exit status: the run goes on.
constexpr int kGoOn = -1;

// How the lines of a new header end, as text files end them here.
#ifdef _WIN32
constexpr char kPlatformLineEnd[] = "\r\n";
#else
constexpr char kPlatformLineEnd[] = "\n";
#endif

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
    // The lock is shared where nothing is written under it: the dialogue
    // opens the header again to write only once the user has answered.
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
    // Why the header cannot be written is said before anything is asked
    // or computed.
    if (!done(opened, opened.writable, Messages::Step::Create)) return finish(kExitFailure);
    // A header that is not there is said to be made before anything is
    // asked or raised, by each run that would write it.
    if (reading.result == ReadResult::Missing) messages_.createFile();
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
    const VersionNumber before = version;
    if (request_.mode == Mode::Set) {
      version = request_.setTo;
    } else if (request_.mode == Mode::Build) {
      version.build = request_.buildNumber;
      warnAboutLostNumbers(reading, version, writtenWord());
    } else if (!applyIncrementOption(request_.option.c_str(), version)) {
      messages_.noOperation(request_.option);
      return kExitUsage;
    }
    if (!settlePrefix(reading, prefix)) return kExitUsage;
    if (request_.mode != Mode::Raise) return kGoOn;
    // A wrap is said also under --quiet: the version goes backwards.
    for (int field = 0; field < 3; ++field) {
      const VersionField which = static_cast<VersionField>(field);
      if (counter(before, which) == 65535 && counter(version, which) == 0) {
        messages_.wrappedAround(which, prefix);
      }
    }
    if (request_.reset) resetBelow(request_.option.c_str(), version);
    warnAboutLostNumbers(reading, version, writtenWord());
    return kGoOn;
  }

  // The numbers that the user gives, applied to what the header holds once
  // they are given; `opened` then holds the header opened anew to write.
  int ask(const Reading& reading, OpenedHeader& opened, VersionNumber& version,
          std::string& prefix) {
    if (!settlePrefix(reading, prefix)) return kExitUsage;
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
    // The answers apply to what is there now: another run may have raised
    // a number while the user was typing. A dry run writes nothing, and
    // applies them to what it read.
    if (!request_.dryRun) {
      opened = open(Access::Write);
      if (opened.header == nullptr) return kExitFailure;
      const Reading current = read(opened, Reporting::FailuresOnly);
      if (current.result == ReadResult::Refused) return kExitFailure;
      if (!done(opened, opened.writable, Messages::Step::Create)) return kExitFailure;
      version = current.version;
    }
    answers.applyTo(version);
    return kGoOn;
  }

  enum class Reporting { Full, FailuresOnly };

  Reading read(const OpenedHeader& opened, Reporting reporting) {
    Reading reading;
    reading.result = read(opened, reading, reporting);
    latest_ = reading;
    return reading;
  }

  ReadResult read(const OpenedHeader& opened, Reading& reading, Reporting reporting) {
    const bool show = request_.mode == Mode::Show;
    const bool report = reporting == Reporting::Full && !request_.quiet;
    if (opened.read.result != StepResult::Done) {
      return notRead(opened.read, show, report, reading.version);
    }
    ByteSource& contents = opened.header->contents();
    HeaderReader reader(contents);
    // What settles the verdict ends the reading.
    reader.stopWhenSettled(!show);
    const FieldsFound found = readVersion(reader, reading.version);
    reader.readToEnd();
    if (!readWhole(reader, contents, show)) return ReadResult::Refused;
    const HeaderCheck& check = reader.check();
    if (refuse(check, show)) return ReadResult::Refused;
    reading.refused = !rewritable(check);
    if (!check.definesAnyName() && show) {
      messages_.noVersionFound();
      return ReadResult::Refused;
    }
    if (report || (show && reporting == Reporting::Full)) sayMissingFields(found);
    for (int field = 0; field < 3; ++field) reading.definitions[field] = check.definition(field);
    reading.frame = check.frame();
    reading.prefix = check.prefix();
    reading.held = reader.heldWhole(reading.text);
    // A header still to be filled starts where a missing one would, but
    // for what the reading found.
    if (!check.definesAnyName()) startFromFirst(found, reading.version);
    return ReadResult::Read;
  }

  // Says why the header was not read (`step`), unless it is missing and
  // the run writes it: its numbers then start from --first.
  ReadResult notRead(const Outcome<StepResult>& step, bool show, bool report,
                     VersionNumber& version) {
    if (step.result == StepResult::NotRegular) {
      messages_.notRegular();
    } else if (step.result == StepResult::Missing && !show) {
      if (report) messages_.failed(Messages::Step::Open);
      version = request_.first;
      return ReadResult::Missing;
    } else {
      failedStep(Messages::Step::Open, step.error);
    }
    return ReadResult::Refused;
  }

  // Whether `reader` read the header to the end; where not, says why.
  bool readWhole(const HeaderReader& reader, const ByteSource& contents, bool show) {
    // What was read before an error proves nothing about the rest.
    if (reader.failed()) {
      failedStep(Messages::Step::Read, contents.error());
      return false;
    }
    // What a first run killed at the wrong moment leaves: no version yet.
    if (show && !reader.readAnything()) {
      messages_.failed(Messages::Step::Open);
      messages_.emptyFile();
      return false;
    }
    return true;
  }

  // Says which fields the header lacks: the minor one only where the major
  // one was found, since only then was it looked for.
  void sayMissingFields(const FieldsFound& found) {
    if (!found.major) {
      messages_.fieldNotFound(VersionField::Major);
    } else if (!found.minor) {
      messages_.fieldNotFound(VersionField::Minor);
    }
    if (!found.build) messages_.fieldNotFound(VersionField::Build);
  }

  // Gives each field that the reading did not find the number of --first.
  void startFromFirst(const FieldsFound& found, VersionNumber& version) const {
    const bool taken[] = {found.major, found.minor, found.build};
    for (int field = 0; field < 3; ++field) {
      const VersionField which = static_cast<VersionField>(field);
      if (!taken[field]) counter(version, which) = counter(request_.first, which);
    }
  }

  // Says why the header that `check` read is not written back, or, for
  // --show, why it would not be: true where the run ends here.
  bool refuse(const HeaderCheck& check, bool show) {
    // The first line that numra would not write back, of either kind.
    Refusal refusal = check.refusal();
    const bool foreign = check.foreignLine() != 0 &&
                         (refusal.kind == Refusal::Kind::None || check.foreignLine() <= refusal.line);
    if (foreign) refusal = check.foreign();
    if (refusal.kind == Refusal::Kind::None) return false;
    // A file with code anywhere is no header, whose numbers mean nothing.
    if (show) {
      messages_.notRewritable(refusal.line);
      return check.foreignLine() != 0;
    }
    messages_.refused(refusal);
    messages_.wayForward(refusal, check);
    return true;
  }

  // Where a number as read differs from the header's own definition of it,
  // says so, under --quiet too, with the command that keeps the definitions.
  void warnAboutLostNumbers(const Reading& reading, const VersionNumber& shown,
                            const char* outcome) {
    // Only a header that was read has definitions, and its numbers are
    // those read.
    VersionNumber kept = reading.version;
    // A definition that fits in 16 bits is a number that a --set can keep.
    bool keepable = false;
    for (int field = 0; field < 3; ++field) {
      const FieldDefinition& definition = reading.definitions[field];
      const VersionField which = static_cast<VersionField>(field);
      if (definition.found && definition.string) {
        messages_.stringNumber(definition, counter(shown, which), outcome);
      }
      if (!definition.found || definition.value == counter(reading.version, which)) continue;
      const bool fits = definition.value <= 65535;
      if (fits) counter(kept, which) = static_cast<uint16_t>(definition.value);
      keepable = keepable || fits;
      messages_.lostNumber(definition, fits, counter(shown, which), outcome);
    }
    if (keepable && !reading.refused) messages_.keepDefinedNumbers(kept);
  }

  // The prefix of the names to write: the header's own, unless it is new
  // or set anew; a --prefix that would change it otherwise is refused.
  bool settlePrefix(const Reading& reading, std::string& prefix) {
    prefix = reading.prefix;
    if (request_.prefix.empty()) return true;
    // The names are undefined only in a header that was never filled, and
    // in one that is not there.
    const bool defined = std::any_of(std::begin(reading.definitions), std::end(reading.definitions),
                                     [](const FieldDefinition& field) { return field.found; });
    if (!defined || request_.mode == Mode::Set || prefix == request_.prefix) {
      prefix = request_.prefix;
      return true;
    }
    messages_.prefixKept(prefix, request_.prefix);
    return false;
  }

  // Opens the header for `access`: null where the lock was not had, which
  // is said.
  OpenedHeader open(Access access) {
    OpenedHeader opened = HeaderFile::open(request_.header, access, lockTimeout_);
    done(opened, opened.locked, Messages::Step::Lock);
    return opened;
  }

  // Whether `step` of opening the header was done; where not, says why,
  // naming `failing` for a failure of the system's.
  bool done(const OpenedHeader& opened, const Outcome<StepResult>& step, Messages::Step failing) {
    switch (step.result) {
      case StepResult::Done:
        return true;
      case StepResult::TimedOut:
        messages_.timedOut(request_.header);
        break;
      case StepResult::StaleLock:
        messages_.staleLock(opened.lockFile);
        break;
      case StepResult::InTheWay:
        messages_.inTheWay(opened.inTheWay, step.error);
        break;
      default:
        failedStep(failing, step.error);
        break;
    }
    return false;
  }

  // The bytes [begin, end) of the header as it stands, added to `text`;
  // with `end` kToEnd, up to its end.
  static constexpr uint64_t kToEnd = UINT64_MAX;
  int readSpan(HeaderFile& header, uint64_t begin, uint64_t end, std::string& text) const {
    if (latest_.held) {
      const std::string& held = latest_.text;
      if (end != kToEnd && end > held.size()) return EIO;  // the header is shorter than it was read
      if (begin < held.size()) text.append(held, begin, std::min<uint64_t>(end, held.size()) - begin);
      return 0;
    }
    // The block is allocated only for a header not held whole, so that a
    // small header's run never reserves it, and no larger than the span.
    constexpr size_t kBlock = 64 * 1024;
    const size_t blockSize = static_cast<size_t>(std::min<uint64_t>(kBlock, end - begin));
    const std::unique_ptr<char[]> block(new char[blockSize]);
    while (begin < end) {
      size_t got = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(blockSize, end - begin));
      if (const int error = header.readAt(begin, block.get(), want, got)) return error;
      if (got == 0) return end == kToEnd ? 0 : EIO;  // the header is shorter than it was read
      text.append(block.get(), got);
      begin += got;
    }
    return 0;
  }

  // `region`, which begins at `offset`, without the comments `dropped`: a
  // comment alone on its line goes with its line end, one within a line
  // leaves the blank the compiler reads it as, where it stands for one.
  static std::string withoutComments(const std::string& region, uint64_t offset,
                                     const std::vector<ByteSpan>& dropped, bool atLineStart) {
    std::string text;
    size_t at = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; };
    for (const ByteSpan& span : dropped) {
      size_t begin = static_cast<size_t>(span.begin - offset);
      size_t end = static_cast<size_t>(span.end - offset);
      size_t lineEnd = end;
      while (lineEnd < region.size() && (blank(region[lineEnd]) || region[lineEnd] == '\r')) ++lineEnd;
      size_t lineStart = begin;
      while (lineStart > at && blank(region[lineStart - 1])) --lineStart;
      const bool alone = (lineStart == 0 ? atLineStart || at > 0 : region[lineStart - 1] == '\n') &&
                         lineStart >= at && lineEnd < region.size() && region[lineEnd] == '\n';
      if (alone) {
        begin = lineStart;
        end = lineEnd + 1;
      } else if (end > begin && region[end - 1] == '\r') {
        --end;  // a line comment's span runs to its LF: the CR of a CR LF stays
      }
      text.append(region, at, begin - at);
      if (!alone && span.space) text += ' ';
      at = end;
    }
    text.append(region, at, std::string::npos);
    return text;
  }

  // What a rewrite keeps around numra's lines: `kept` bytes at the start
  // stay as they are; the layout holds the rest of the frame.
  int layOut(HeaderFile& header, uint64_t& kept, HeaderLayout& layout) {
    kept = 0;
    const HeaderFrame& frame = latest_.frame;
    layout.lineEnd = *frame.lineEnd != '\0' ? frame.lineEnd : kPlatformLineEnd;
    if (!frame.keepsAnything()) return 0;
    layout.wrap = frame.unguarded;
    layout.pragmaOnce = frame.pragmaOnceAmong;
    if (frame.textBefore) {
      // Up to the first comment that is dropped, the bytes stay in place.
      kept = frame.dropped.empty() ? frame.before : frame.dropped.front().begin;
      // The blanks before that comment on its line go with it.
      while (!frame.dropped.empty() && kept > 0) {
        std::string blanks;
        const uint64_t from = kept - std::min<uint64_t>(kept, 256);
        if (const int error = readSpan(header, from, kept, blanks)) return error;
        const size_t last = blanks.find_last_not_of(" \t\f\v");
        const size_t count = last == std::string::npos ? blanks.size() : blanks.size() - last - 1;
        kept -= count;
        if (count < blanks.size() || count == 0) break;
      }
      std::string region;
      if (const int error = readSpan(header, kept, frame.before, region)) return error;
      std::string lastKept;
      if (kept > 0 && readSpan(header, kept - 1, kept, lastKept) != 0) lastKept.clear();
      layout.before = withoutComments(region, kept, frame.dropped, kept == 0 || lastKept == "\n");
      // Blanks that only a dropped comment stood among are no frame.
      if (kept == 0 && layout.before.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
        layout.before.clear();
      } else if (layout.before.empty() ? lastKept != "\n" : layout.before.back() != '\n') {
        layout.before += layout.lineEnd;  // numra's lines begin a line of their own
      }
    }
    if (frame.textAfter) {
      if (const int error = readSpan(header, frame.after, kToEnd, layout.after)) return error;
    }
    // numra's own guard, for names that a --set gives another prefix, is
    // numra's to name anew.
    if (!layout.wrap && latest_.prefix != request_.prefix && !request_.prefix.empty()) {
      return ownGuardAround(header, kept, layout);
    }
    return 0;
  }

  // Where `layout` is the guard that numra writes for the header's names,
  // makes it numra's own layout again, for the names it writes now.
  int ownGuardAround(HeaderFile& header, uint64_t& kept, HeaderLayout& layout) {
    const std::string& end = layout.lineEnd;
    const std::string guard = defaultGuard(latest_.prefix);
    const std::string before = "#ifndef " + guard + end + "#define " + guard + end + end;
    if (kept != before.size() || !layout.before.empty() || layout.pragmaOnce ||
        layout.after != end + "#endif /* " + guard + " */" + end) {
      return 0;
    }
    std::string start;
    if (const int error = readSpan(header, 0, kept, start)) return error;
    if (start != before) return 0;
    kept = 0;
    layout.after.clear();
    layout.wrap = true;
    return 0;
  }

  int write(OpenedHeader& opened, const VersionNumber& version, const std::string& prefix) {
    HeaderFile& header = *opened.header;
    // What the run printed so far must have reached its reader (the
    // prompts, above all) before anything is written.
    if (!messages_.out().flush()) return kExitFailure;
    warnAboutFrame(latest_.frame);
    uint64_t kept = 0;
    std::string tail;
    if (const int error = formatTail(header, version, prefix, kept, tail)) {
      return failedStep(Messages::Step::Read, error);
    }
    // The copy holds the whole header, its kept bytes too.
    std::string text;
    if (!request_.copyTo.empty()) {
      if (const int error = readSpan(header, 0, kept, text)) return failedStep(Messages::Step::Read, error);
      text += tail;
      // A copy that cannot be written ends the run before the header
      // changes, so that a retry raises it only once: a file at the copy's
      // path that the copy may not replace, and a directory that cannot
      // take the new copy, which is made now. The header itself is one,
      // even where it would pass for a copy (empty on a first run, or a
      // copy that numra wrote, given as the header).
      if (!copyCanBeWritten(header, text)) return kExitFailure;
    }
    if (request_.dryRun) {
      messages_.summary(version);
      return kExitSuccess;
    }
    return commit(opened, version, kept, tail, text);
  }

  // `step` on the header failed, for the reason `error`: says so.
  int failedStep(Messages::Step step, int error) {
    messages_.failed(step);
    messages_.cause(error);
    return kExitFailure;
  }

  // Says what a rewrite drops of the header's frame, and that --guard
  // names no guard where the header keeps its own.
  void warnAboutFrame(const HeaderFrame& frame) {
    if (frame.namingCommentLine != 0) {
      messages_.commentDropped(frame.namingCommentLine, true, writtenWord());
    }
    if (frame.droppedCommentLine != 0) {
      messages_.commentDropped(frame.droppedCommentLine, false, writtenWord());
    }
    const bool ownGuard = frame.keepsAnything() && !frame.unguarded;
    if (ownGuard && !request_.guard.empty()) messages_.guardUnused(request_.guard);
  }

  // What replaces the header from its first `kept` bytes on, in `tail`:
  // numra's lines in the frame that the header keeps. Returns 0, or the
  // error that kept the frame from being read.
  int formatTail(HeaderFile& header, const VersionNumber& version, const std::string& prefix,
                 uint64_t& kept, std::string& tail) {
    HeaderLayout layout;
    layout.guard = request_.guard;
    // A dry run writes nothing, and its dialogue has let go of the header:
    // its frame is not read, only the copy's path is judged.
    const int error = request_.dryRun ? 0 : layOut(header, kept, layout);
    if (error != 0) return error;
    StringOutput formatted;
    // A small header is written whole, from what the reading holds.
    if (kept > 0 && latest_.held) {
      formatted.write(latest_.text.data(), static_cast<size_t>(kept));
      kept = 0;
    }
    writeVersionHeader(formatted, version, prefix, layout);
    tail = formatted.str();
    return 0;
  }

  // Installs `tail` after the header's first `kept` bytes, then the copy
  // `text` under the same lock, and lets the header go; says how it went.
  int commit(OpenedHeader& opened, const VersionNumber& version, uint64_t kept,
             const std::string& tail, const std::string& text) {
    HeaderFile& header = *opened.header;
    // A signal that ends the run once the header has changed says the new
    // numbers, since the summary may never be printed.
    setSignalReport(messages_.writtenLine(version));
    const Outcome<CommitResult> committed = header.replace(kept, tail);
    const CommitResult result = committed.result;
    if (result == CommitResult::Written || result == CommitResult::WrittenNotDurable) {
      outcome_.written = true;
      outcome_.version = version;
    }
    // The build's own copy is written under the same lock, so that no
    // other run's numbers can come between.
    CopyOutcome copied;
    if (outcome_.written && !request_.copyTo.empty()) {
      copied = header.writeCopy(request_.copyTo, text);
    }
    const int unlockError = header.close();
    if (unlockError != 0) {
      // Later runs would wait for the lock file and then fail, naming it.
      messages_.lockFileNotRemoved(opened.lockFile);
      messages_.cause(unlockError);
    }
    const int status = reportCommit(result, committed.error, version);
    if (copied.error == 0) return status;
    messages_.copyFailed(request_.copyTo, copied.error, copied.locked);
    if (copied.foreign) messages_.notACopy(request_.copyTo, copyIsHeader());
    if (!copied.inTheWay.empty()) messages_.inTheWay(copied.inTheWay, 0);
    return kExitFailure;
  }

  // Whether the copy's path names the header itself. The copy's failure
  // asks again: the file at the path may have changed since it was judged.
  bool copyIsHeader() const {
    return request_.copyTo == request_.header || sameFile(request_.copyTo, request_.header);
  }

  // Whether the copy can be written at its path, as learnt before the
  // header changes; where not, says why.
  bool copyCanBeWritten(HeaderFile& header, const std::string& text) {
    const std::string& copy = request_.copyTo;
    if (copyIsHeader()) {
      messages_.notACopy(copy, true);
      return false;
    }
    const CopyOutcome prepared = header.prepareCopy(copy, text, request_.dryRun);
    if (prepared.error == 0) return true;
    if (prepared.foreign) {
      messages_.notACopy(copy, false);
      return false;
    }
    messages_.copyRefused(copy);
    if (!prepared.inTheWay.empty()) {
      messages_.inTheWay(prepared.inTheWay, prepared.error);
    } else if (!prepared.locked.empty()) {
      messages_.copyLocked(prepared.locked);
    } else {
      messages_.causeOf(copy, prepared.error);
    }
    return false;
  }

  // Says how the commit went, once commit() has set outcome_.written from
  // `result`: the summary, or why the header was not written; then the
  // cause of anything short of a durable write.
  int reportCommit(CommitResult result, int commitError, const VersionNumber& version) {
    if (!outcome_.written) {
      messages_.failed(Messages::Step::Write);
      if (result == CommitResult::Damaged) messages_.partlyRewritten();
    } else if (!request_.quiet || result == CommitResult::WrittenNotDurable) {
      messages_.summary(version);
    }
    if (result == CommitResult::Written) return kExitSuccess;
    if (result == CommitResult::WrittenNotDurable) messages_.mightBeUndone();
    messages_.cause(commitError);
    return kExitFailure;
  }

  const Request& request_;
  ByteSource& in_;
  Messages& messages_;
  const std::chrono::milliseconds lockTimeout_;
  RunOutcome outcome_;
  // The last reading of the header, which a rewrite keeps the frame of.
  Reading latest_;
};

}  // namespace

RunOutcome runOnHeader(const Request& request, ByteSource& in, Messages& messages,
                       std::chrono::milliseconds lockTimeout) {
  return HeaderRun(request, in, messages, lockTimeout).run();
}

}  // namespace numra
