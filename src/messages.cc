#include "messages.h"

#include <cstring>

#include "command_line.h"
#include "platform.h"

#ifndef NUMRA_VERSION
#define NUMRA_VERSION "0.0.0"
#endif

namespace numra {

namespace {

const char kBanner[] =
    "\n"
    "-----------------------\n"
    "NUMRA - Version Control\n"
    "-----------------------\n";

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

}  // namespace

Messages::Messages(TextOutput& out, TextOutput& err, const std::string& path, bool show,
                   bool quiet)
    : out_(out), err_(err), path_(path), show_(show), quiet_(quiet) {}

// Standard error is written line by line, as it goes; standard output at
// the points where the run must know that it was.
void Messages::endLine(TextOutput& to) {
  to << "\n";
  if (&to == &err_) err_.flush();
}

namespace {

// `text` with each "$0" as `programName`.
void writeNaming(TextOutput& to, const char* text, const std::string& programName) {
  for (const char* placeholder; (placeholder = std::strstr(text, "$0")) != nullptr;
       text = placeholder + 2) {
    to.write(text, static_cast<size_t>(placeholder - text));
    to << programName;
  }
  to << text;
}

}  // namespace

void Messages::usage(TextOutput& to, const std::string& programName) {
  writeNaming(to, kUsageText, programName);
  to.flush();
}

void Messages::help(const std::string& programName) {
  usage(out_, programName);
  writeNaming(out_, kOptionsHelp, programName);
}

void Messages::version() { out_ << "numra " NUMRA_VERSION "\n"; }

void Messages::banner() {
  if (show_ || quiet_) return;
  out_ << kBanner;
  out_.flush();
}

void Messages::usageError(const std::string& problem, bool withUsage,
                          const std::string& programName) {
  out_.flush();
  if (!problem.empty()) {
    err_ << "numra: " << problem;
    endLine(err_);
  }
  if (!withUsage) return;
  usage(err_, programName);
  err_ << "numra: usage: " << programName
       << " [--show | --set M.N.B | --build N] [--prefix P] [--reset] [--first M.N.B] [--copy-to F] "
          "[-q | --quiet] [--dry-run] [--] "
          "<header> [-incmajor | -incminor | -incbuild]; "
       << programName << " --help | --version";
  endLine(err_);
}

void Messages::dryRun() {
  err_ << "numra: dry run: nothing is written";
  endLine(err_);
}

void Messages::prefixKept(const std::string& kept, const std::string& given) {
  run().flush();
  err_ << "numra: \"" << path_ << "\" ";
  if (kept.empty()) {
    err_ << "has names without a prefix";
  } else {
    err_ << "has names with the prefix " << kept;
  }
  err_ << "; --prefix " << given << " is for a new header, or with --set";
  endLine(err_);
}

void Messages::tooManyArguments(const std::string& why) {
  run() << "To many arguments.\n";
  if (why.empty()) return;
  run().flush();
  err_ << "numra: " << why;
  endLine(err_);
}

void Messages::noOperation(const std::string& option) {
  run() << "No operation found.\n";
  run().flush();
  if (isOptionBeforeHeader(option)) {
    err_ << "numra: the option " << option << " goes before the header";
  } else {
    err_ << "numra: the options after the header are -incmajor, -incminor and -incbuild";
  }
  endLine(err_);
}

void Messages::createFile() {
  if (!quiet_) run() << "Create file...\n";
}

void Messages::openFailed() { run() << "Open file \"" << path_ << "\" failed.\n"; }

void Messages::notRegular() {
  run() << "\"" << path_ << "\" is not a regular file; left unchanged.\n";
}

void Messages::readFailed() { run() << "Read file \"" << path_ << "\" failed.\n"; }

void Messages::emptyFile() {
  run().flush();
  err_ << "numra: " << path_ << ": the file is empty";
  endLine(err_);
}

void Messages::fieldNotFound(VersionField field) {
  static const char* const kNames[] = {"Major", "Minor", "Build"};
  run() << "Version-" << kNames[static_cast<int>(field)] << " not found.\n";
}

void Messages::noVersionFound() {
  run() << "No version found in \"" << path_ << "\"; file left unchanged.\n";
}

void Messages::foreignLine(uint64_t line) {
  run() << "Line " << static_cast<unsigned long long>(line) << " of \"" << path_
        << "\" is neither a preprocessor line nor a comment; file left unchanged.\n";
}

void Messages::lostNumber(const FieldDefinition& definition, bool kept, uint16_t shown,
                          const char* outcome) {
  run().flush();
  err_ << "numra: warning: " << path_ << ":" << static_cast<unsigned long long>(definition.line)
       << " defines " << definition.name << " as "
       << static_cast<unsigned long long>(definition.value);
  if (!kept) err_ << ", which is kept modulo 65536";
  err_ << "; " << shown << " " << outcome;
  endLine(err_);
}

void Messages::keepDefinedNumbers(const std::string& programName, const VersionNumber& kept) {
  err_ << "numra: warning: to keep the defined numbers: " << shellQuoted(programName) << " --set "
       << kept.major << "." << kept.minor << "." << kept.build << " -- " << shellQuoted(path_);
  endLine(err_);
}

void Messages::timedOut() {
  run() << "Timed out waiting for another run on \"" << path_ << "\".\n";
}

void Messages::staleLock(const std::string& lockFile) {
  run() << "Lock file \"" << lockFile
        << "\" is in the way; remove it if no run of numra is active.\n";
}

void Messages::lockFailed() { run() << "Lock for \"" << path_ << "\" failed.\n"; }

void Messages::createFailed() { run() << "Create file \"" << path_ << "\" failed.\n"; }

void Messages::readingAnswersFailed(int code) {
  err_ << "numra: reading the answers failed: " << describeError(code);
  endLine(err_);
}

void Messages::writeFailed() { run() << "Write file \"" << path_ << "\" failed.\n"; }

void Messages::partlyRewritten() {
  err_ << "numra: warning: \"" << path_ << "\" was only partly rewritten in place; check the file";
  endLine(err_);
}

void Messages::mightBeUndone() {
  err_ << "numra: warning: the new numbers were written to \"" << path_
       << "\", but a crash now might undo that";
  endLine(err_);
}

void Messages::copyFailed(const std::string& copy, int code) {
  run().flush();
  err_ << "numra: the new numbers were written to \"" << path_ << "\", but not to its copy \""
       << copy << "\": " << describeError(code);
  endLine(err_);
}

void Messages::lockFileNotRemoved(const std::string& lockFile) {
  err_ << "numra: warning: the lock file \"" << lockFile
       << "\" could not be removed; remove it by hand";
  endLine(err_);
}

void Messages::summary(const VersionNumber& v) {
  out_ << "Version: " << v.major << "." << v.minor << "-" << v.build << "\n";
  out_.flush();
}

void Messages::written(const VersionNumber& v) {
  err_ << "numra: the new numbers were written to \"" << path_ << "\": " << v.major << "."
       << v.minor << "-" << v.build;
  endLine(err_);
}

void Messages::shown(const VersionNumber& v) {
  out_ << v.major << "." << v.minor << "." << v.build << "\n";
}

void Messages::cause(int code) {
  // After the message it explains.
  run().flush();
  err_ << "numra: " << path_ << ": " << describeError(code);
  endLine(err_);
}

void Messages::writeError(int code) {
  err_ << "numra: write error: " << describeError(code);
  endLine(err_);
}

}  // namespace numra
