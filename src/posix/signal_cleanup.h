// Removal of numra's own files when a signal ends the process.
#ifndef NUMRA_POSIX_SIGNAL_CLEANUP_H_
#define NUMRA_POSIX_SIGNAL_CLEANUP_H_

#include <string>

namespace numra {

/// The files that a fatal signal must remove.
enum class PendingFile { Temporary, LockFile, Placeholder };

/// Records `name` in `directory` (a descriptor that stays open) as a file to
/// remove if a signal ends the process; the first call installs the
/// handlers. False, with nothing recorded, when the name is too long.
bool setPendingFile(PendingFile which, int directory, const std::string& name);

/// Creates `name` in `directory` with openat(`flags`, `mode`) and records
/// it as with setPendingFile, with no signal in between; the descriptor, or
/// -1 with errno kept and nothing recorded.
int createPendingFile(PendingFile which, int directory, const std::string& name, int flags,
                      unsigned mode);

/// Forgets the file; it is no longer removed on a signal.
void clearPendingFile(PendingFile which);

}  // namespace numra

#endif  // NUMRA_POSIX_SIGNAL_CLEANUP_H_
