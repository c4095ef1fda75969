// The one critical section for signals on POSIX systems: the signals that
// would end the process wait while the header changes, numra's own files
// are removed when one that numra handles ends it, and the report of a
// changed header is armed here. Its handlers are installed only once a file
// of numra's or a report could need them.
#ifndef NUMRA_POSIX_CRITICAL_SECTION_H_
#define NUMRA_POSIX_CRITICAL_SECTION_H_

#include <string>

#include "signal_report.h"

namespace numra {

/// The files that a fatal signal must remove.
enum class PendingFile { Temporary, LockFile, Placeholder, Copy };

/// Records `name` in `directory` (a descriptor that stays open) as a file to
/// remove if a signal ends the process: a signal that numra handles, or a
/// fault or abort(), removes the recorded files first. False, with nothing
/// recorded, when the name is too long.
bool setPendingFile(PendingFile which, int directory, const std::string& name);

/// Creates `name` in `directory` with openat(`flags`, `mode`) and records
/// it as with setPendingFile, with no signal in between; the descriptor, or
/// -1 with errno kept and nothing recorded.
int createPendingFile(PendingFile which, int directory, const std::string& name, int flags,
                      unsigned mode);

/// Forgets the file, which must be gone or no longer this run's to remove.
void clearPendingFile(PendingFile which);

/// The one critical section for signals: for as long as it lives, the
/// signals that would end the process wait, and one that waited may end it
/// as the last hold ends. Held only while the header or the name of one of
/// numra's files changes, never across a flush, a prompt, a lock wait or a
/// write that may block.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  /// The header has changed: from now on until endSignalReport(), a signal
  /// that ends the process first writes the line that setSignalReport()
  /// keeps to standard error with one write(2), and the signals that numra
  /// does not handle wait for releaseWaitingSignals(). A signal that the
  /// caller ignores or handles is left as it is.
  void changed();
  /// The header's file is no longer the one this run made empty to lock
  /// it, which a signal then leaves in place; changed() says so too.
  void replaced();
};

/// Takes `signal` with numra's own handler for the rest of the process,
/// unless the caller ignores or handles it (false): one from a timer whose
/// value is `mark` then only interrupts the call it comes in, and one from
/// anyone else ends the process as a handled signal does, at once also
/// once the header has changed.
bool handleTimerSignal(int signal, const void* mark);

}  // namespace numra

#endif  // NUMRA_POSIX_CRITICAL_SECTION_H_
