/*
 * Turns the outcome of a run into text and sends it to one of two streams. Messages about the run
 * go through run(), which picks standard output, or standard error with --show; explanations start
 * with problem(), which first flushes run() so that the two streams keep their order on a console.
 * A line begun by problem(), warning() or warningAt() stays open while its method appends to err_,
 * and endLine() must close it. Methods that write to err_ directly skip that flush, so some of
 * them flush first themselves. The free functions between the methods turn a refusal and the
 * header's definitions into words and a command the user can paste.
 */
#include "messages.h"

#include <cctype>
#include <cstring>

#include "command_line.h"
#include "display_text.h"
#include "error_text.h"

#ifndef NUMRA_VERSION
// This has to be a string literal, also when the build defines it, because version() joins it to
// its neighbours by literal concatenation.
#define NUMRA_VERSION "0.0.0"
#endif

namespace numra {

namespace {

const char kBanner[] =
    "\n"
    "-----------------------\n"
    "NUMRA - Version Control\n"
    "-----------------------\n";

// The fields as the run's lines and warnings name them.
const char* const kFieldNames[] = {"Major", "Minor", "Build"};

// A word in $'...' is not for every shell, which a line that gives one says.
const char* shellsFor(bool dollarQuoted) { return dollarQuoted ? " (in bash, zsh or ksh)" : ""; }

}  // namespace

// `path` is kept as a reference, not copied: the string must outlive this object, a temporary
// would dangle, and a later change to it shows in the messages that follow.
Messages::Messages(TextOutput& out, TextOutput& err, const std::string& path, bool show, bool quiet)
    : out_(out), err_(err), path_(path), show_(show), quiet_(quiet) {}

// Standard error is written line by line, as it goes; standard output at
// the points where the run must know that it was.
void Messages::endLine() {
  // The flush here makes a finished line visible even if the process dies right after it.
  err_ << "\n";
  err_.flush();
}

// A line on standard error follows what the run printed before it.
TextOutput& Messages::problem() {
  // With --show, run() is err_ itself, so this flushes standard error and leaves out_ alone. The
  // caller gets err_ back in the middle of a line and has to finish it with endLine().
  run().flush();
  return err_ << "numra: ";
}

TextOutput& Messages::warning() { return problem() << "warning: "; }

// Unlike problem(), this does not flush run() first. A caller that has just printed a run line
// must flush it, as tooManyArguments() does, or the two lines may appear in the wrong order.
void Messages::plainLine(const std::string& text) {
  err_ << "numra: " << displayed(text);
  endLine();
}

// A warning about a line of the header names the header and the line.
TextOutput& Messages::warningAt(uint64_t line) {
  return warning() << displayed(path_) << ":" << line;
}

namespace {

// `text` with each "$0" as `programName`.
void writeNaming(TextOutput& to, const char* text, const std::string& programName) {
  // Each round writes the text before the placeholder, then the name, and moves on by 2, the
  // length of "$0". The inserted name is never searched again, so a program name that contains
  // "$0" cannot make this loop forever. For "Use $0 now" the round writes "Use " and the name, and
  // " now" is left for after the loop.
  for (const char* placeholder; (placeholder = std::strstr(text, "$0")) != nullptr;
       text = placeholder + 2) {
    to.write(text, static_cast<size_t>(placeholder - text));
    to << programName;
  }
  // What remains is the tail after the last placeholder, or the whole text if it had none.
  to << text;
}

}  // namespace

// Takes the stream as a parameter because help() wants the text on standard output and
// usageError() on standard error.
void Messages::usage(TextOutput& to, const std::string& programName) {
  writeNaming(to, kUsageText, displayed(programName));
  to.flush();
}

// usage() flushes its part, but the options written after it stay in the buffer of out_ until a
// later flush.
void Messages::help() {
  usage(out_, programName_);
  writeNaming(out_, kOptionsHelp, displayed(programName_));
}

void Messages::version() { out_ << "numra " NUMRA_VERSION "\n"; }

void Messages::banner() {
  // With --show standard output is to hold the numbers alone, so the banner is dropped there as
  // well as under --quiet.
  if (show_ || quiet_) return;
  out_ << kBanner;
  out_.flush();
}

// The flush is explicit because both branches write to err_ without going through problem().
void Messages::usageError(const std::string& problem) {
  out_.flush();
  if (problem.empty()) {
    // With no argument at all, the usage text is the problem.
    usage(err_, programName_);
  } else {
    plainLine(problem);
  }
  tryHelp();
}

void Messages::tryHelp() {
  err_ << "Try '" << displayed(programName_) << " --help' for more information.";
  endLine();
}

void Messages::dryRun() { plainLine("dry run: nothing is written"); }

// An empty `kept` means names without any prefix, which needs its own wording, since there is
// nothing to print after "with the prefix".
void Messages::prefixKept(const std::string& kept, const std::string& given) {
  problem() << "\"" << displayed(path_) << "\" ";
  if (kept.empty()) {
    err_ << "has names without a prefix";
  } else {
    err_ << "has names with the prefix " << displayed(kept);
  }
  err_ << "; --prefix " << displayed(given) << " is for a new header, or with --set";
  endLine();
}

void Messages::tooManyArguments(const std::string& why) {
  run() << "To many arguments.\n";
  // plainLine() and tryHelp() write straight to standard error, so the line above has to be out
  // before them.
  run().flush();
  if (!why.empty()) plainLine(why);
  tryHelp();
}

// An option that would be valid before the header gets advice about its place; for anything else
// the options allowed here are listed.
void Messages::noOperation(const std::string& option) {
  run() << "No operation found.\n";
  if (isOptionBeforeHeader(option)) {
    problem() << "the option " << option << " goes before the header";
  } else {
    problem() << "the options after the header are -incmajor, -incminor and -incbuild";
  }
  endLine();
  tryHelp();
}

void Messages::createFile() {
  if (!quiet_) run() << "Create file...\n";
}

void Messages::failed(Step step) {
  // Indexed by Step, so the order must match the enumerators: Step::Lock is 2 and gives "Lock
  // for". A new step needs its words at the same position, or the index runs past the table.
  static const char* const kSteps[] = {"Open file", "Read file", "Lock for", "Create file",
                                       "Write file"};
  // This line is not flushed here; a cause() that follows does so through problem().
  run() << kSteps[static_cast<int>(step)] << " \"" << displayed(path_) << "\" failed.\n";
}

void Messages::notRegular() {
  run() << "\"" << displayed(path_) << "\" is not a regular file; left unchanged.\n";
  problem() << displayed(path_)
            << ": not a regular file (a directory, a FIFO or a device); a header must be one";
  endLine();
}

void Messages::emptyFile() {
  problem() << displayed(path_) << ": the file is empty";
  endLine();
}

// The field's numeric value indexes kFieldNames, so that table has to keep the order of
// VersionField.
void Messages::fieldNotFound(VersionField field) {
  run() << "Version-" << kFieldNames[static_cast<int>(field)] << " not found.\n";
}

void Messages::noVersionFound() {
  run() << "No version found in \"" << displayed(path_) << "\".\n";
  problem() << displayed(path_) << ": defines none of the version numbers yet";
  endLine();
}

namespace {

// What the line of `refusal` holds, in the words of the line that refuses
// the header.
std::string refusedLine(const Refusal& refusal) {
  using Kind = Refusal::Kind;
  // The name comes from the header, so it is made displayable before use. For an empty name the
  // article is chosen by 'x', since strchr() asked for a NUL byte finds the end of "aeiou" and
  // would give "an".
  const std::string name = displayed(refusal.name);
  // "an #include", "an #if", "a #pragma"
  const std::string directive =
      std::string(std::strchr("aeiou", name.empty() ? 'x' : name[0]) != nullptr ? "an #" : "a #") +
      name;
  // The words returned continue "Line N of "path" ", so each begins with a verb and has no full
  // stop. Without a default, a compiler that checks enum switches can point out a new kind that
  // has no words yet.
  switch (refusal.kind) {
    case Kind::None:
    case Kind::Foreign: return "is neither a preprocessor line nor a comment";
    case Kind::OtherDefine: return "defines " + name;
    case Kind::FunctionLike: return "defines " + name + " with parameters";
    case Kind::NotANumber: return "defines " + name + " as something other than one number";
    case Kind::Trigraph:
      return "has the trigraph " + name + ", which ISO C reads as another character";
    case Kind::SplitName: return "splits " + name + " with a line splice";
    case Kind::NameBeforeDefinition:
      // Here `other` is not a name but a limit as text: when it is set, the trouble is the number
      // of comments that name the field, not a mention outside a comment.
      return refusal.other.empty()
                 ? "names " + name + " before its definition, outside a comment"
                 : "names " + name + " before its definition in more than " + refusal.other +
                       " comments";
    case Kind::Redefined: return "defines " + name + " a second time";
    case Kind::OtherPrefix:
      return "defines " + name + " beside " + displayed(refusal.other) + ", with another prefix";
    case Kind::Directive: return name.empty() ? "is a directive" : "is " + directive;
    case Kind::NotAGuard: return "is " + directive + " that opens no include guard";
    case Kind::SecondPragmaOnce: return "is a second #pragma once";
    case Kind::TooLong:
      return "is a directive longer than " + std::to_string(kLongestDirective) +
             " bytes, which numra does not read";
    case Kind::CAndCxxDiffer: return "has a ' between digits that C and C++ read differently";
    case Kind::LoneCR: return "ends in a CR without an LF";
    case Kind::RawString: return "has a raw string literal";
    case Kind::UnendedComment: return "begins a comment that never ends";
    case Kind::LongPrefix:
      return "defines a name whose prefix is longer than " + std::to_string(kLongestPrefix) +
             " characters";
  }
  // Reached only by a kind that no case handles.
  return "";
}

}  // namespace

void Messages::refused(const Refusal& refusal) {
  using Kind = Refusal::Kind;
  std::string what = refusedLine(refusal);
  // None and Foreign describe a line that is not header material at all, and the words for TooLong
  // already end in a "which" clause, so these three get no second one.
  if (refusal.kind != Kind::None && refusal.kind != Kind::Foreign &&
      refusal.kind != Kind::TooLong) {
    // A nameless directive reads "is a directive that numra would not write back", while a named
    // one reads "is an #include, which numra would not write back".
    what += refusal.name.empty() && refusal.kind == Kind::Directive
                ? " that numra would not write back"
                : ", which numra would not write back";
  }
  run() << "Line " << refusal.line << " of \"" << displayed(path_) << "\" " << what
        << "; file left unchanged.\n";
  problem() << displayed(path_) << ":" << refusal.line << ": not a header numra would rewrite";
  endLine();
}

namespace {

// Whether the file at `path` is named as a configure template: "v.h.in".
bool namedAsTemplate(const std::string& path) {
  // Without a separator find_last_of() gives npos, and adding 1 wraps to 0, the start of the name.
  // The size test demands at least one character before ".in", so "a/.in" (size 5, base 2) is no
  // template and "a/v.in" (size 6) is one.
  const size_t base = path.find_last_of("/\\") + 1;
  return path.size() > base + 3 && path.compare(path.size() - 3, 3, ".in") == 0;
}

// The header of numra's own beside `path`: "version.h" gives
// "version_numbers.h", a template "v.h.in" gives "v_numbers.h".
std::string numbersPathFor(const std::string& path) {
  std::string stem = path;
  const size_t base = stem.find_last_of("/\\") + 1;
  if (namedAsTemplate(stem)) stem.resize(stem.size() - 3);
  size_t dot = stem.rfind('.');
  // Only a dot after the first character of the file name starts an extension. In "dir.d/version"
  // the last dot belongs to the directory, so the result is "dir.d/version_numbers.h"; in
  // ".version" the dot leads the name, which gives ".version_numbers.h".
  if (dot == std::string::npos || dot <= base) dot = stem.size();
  return stem.substr(0, dot) + "_numbers" + (dot < stem.size() ? stem.substr(dot) : ".h");
}

// The guard for the header at `path`, made from its file name: letters and
// digits upper-cased, every other byte '_', and "N_" before a digit.
std::string guardFor(const std::string& path) {
  std::string guard;
  // The bytes are taken as unsigned char because isalnum() and toupper() are undefined for
  // negative values. "inc/v_numbers.h" gives "V_NUMBERS_H".
  for (const unsigned char c : path.substr(path.find_last_of("/\\") + 1)) {
    // Bytes past ASCII are no letters here, whatever the locale.
    guard += c < 0x80 && std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
  }
  // A macro name cannot be empty or begin with a digit: "3d.h" becomes "N_3D_H". If the guard
  // holds a field name, it is replaced by its length, so one of 26 characters becomes "N_26_H".
  if (guard.empty() || std::isdigit(static_cast<unsigned char>(guard[0]))) guard = "N_" + guard;
  // The reader would take a guard that holds a name for its definition.
  return holdsFieldName(guard) ? "N_" + std::to_string(guard.size()) + "_H" : guard;
}

// The numbers as the compiler sees them, where numra read them; where it
// stopped at a code line, or cannot read a value, a placeholder, which
// `notes` explains. A file with code is no header, whichever line comes
// first.
std::string startingNumbers(const HeaderCheck& check, std::string (&notes)[3]) {
  // A foreign line of 0 means that there is no code line.
  const uint64_t codeLine = check.foreignLine();
  const bool foreign = codeLine != 0;
  static const char* const kPlaceholders[] = {"MAJOR", "MINOR", "BUILD"};
  std::string numbers;
  for (int field = 0; field < 3; ++field) {
    const FieldDefinition& definition = check.definition(field);
    // A definition below the code line does not count, even if it was found.
    const bool read = definition.found && !(foreign && definition.line > codeLine);
    const std::string name = check.prefix() + macroName(static_cast<VersionField>(field));
    if (field > 0) numbers += ".";
    // With major 2 and minor 4 defined above a code line and build below it, the result is
    // "2.4.BUILD" and notes[2] asks for the missing number. A value above 65535 gets a placeholder
    // too.
    if (read && definition.value <= 65535) {
      numbers += std::to_string(definition.value);
    } else if (!foreign && !check.defines(field)) {
      numbers += "0";
      notes[field] = name + " is not defined; 0 is used";
    } else {
      numbers += kPlaceholders[field];
      notes[field] = "put for " + std::string(kPlaceholders[field]) + " the number that " + name +
                     " stands for";
    }
  }
  return numbers;
}

// Why the numbers of the header at `path` go elsewhere, or how else it
// can be written back.
std::string wayForwardReason(const std::string& path, const Refusal& refusal, bool foreign) {
  // A template is named so, or has the directive that configure fills.
  if (namedAsTemplate(path) ||
      (refusal.kind == Refusal::Kind::Directive && refusal.name.compare(0, 11, "cmakedefine") == 0)) {
    // This is tested before `foreign`, so a template that also contains code still gets the advice
    // for templates. The comparison covers the first 11 characters only, so "cmakedefine01"
    // matches as well.
    return "numra does not fill a configure template; keep the numbers in a header of numra's "
           "own beside it, which the template includes";
  }
  if (foreign) {
    return "keep the numbers in a header of numra's own, included from your own code (the build "
           "guide shows how)";
  }
  if (refusal.kind == Refusal::Kind::NotANumber) {
    return "write " + displayed(refusal.name) + "'s value as one number, or keep the numbers in a "
           "header of numra's own that yours includes, and derive the value there";
  }
  // The remaining refusals concern a header that numra could own if the refused line were moved
  // elsewhere.
  return "keep such definitions in a header of your own that includes one that numra keeps, in "
         "place of the three definitions";
}

}  // namespace

void Messages::wayForward(const Refusal& refusal, const HeaderCheck& check) {
  // The text below goes to err_ directly, so the run's lines are flushed here.
  run().flush();
  // For a lone CR the file itself can be repaired, so the advice is a conversion and no new
  // header. The command writes to a second file, because redirecting onto the input would empty it
  // before tr reads it, and && keeps the original if tr fails. Only path_ is checked for escaping,
  // as ".new" adds plain characters.
  if (refusal.kind == Refusal::Kind::LoneCR) {
    const std::string header = shellWord(path_);
    const std::string converted = shellWord(path_ + ".new");
    err_ << "numra: a CR without an LF ends a line there; give the file LF line ends, for example"
         << shellsFor(needsEscaping(path_)) << " with: tr '\\r' '\\n' < " << header << " > "
         << converted << " && mv " << converted << " " << header;
    endLine();
    return;
  }
  std::string notes[3];
  // The notes are collected now but printed after the command, since they explain placeholders
  // that the reader has to see first.
  const std::string numbers = startingNumbers(check, notes);
  const std::string numbersPath = numbersPathFor(path_);
  const std::string& prefix = check.prefix();
  // One word in $'...' is enough to tie the whole command to certain shells.
  const bool dollarQuoted =
      needsEscaping(programName_) || needsEscaping(numbersPath) || needsEscaping(prefix);
  // For "inc/v.h" with 1.4.28 and no prefix the command is, quoting aside, numra --set 1.4.28
  // --guard V_NUMBERS_H -- inc/v_numbers.h. The guard needs no quoting, as guardFor() produces
  // only letters, digits and underscores.
  err_ << "numra: " << wayForwardReason(path_, refusal, check.foreignLine() != 0) << "; start it"
       << shellsFor(dollarQuoted) << " with: " << shellWord(programName_) << " --set " << numbers
       << " --guard " << guardFor(numbersPath);
  if (!prefix.empty()) err_ << " --prefix " << shellWord(prefix);
  // The path follows "--", by convention the end of the options, so that one beginning with a dash
  // is not mistaken for an option.
  err_ << " -- " << shellWord(numbersPath);
  endLine();
  for (const std::string& note : notes) {
    if (!note.empty()) plainLine(note);
  }
}

void Messages::notRewritable(uint64_t line) {
  problem() << displayed(path_) << ": read, but not a header numra would rewrite (line " << line
            << ")";
  endLine();
}

// `outcome` is put in the middle of the sentence, here and in the warnings about numbers, so it
// must be a verb phrase that fits a singular subject.
void Messages::commentDropped(uint64_t line, bool naming, const char* outcome) {
  warningAt(line)
      << (naming ? ": a comment that names VERSION_MAJOR before its definition, where the next "
                   "reading would take the number from, is dropped"
                 : ": a comment among the definitions, whose lines numra writes itself, is dropped")
      << "; the header " << outcome << " without it";
  endLine();
}

void Messages::stringNumber(const FieldDefinition& definition, uint16_t shown,
                            const char* outcome) {
  warningAt(definition.line) << " defines " << displayed(definition.name) << " as the string \""
                             << definition.value << "\"; " << shown << " " << outcome
                             << " as a number";
  endLine();
}

void Messages::wrappedAround(VersionField field, const std::string& prefix) {
  warning() << displayed(prefix) << macroName(field)
            << " goes from 65535 back to 0, the version goes backwards";
  endLine();
}

void Messages::guardUnused(const std::string& guard) {
  problem() << "\"" << displayed(path_) << "\" keeps its own frame; --guard " << displayed(guard)
            << " changes nothing";
  endLine();
}

void Messages::lostNumber(const FieldDefinition& definition, bool kept, uint16_t shown,
                          const char* outcome) {
  warningAt(definition.line) << " defines " << displayed(definition.name) << " as "
                             << definition.value;
  // The clause is added when `kept` is false. A value of 70000 with 4464 as `shown` then reads "as
  // 70000, which is kept modulo 65536; 4464" and the outcome (70000 - 65536 = 4464).
  if (!kept) err_ << ", which is kept modulo 65536";
  err_ << "; " << shown << " " << outcome;
  endLine();
}

// `answer` is the text that askForVersion() left in `beyond`, leading zeros included and cut after
// 40 characters, while `taken` is the number derived from it.
void Messages::answerBeyond(VersionField field, const std::string& answer, uint16_t taken,
                            const char* outcome) {
  warning() << "the answer " << displayed(answer) << " for " << kFieldNames[static_cast<int>(field)]
            << " is kept modulo 65536; " << taken << " " << outcome;
  endLine();
}

// The command uses the header's own path, so both it and the program name decide whether the
// shells are mentioned.
void Messages::keepDefinedNumbers(const VersionNumber& kept) {
  err_ << "numra: warning: to keep the defined numbers"
       << shellsFor(needsEscaping(programName_) || needsEscaping(path_)) << ": "
       << shellWord(programName_) << " --set " << kept.major << "." << kept.minor << "."
       << kept.build << " -- " << shellWord(path_);
  endLine();
}

// The two lines may name different files: the first gives the header, the second whatever is
// really held.
void Messages::timedOut(const std::string& locked) {
  run() << "Timed out waiting for the lock on \"" << displayed(path_) << "\".\n";
  // Any process that may open the file can hold its lock, not only a run
  // of numra.
#ifdef _WIN32
  problem() << displayed(locked)
            << ": locked by another process (the header or the lock file beside it)";
#else
  problem() << displayed(locked) << ": locked by another process (the header or its directory)";
#endif
  endLine();
}

void Messages::staleLock(const std::string& lockFile) {
  run() << "Lock file \"" << displayed(lockFile)
        << "\" is in the way; remove it if no run of numra is active.\n";
  problem() << displayed(lockFile) << ": stood for the whole wait for the lock";
  endLine();
}

void Messages::inTheWay(const std::string& file, int code) {
  run() << "File \"" << displayed(file)
        << "\" is in the way; remove it if no run of numra is active.\n";
  // Code 0 would print a meaningless cause, so only the run's line appears then, and it is not
  // flushed here.
  if (code != 0) causeOf(file, code);
}

// askForVersion() flushes each prompt before it reads, so nothing of the dialogue is pending when
// this is written.
void Messages::readingAnswersFailed(int code) {
  err_ << "numra: reading the answers failed: " << describeError(code);
  endLine();
}

void Messages::partlyRewritten() {
  plainLine("warning: \"" + displayed(path_) +
            "\" was only partly rewritten in place; check the file");
}

void Messages::mightBeUndone() {
  plainLine("warning: the new numbers were written to \"" + displayed(path_) +
            "\", but a crash now might undo that");
}

void Messages::copyFailed(const std::string& copy, int code, const std::string& locked) {
  problem() << "the new numbers were written to \"" << displayed(path_)
            << "\", but not to its copy \"" << displayed(copy) << "\": ";
  // A held lock takes precedence over `code`, which is not printed in that case.
  if (locked.empty()) {
    err_ << describeError(code);
  } else {
    err_ << "its temporary file \"" << displayed(locked) << "\" stayed locked by another process";
  }
  endLine();
}

void Messages::copyRefused(const std::string& copy) {
  problem() << "the copy \"" << displayed(copy) << "\" cannot be written; \"" << displayed(path_)
            << "\" was left unchanged";
  endLine();
}

void Messages::copyLocked(const std::string& temporary) {
  problem() << displayed(temporary)
            << ": locked by another process (a run that writes the same copy)";
  endLine();
}

void Messages::copyIsNumras(const std::string& copy) {
  problem() << displayed(copy)
            << ": a name that numra gives its own files (see FILES in numra(1)); --copy-to needs "
               "another";
  endLine();
}

void Messages::notACopy(const std::string& copy, bool isHeader) {
  // The quote opened here is closed by the first character of either branch, so a new branch has
  // to begin with one too.
  problem() << "\"" << displayed(copy);
  // Advice to delete it would cost the user the header.
  if (isHeader) {
    err_ << "\" is the header itself, and was left alone; --copy-to needs a file of its own";
  } else {
    err_ << "\" is not a copy that numra wrote, and was left alone; delete it if it is an old copy";
  }
  endLine();
}

void Messages::lockFileNotRemoved(const std::string& lockFile) {
  plainLine("warning: the lock file \"" + displayed(lockFile) +
            "\" could not be removed; remove it by hand");
}

// Does not look at --quiet or --show; whether a summary is due is up to the caller. The build
// follows a dash here but a dot in shown().
void Messages::summary(const VersionNumber& v) {
  out_ << "Version: " << v.major << "." << v.minor << "-" << v.build << "\n";
  out_.flush();
}

// writtenLine() already ends in a line end, so endLine() would add an empty line; only its flush
// is needed.
void Messages::written(const VersionNumber& v) {
  err_ << writtenLine(v);
  err_.flush();
}

// Builds the whole line without touching a stream. It allocates memory, which a signal handler
// must not do, so a line meant for one has to be made before the signal can arrive.
std::string Messages::writtenLine(const VersionNumber& v) const {
  return "numra: the new numbers were written to \"" + displayed(path_) + "\": " +
         std::to_string(v.major) + "." + std::to_string(v.minor) + "-" + std::to_string(v.build) +
         "\n";
}

// Written to out_ and not run(), which is standard error with --show. It is not flushed here.
void Messages::shown(const VersionNumber& v) {
  out_ << v.major << "." << v.minor << "." << v.build << "\n";
}

void Messages::cause(int code) { causeOf(path_, code); }

// The cause follows the message it explains.
void Messages::causeOf(const std::string& path, int code) {
  problem() << displayed(path) << ": " << describeError(code);
  endLine();
}

void Messages::writeError(int code) {
  // Goes to err_ directly, because problem() would first flush run(), which without --show is the
  // very stream that could not be written.
  err_ << "numra: write error: " << describeError(code);
  endLine();
}

}  // namespace numra
