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

}  // namespace numra

#endif  // NUMRA_WINDOWS_INTERRUPT_CLEANUP_H_
