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

void Messages::usage(TextOutput& to, const std::string& programName) {
  const char* placeholder = std::strstr(kUsageText, "$0");
  to.write(kUsageText, static_cast<size_t>(placeholder - kUsageText));
  to << programName << (placeholder + 2);
  to.flush();
}

void Messages::help(const std::string& programName) {
  usage(out_, programName);
  out_ << kOptionsHelp;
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
       << " [--show | --set M.N.B] [--prefix P] [--reset] [--first M.N.B] [--copy-to F] "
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

void Messages::tooManyArguments() { run() << "To many arguments.\n"; }

void Messages::noOperation() {
  run() << "No operation found.\n";
  run().flush();
  err_ << "numra: the options after the header are -incmajor, -incminor and -incbuild";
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

void Messages::refused(const Refusal& refusal) {
  using Kind = Refusal::Kind;
  const std::string& name = refusal.name;
  // "an #include", "an #if", "a #pragma"
  const std::string directive =
      std::string(std::strchr("aeiou", name.empty() ? 'x' : name[0]) != nullptr ? "an #" : "a #") +
      name;
  std::string what;
  switch (refusal.kind) {
    case Kind::None:
    case Kind::Foreign: what = "is neither a preprocessor line nor a comment"; break;
    case Kind::OtherDefine: what = "defines " + name; break;
    case Kind::FunctionLike: what = "defines " + name + " with parameters"; break;
    case Kind::NoNumber: what = "defines " + name + " as something without a number"; break;
    case Kind::Redefined: what = "defines " + name + " a second time"; break;
    case Kind::OtherPrefix:
      what = "defines " + name + " beside " + refusal.other + ", with another prefix";
      break;
    case Kind::Directive:
      what = name.empty() ? "is a directive" : "is " + directive;
      break;
    case Kind::NotAGuard: what = "is " + directive + " that opens no include guard"; break;
    case Kind::SecondPragmaOnce: what = "is a second #pragma once"; break;
    case Kind::TooLong:
      what = "is a directive longer than " + std::to_string(kLongestDirective) +
             " bytes, which numra does not read";
      break;
    case Kind::CAndCxxDiffer: what = "has a ' between digits that C and C++ read differently"; break;
    case Kind::LoneCR: what = "ends in a CR without an LF"; break;
  }
  if (refusal.kind != Kind::None && refusal.kind != Kind::Foreign && refusal.kind != Kind::TooLong) {
    what += name.empty() && refusal.kind == Kind::Directive ? " that numra would not write back"
                                                             : ", which numra would not write back";
  }
  run() << "Line " << static_cast<unsigned long long>(refusal.line) << " of \"" << path_ << "\" "
        << what << "; file left unchanged.\n";
}

void Messages::keepOtherDefinitions(const std::string& programName, const std::string& prefix) {
  run().flush();
  // A name beside the header's: "version.h" gives "version_numbers.h".
  const size_t base = path_.find_last_of("/\\") + 1;
  size_t dot = path_.rfind('.');
  if (dot == std::string::npos || dot < base || dot == base) dot = path_.size();
  const std::string numbers = path_.substr(0, dot) + "_numbers" + path_.substr(dot);
  const std::string program = shellQuoted(programName);
  err_ << "numra: keep such definitions in a header of your own that includes one that numra "
          "keeps, started for example with: "
       << program << " --set \"$(" << program << " --show -- " << shellQuoted(path_) << ")\"";
  if (!prefix.empty()) err_ << " --prefix " << shellQuoted(prefix);
  err_ << " -- " << shellQuoted(numbers);
  endLine(err_);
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
