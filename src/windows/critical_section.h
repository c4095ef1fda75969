// The one critical section for console interrupts on Windows: numra's own
// files are removed when Ctrl-C, Ctrl-Break, closing the console, logging
// off or shutting down ends the process, and the report of a changed header
// is armed here. The handler is registered only once a file of numra's or a
// change of the header could need it.
#ifndef NUMRA_WINDOWS_CRITICAL_SECTION_H_
#define NUMRA_WINDOWS_CRITICAL_SECTION_H_

#include <string>

#include "signal_report.h"

namespace numra {

/// One file of numra's that the console handler removes if the process is
/// ended, for as long as its owner records it; each owner records its own.
class PendingFile {
 public:
  PendingFile() = default;
  /// Forgets the file.
  ~PendingFile() { clear(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  /// Records `path` as this owner's file to remove; false, with nothing
  /// recorded, once the process is ending, when no new file may appear.
  bool set(const std::wstring& path);

  /// Forgets the file, which is gone or no longer this run's.
  void clear();
};

/// The span in which the header changes: the console handler waits for its
/// end, so that an interrupt finds the header as it was, or changed with
/// the report armed. Held only around the rename, or the write in place and
/// the undo of a partial one; never across a flush, a prompt or a wait.
class CriticalSection {
 public:
  /// Holds off the console handler, once one that is running has ended.
  CriticalSection();
  /// Lets a waiting interrupt end the process.
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  /// The header has changed: from now on until endSignalReport(), Ctrl-C
  /// or Ctrl-Break writes the line that setSignalReport() keeps to
  /// standard error before the process ends.
  void changed();

  /// True when the console handler has begun to end the process: the run
  /// should then change nothing more.
  bool ending() const;
};

/// The console handler itself, as the system calls it for `event`: for
/// tests, since wine delivers no console events to a process.
bool handleInterruptForTesting(unsigned long event);

}  // namespace numra

#endif  // NUMRA_WINDOWS_CRITICAL_SECTION_H_
