// The one critical section for console interrupts on Windows: numra's
// temporary file is removed when Ctrl-C, Ctrl-Break, closing the console,
// logging off or shutting down ends the process, and the report of a
// changed header is armed here. The handler is registered only once a file
// of numra's or a report could need it.
#ifndef NUMRA_WINDOWS_CRITICAL_SECTION_H_
#define NUMRA_WINDOWS_CRITICAL_SECTION_H_

#include <string>

#include "signal_report.h"

namespace numra {

/// Records `path` as the file to remove if the process is ended; false, with
/// nothing recorded, once it is ending, when no new file may appear.
bool setPendingFile(const std::wstring& path);

/// Forgets the pending file, which must be gone or no longer this run's.
void clearPendingFile();

/// The span in which the header changes. Console interrupts are handled on
/// a thread of their own and never held; the scope only arms the report.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  /// The header has changed: from now on until endSignalReport(), Ctrl-C
  /// or Ctrl-Break writes the line that setSignalReport() keeps to
  /// standard error before the process ends.
  void changed();
};

/// The span of a rewrite in place, which one call cannot make whole: an
/// interrupt that comes meanwhile waits for its end before it ends the
/// process. Held only while the header's bytes are written, never across a
/// wait.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
  /// The header has changed: the interrupt that waits reports it, as
  /// CriticalSection::changed() says.
  void changed();

 private:
  CriticalSection section_;
};

/// The console handler itself, as the system calls it for `event`: for
/// tests, since wine delivers no console events to a process.
bool handleInterruptForTesting(unsigned long event);

}  // namespace numra

#endif  // NUMRA_WINDOWS_CRITICAL_SECTION_H_
