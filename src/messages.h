// Every line that numra prints, each in one place. Which stream a line goes
// to is decided here: the banner, the summary and the dialogue go to
// standard output; causes and warnings to standard error; the messages of
// the run go to standard output, or with --show, whose output is the
// numbers alone, to standard error; --quiet drops what only a run that
// succeeds prints.
#ifndef NUMRA_MESSAGES_H_
#define NUMRA_MESSAGES_H_

#include <cstdint>
#include <string>

#include "text_output.h"
#include "version_header.h"

namespace numra {

class Messages {
 public:
  /// Prints to `out` and `err` for a run on `path` (which may be "" before
  /// there is a header); `show` and `quiet` as the command line has them.
  Messages(TextOutput& out, TextOutput& err, const std::string& path, bool show, bool quiet);

  /// Standard output, for the dialogue.
  TextOutput& out() { return out_; }

  // The command line.
  void usage(TextOutput& to, const std::string& programName);
  void help();
  void version();
  void banner();
  /// The invocation name that the help, the line pointing to it and the
  /// commands that the run suggests give.
  void setProgramName(const std::string& programName) { programName_ = programName; }
  /// On standard error, "numra: " and `problem`, or the usage text where
  /// `problem` is "" (no argument), then the line that points to --help.
  void usageError(const std::string& problem);
  /// "To many arguments.", then on standard error `why` unless it is "",
  /// and the line that points to --help.
  void tooManyArguments(const std::string& why);
  /// "Try '<program> --help' for more information." on standard error.
  void tryHelp();
  /// `option`, found after the header, raises nothing.
  void noOperation(const std::string& option);
  /// The one line of a dry run, on standard error: nothing is written.
  void dryRun();
  void prefixKept(const std::string& kept, const std::string& given);

  // The run.
  /// The steps on the header whose failure the run's line names.
  enum class Step { Open, Read, Lock, Create, Write };
  /// "<step> \"path\" failed.", as "Open file" or "Lock for" name `step`.
  void failed(Step step);
  void createFile();
  void notRegular();
  void emptyFile();
  void fieldNotFound(VersionField field);
  void noVersionFound();
  /// The line that keeps the header from being written back.
  void refused(const Refusal& refusal);
  /// After refused(), on standard error: the way forward from `refusal`,
  /// with the numbers that `check` found defined.
  void wayForward(const Refusal& refusal, const HeaderCheck& check);
  /// For --show: the header was read, but would not be written back.
  void notRewritable(uint64_t line);
  /// Comments that a rewrite drops, from line `line` on; `naming`: ones
  /// before the definitions that name the first field.
  void commentDropped(uint64_t line, bool naming, const char* outcome);
  /// A field defined as a string of digits, which is written as a number.
  void stringNumber(const FieldDefinition& definition, uint16_t shown, const char* outcome);
  /// A raise that took `field` from 65535 back to 0.
  void wrappedAround(VersionField field, const std::string& prefix);
  /// --guard names no guard that this run starts.
  void guardUnused(const std::string& guard);
  void lostNumber(const FieldDefinition& definition, bool kept, uint16_t shown,
                  const char* outcome);
  /// A dialogue answer above 65535, and the number its low 16 bits give.
  void answerBeyond(VersionField field, const std::string& answer, uint16_t taken,
                    const char* outcome);
  void keepDefinedNumbers(const VersionNumber& kept);
  /// The lock was not had in time; `locked` names the file or directory
  /// that another process holds locked (the header's path, or its copy's).
  void timedOut(const std::string& locked);
  void staleLock(const std::string& lockFile);
  /// A file of numra's left by a killed run, which numra cannot remove for
  /// the reason `code` (0: said already).
  void inTheWay(const std::string& file, int code);
  void readingAnswersFailed(int code);
  void partlyRewritten();
  void mightBeUndone();
  /// The header was written, its copy (--copy-to) was not; `locked`, when
  /// not "", is the copy's temporary file that another process held locked.
  void copyFailed(const std::string& copy, int code, const std::string& locked);
  /// The copy cannot be written, so the header was left as it was; a
  /// cause follows.
  void copyRefused(const std::string& copy);
  /// The copy's temporary file `temporary` stayed locked by another process.
  void copyLocked(const std::string& temporary);
  /// --copy-to names one of numra's own files.
  void copyIsNumras(const std::string& copy);
  /// The system's reason `code` for a failure on `path`, on a line of its own.
  void causeOf(const std::string& path, int code);
  /// The file at the copy's path is not a copy that numra wrote; it is
  /// the header itself when `isHeader`.
  void notACopy(const std::string& copy, bool isHeader);
  void lockFileNotRemoved(const std::string& lockFile);
  /// "Version: 1.4-28" on standard output.
  void summary(const VersionNumber& version);
  /// The numbers written, on standard error, where the summary cannot say so.
  void written(const VersionNumber& version);
  /// The line that written() prints, with its line end, for a signal to print.
  std::string writtenLine(const VersionNumber& version) const;
  /// The numbers, as --show prints them.
  void shown(const VersionNumber& version);
  /// The system's reason for the last failure, on a line of its own.
  void cause(int code);
  /// Standard output could not be written.
  void writeError(int code);

 private:
  TextOutput& run() { return show_ ? err_ : out_; }
  /// Ends the line on standard error, which is written out line by line.
  void endLine();
  /// Standard error, once the run's lines so far are out, after "numra: ".
  TextOutput& problem();
  /// On standard error, "numra: " and `text` as it may be shown (parts of
  /// it shown already stay as they are), on a line of its own.
  void plainLine(const std::string& text);
  /// The same, after "numra: warning: ".
  TextOutput& warning();
  /// The same, after the header's path and `line`, as "path:line".
  TextOutput& warningAt(uint64_t line);

  TextOutput& out_;
  TextOutput& err_;
  const std::string& path_;
  bool show_;
  bool quiet_;
  std::string programName_ = "numra";
};

}  // namespace numra

#endif  // NUMRA_MESSAGES_H_
