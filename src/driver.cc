#include "driver.h"

#include <cstring>
#include <vector>

#include "console_input.h"
#include "header_file.h"
#include "increment_options.h"
#include "interactive.h"
#include "version_header.h"

#ifndef NUMRA_VERSION
#define NUMRA_VERSION "0.0.0"
#endif

namespace numra {

const char kUsageText[] =
    "Usage: $0 <option(s)>\n"
    "Options:\n"
    "    -incmajor    increment the MAJOR version\n"
    "    -incminor    increment the MINOR version\n"
    "    -incbuild    increment the BUILD version\n"
    "\n";

const char kOptionsHelp[] =
    "Before the header:\n"
    "    --show         print MAJOR.MINOR.BUILD and change nothing\n"
    "    --set M.N.B    write exactly these numbers\n"
    "    -q, --quiet    print nothing on success\n"
    "    --dry-run      print what would be written and change nothing\n"
    "    --             end the options, for a header named like one\n"
    "\n";

namespace {

const char kBanner[] =
    "\n"
    "-----------------------\n"
    "NUMRA - Version Control\n"
    "-----------------------\n";

// What the command line asks for.
struct Request {
  std::string header;
  const char* option = nullptr;  // after the header; none for the dialogue
  bool show = false;
  bool quiet = false;
  bool dryRun = false;
  bool set = false;
  VersionNumber setTo;
  std::string programName;
};

// `text` as one word for a POSIX shell.
std::string shellQuoted(const std::string& text) {
  bool plain = !text.empty();
  for (const char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("_./+-=:,@%", c) != nullptr;
    if (!safe) plain = false;
  }
  if (plain) return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Three plain decimal numbers, each 0-65535, separated by dots.
bool parseVersion(const std::string& text, VersionNumber& version) {
  uint16_t* parts[] = {&version.major, &version.minor, &version.build};
  size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
    const size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
      if (value > 65535) return false;
    }
    if (at == start) return false;
    *parts[part] = static_cast<uint16_t>(value);
  }
  return at == text.size();
}

void printSummary(std::ostream& out, const VersionNumber& v) {
  out << "Version: " << v.major << "." << v.minor << "-" << v.build << "\n" << std::flush;
}

// Ends a run whose standard output could not be written.
int writeError(std::ostream& err, int code) {
  err << "numra: write error: " << describeError(code) << "\n" << std::flush;
  return kExitFailure;
}

enum class ReadResult { Read, Missing, Refused };

class HeaderRun {
 public:
  HeaderRun(const Request& request, std::istream& in, std::ostream& out, std::ostream& err,
            std::chrono::milliseconds lockTimeout)
      : request_(request),
        path_(request.header),
        in_(in),
        out_(out),
        err_(err),
        messages_(request.show ? err : out),
        programName_(request.programName),
        lockTimeout_(lockTimeout),
        header_(request.header) {}

  int run() {
    int status = kExitSuccess;
    if (request_.show) {
      status = show();
    } else if (request_.option == nullptr && !request_.set) {
      status = askAndWrite();
    } else {
      status = raiseOrSet();
    }
    out_.flush();
    if (!out_) {
      const int error = lastCLibraryError();
      writeError(err_, error);
      if (written_) {
        // Only the summary was lost; the header itself is as it says.
        err_ << "numra: the new numbers were written to \"" << path_ << "\": "
             << writtenVersion_.major << "." << writtenVersion_.minor << "-"
             << writtenVersion_.build << "\n" << std::flush;
      }
      return kExitFailure;
    }
    return status;
  }

 private:
  int show() {
    VersionNumber version;
    if (!lock(LockMode::Shared)) return kExitFailure;
    if (read(version, Reporting::Full) != ReadResult::Read) return kExitFailure;
    header_.close();
    header_.unlock();
    warnAboutLostNumbers(version, "is shown");
    out_ << version.major << "." << version.minor << "." << version.build << "\n";
    return kExitSuccess;
  }

