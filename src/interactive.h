// The console dialogue that settles the three numbers one by one.
#ifndef NUMRA_INTERACTIVE_H_
#define NUMRA_INTERACTIVE_H_

#include <string>

#include "byte_source.h"
#include "text_output.h"
#include "version_header.h"

namespace numra {

/// What one dialogue settled: which fields got a new number, and which.
struct VersionAnswers {
  bool given[3] = {false, false, false};  ///< indexed by VersionField
  VersionNumber numbers;
  /// For each field, the answer as typed where it exceeds 65535 and its
  /// low 16 bits were taken, else "" (a very long answer is cut, with "...").
  std::string beyond[3];
  /// Sets the given fields of `version`; the others keep what it holds.
  void applyTo(VersionNumber& version) const;
};

/// Asks on `out` for major, minor and build in turn, showing each value of
/// `shown`, and reads one answer line each from `in`. An empty answer, or
/// the end of input, keeps the value; an all-digit answer gives its low 16
/// bits; any other answer is asked for again. Each prompt is flushed before
/// its answer is read; a read error ends the input (in.error()).
VersionAnswers askForVersion(ByteSource& in, TextOutput& out, const VersionNumber& shown);

}  // namespace numra

#endif  // NUMRA_INTERACTIVE_H_
