// Removal of numra's temporary file when Ctrl-C, Ctrl-Break, closing the
// console, logging off or shutting down ends the process.
#ifndef NUMRA_WINDOWS_INTERRUPT_CLEANUP_H_
#define NUMRA_WINDOWS_INTERRUPT_CLEANUP_H_

#include <string>

namespace numra {

/// Registers the console handler that removes the pending file; called once,
/// before any file is recorded.
void installInterruptCleanup();

/// Records `path` as the file to remove if the process is ended; false, with
/// nothing recorded, once it is ending, when no new file may appear.
bool setPendingFile(const std::wstring& path);

/// Forgets the pending file, which must be gone or no longer this run's.
void clearPendingFile();

/// The span in which the header changes. Console interrupts are handled on
/// a thread of their own and never held; the scope only arms the report.
class SignalHold {
 public:
  SignalHold() = default;
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  /// The header has changed: from now on until endSignalReport(), Ctrl-C
  /// or Ctrl-Break writes the line that setSignalReport() keeps to
  /// standard error before the process ends.
  void changed();
};

/// The console handler itself, as the system calls it for `event`: for
/// tests, since wine delivers no console events to a process.
bool handleInterruptForTesting(unsigned long event);

}  // namespace numra

#endif  // NUMRA_WINDOWS_INTERRUPT_CLEANUP_H_