  int raiseOrSet() {
    VersionNumber version;
    if (!lock(request_.dryRun ? LockMode::Shared : LockMode::Exclusive)) return kExitFailure;
    const ReadResult read = this->read(version, Reporting::Full);
    if (read == ReadResult::Refused) return kExitFailure;
    if (!prepare(request_.dryRun)) return kExitFailure;
    header_.close();
    if (read == ReadResult::Missing) info("Create file...\n");
    if (request_.set) {
      version = request_.setTo;
    } else if (!applyIncrementOption(request_.option, version)) {
      messages_ << "No operation found.\n" << std::flush;
      err_ << "numra: the options after the header are -incmajor, -incminor and -incbuild\n";
      return kExitUsage;
    }
    if (!request_.set) {
      warnAboutLostNumbers(version, request_.dryRun ? "would be written" : "will be written");
    }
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
    if (read == ReadResult::Missing) info("Create file...\n");
    warnAboutLostNumbers(shown, "is offered");
    const VersionAnswers answers = askForVersion(in_, out_, shown);
    int inputError = 0;
    if (consoleInputFailed(in_.rdbuf(), inputError)) {
      err_ << "numra: reading the answers failed: " << describeError(inputError) << "\n"
           << std::flush;
      return kExitFailure;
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
    const bool report = reporting == Reporting::Full && !request_.quiet;
    switch (header_.open()) {
      case StepResult::Done: break;
      case StepResult::Missing:
        if (!request_.show) {
          if (report) messages_ << "Open file \"" << path_ << "\" failed.\n";
          return ReadResult::Missing;
        }
        messages_ << "Open file \"" << path_ << "\" failed.\n";
        cause(header_.error());
        return ReadResult::Refused;
      case StepResult::NotRegular:
        messages_ << "\"" << path_ << "\" is not a regular file; left unchanged.\n" << std::flush;
        return ReadResult::Refused;
      default:
        messages_ << "Open file \"" << path_ << "\" failed.\n" << std::flush;
        cause(header_.error());
        return ReadResult::Refused;
    }
    std::istream stream(&header_.contents());
    HeaderReader reader(stream);
    const FieldsFound found = readVersion(reader, version);
    // Every line must be looked at before the file counts as a header.
    reader.readToEnd();
    // What was read before an error proves nothing about the rest.
    if (header_.readFailed()) {
      messages_ << "Read file \"" << path_ << "\" failed.\n" << std::flush;
      cause(header_.error());
      return ReadResult::Refused;
    }
    // What a first run killed at the wrong moment leaves: no version yet.
    if (request_.show && !reader.readAnything()) {
      messages_ << "Open file \"" << path_ << "\" failed.\n" << std::flush;
      err_ << "numra: " << path_ << ": the file is empty\n" << std::flush;
      return ReadResult::Refused;
    }
    if (report || (request_.show && reporting == Reporting::Full)) {
      if (!found.major) {
        messages_ << "Version-Major not found.\n";
      } else if (!found.minor) {
        messages_ << "Version-Minor not found.\n";
      }
      if (!found.build) messages_ << "Version-Build not found.\n";
    }
    const HeaderCheck& check = reader.check();
    if (!reader.readAnything()) return ReadResult::Read;
    if (!check.definesAnyName()) {
      messages_ << "No version found in \"" << path_ << "\"; file left unchanged.\n"
                << std::flush;
      return ReadResult::Refused;
    }
    if (check.foreignLine() != 0) {
      messages_ << "Line " << check.foreignLine() << " of \"" << path_
                << "\" is neither a preprocessor line nor a comment; file left unchanged.\n"
                << std::flush;
      return ReadResult::Refused;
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
      err_ << "numra: warning: " << path_ << ":" << definition.line << " defines "
           << definition.name << " as " << definition.value;
      if (definition.value > 65535) {
        err_ << ", which is kept modulo 65536";
      } else {
        counter(kept, which) = static_cast<uint16_t>(definition.value);
      }
      err_ << "; " << counter(shown, which) << " " << outcome << "\n";
    }
    if (!differs) return;
    if (kept.major != read_.major || kept.minor != read_.minor || kept.build != read_.build) {
      err_ << "numra: warning: to keep the defined numbers: " << shellQuoted(programName_)
           << " --set " << kept.major << "." << kept.minor << "." << kept.build << " -- "
           << shellQuoted(path_) << "\n";
    }
    err_ << std::flush;
  }

  bool lock(LockMode mode) {
    switch (header_.lock(mode, lockTimeout_)) {
      case StepResult::Done:
      case StepResult::Missing:
        return true;
      case StepResult::TimedOut:
        messages_ << "Timed out waiting for another run on \"" << path_ << "\".\n" << std::flush;
        return false;
      case StepResult::StaleLock:
        messages_ << "Lock file \"" << header_.lockFilePath()
                  << "\" is in the way; remove it if no run of numra is active.\n"
                  << std::flush;
        return false;
      default:
        break;
    }
    messages_ << "Lock for \"" << path_ << "\" failed.\n" << std::flush;
    cause(header_.error());
    return false;
  }

  bool prepare(bool checkOnly) {
    if (header_.prepare(checkOnly) == StepResult::Done) return true;
    messages_ << "Create file \"" << path_ << "\" failed.\n" << std::flush;
    cause(header_.error());
    return false;
  }

  int write(const VersionNumber& version) {
    // What the run printed so far must have reached its reader (the
    // prompts, above all) before anything is written.
    out_.flush();
    if (!out_) return writeError(err_, lastCLibraryError());
    if (request_.dryRun) {
      printSummary(out_, version);
      return kExitSuccess;
    }
    const CommitResult result = header_.commit(formatVersionHeader(version));
    const int commitError = header_.error();
    if (!header_.unlock()) {
      // Later runs would wait for it and then fail, naming it.
      err_ << "numra: warning: the lock file \"" << header_.lockFilePath()
           << "\" could not be removed; remove it by hand\n";
      cause(header_.error());
    }
    // A signal that came once the header began to change ends the run only
    // after saying what was written; the summary could block, this cannot.
    const bool interrupted = header_.signalHeld();
    const int status = reportCommit(result, commitError, version, interrupted);
    if (interrupted) header_.releaseSignal();
    return status;
  }

  int reportCommit(CommitResult result, int commitError, const VersionNumber& version,
                   bool interrupted) {
    switch (result) {
      case CommitResult::Written:
      case CommitResult::WrittenNotDurable:
        written(version);
        if (interrupted) {
          err_ << "numra: the new numbers were written to \"" << path_ << "\": " << version.major
               << "." << version.minor << "-" << version.build << "\n";
        } else if (!request_.quiet || result == CommitResult::WrittenNotDurable) {
          printSummary(out_, version);
        }
        if (result == CommitResult::Written) {
          err_ << std::flush;
          return kExitSuccess;
        }
        err_ << "numra: warning: the new numbers were written to \"" << path_
             << "\", but a crash now might undo that\n";
        cause(commitError);
        return kExitFailure;
      case CommitResult::Damaged:
        messages_ << "Write file \"" << path_ << "\" failed.\n" << std::flush;
        err_ << "numra: warning: \"" << path_
             << "\" was only partly rewritten in place; check the file\n";
        cause(commitError);
        return kExitFailure;
      case CommitResult::NotWritten:
        break;
    }
    messages_ << "Write file \"" << path_ << "\" failed.\n" << std::flush;
    cause(commitError);
    return kExitFailure;
  }

  void written(const VersionNumber& version) {
    written_ = true;
    writtenVersion_ = version;
  }

  // Output that only a run that succeeds prints, and --quiet drops.
  void info(const char* text) {
    if (!request_.quiet) messages_ << text;
  }

  void cause(int code) {
    err_ << "numra: " << path_ << ": " << describeError(code) << "\n" << std::flush;
  }

  const Request& request_;
  const std::string& path_;
  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  std::ostream& messages_;
  const std::string& programName_;
  const std::chrono::milliseconds lockTimeout_;
  HeaderFile header_;
  // The header's own definitions, and the numbers read, from the first read.
  FieldDefinition definitions_[3];
  VersionNumber read_;
  bool written_ = false;
  VersionNumber writtenVersion_;
};

// The exit status of a run, or a write error if its output was lost.
int finish(std::ostream& out, std::ostream& err, int status) {
  out.flush();
  if (!out) return writeError(err, lastCLibraryError());
  return status;
}

}  // namespace

void printUsage(std::ostream& out, const std::string& programName) {
  const char* placeholder = std::strstr(kUsageText, "$0");
  out.write(kUsageText, placeholder - kUsageText);
  out << programName << (placeholder + 2) << std::flush;
}

int runNumra(int argc, const char* const* argv, std::istream& in, std::ostream& out,
             std::ostream& err, std::chrono::milliseconds lockTimeout) {
  const std::string programName = argc > 0 && argv[0] != nullptr ? argv[0] : "numra";
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    printUsage(out, programName);
    out << kOptionsHelp;
    return finish(out, err, kExitSuccess);
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << "numra " NUMRA_VERSION "\n";
    return finish(out, err, kExitSuccess);
  }

  Request request;
  std::string problem;
  bool endOfOptions = false;
  size_t next = 0;
  for (; next < args.size() && problem.empty(); ++next) {
    const std::string& arg = args[next];
    if (arg == "--") {
      endOfOptions = true;
      ++next;
      break;
    }
    if (arg == "--show") {
      request.show = true;
    } else if (arg == "--quiet" || arg == "-q") {
      request.quiet = true;
    } else if (arg == "--dry-run") {
      request.dryRun = true;
    } else if (arg == "--set" || arg.compare(0, 6, "--set=") == 0) {
      std::string value;
      if (arg != "--set") {
        value = arg.substr(6);
      } else if (next + 1 < args.size()) {
        value = args[++next];
      }
      request.set = true;
      if (!parseVersion(value, request.setTo)) {
        problem = "--set expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"" +
                  value + "\"";
      }
    } else {
      break;
    }
  }
  const std::vector<std::string> rest(args.begin() + static_cast<long>(next), args.end());

  if (!request.show && !request.quiet) {
    out << kBanner << std::flush;
    // Output that cannot be written fails the run before the header is touched.
    if (!out) return writeError(err, lastCLibraryError());
  }
  std::ostream& messages = request.show ? err : out;
  auto usageError = [&](const std::string& line, bool withUsage) {
    out << std::flush;
    if (!line.empty()) err << "numra: " << line << "\n";
    if (withUsage) printUsage(err, programName);
    return finish(out, err, kExitUsage);
  };

  if (!problem.empty()) return usageError(problem, false);
  if (rest.empty()) {
    return usageError(next == 0 ? "" : "no header given", true);
  }
  if (rest.size() > 2) {
    messages << "To many arguments.\n";
    return finish(out, err, kExitUsage);
  }
  const std::string& header = rest[0];
  if (!endOfOptions && !header.empty() && header[0] == '-' && !pathExists(header)) {
    VersionNumber ignored;
    if (applyIncrementOption(header.c_str(), ignored)) {
      return usageError("the header comes first: " + programName + " <header> " + header, true);
    }
    return usageError("unknown option \"" + header + "\" (use -- before a header named so)",
                      true);
  }
  if (rest.size() == 2 && (request.show || request.set)) {
    return usageError(std::string(request.show ? "--show" : "--set") +
                          " takes no option after the header",
                      false);
  }
  if (request.show && request.set) return usageError("--show and --set exclude each other", false);

  request.header = header;
  request.programName = programName;
  if (rest.size() == 2) request.option = rest[1].c_str();
  return HeaderRun(request, in, out, err, lockTimeout).run();
}

}  // namespace numra
