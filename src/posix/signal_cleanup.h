// Removal of numra's own files when a signal ends the process.
#ifndef NUMRA_POSIX_SIGNAL_CLEANUP_H_
#define NUMRA_POSIX_SIGNAL_CLEANUP_H_

#include <string>

namespace numra {

/// The files that a fatal signal must remove.
enum class PendingFile { Temporary, LockFile, Placeholder, Copy };

/// Records `name` in `directory` (a descriptor that stays open) as a file to
/// remove if a signal ends the process: a signal that would end it, or a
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

/// For as long as it lives, the signals that would end the process wait.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

/// Makes the signals that would end the process wait, while the header
/// changes, until as many releaseSignals() as holdSignals() have been
/// called; never across a wait or a write that may block.
void holdSignals();

/// Ends one holdSignals(); a signal that waited may end the process here.
void releaseSignals();

/// Does what a signal that ends the process does where numra handles it:
/// removes the recorded files, writes the report, and ends the process by
/// `signal`. For a handler of numra's own that takes the signal first.
void endByFatalSignal(int signal);

/// Keeps `line` (a whole line of standard error) for the report that a
/// signal makes once armSignalReport() is called.
void setSignalReport(const std::string& line);

/// From now on until endSignalReport(), a signal that ends the process
/// first writes the kept line to standard error with one write(2). A signal
/// that the caller ignores or handles is left as it is.
void armSignalReport();

/// Ends the report and forgets the line; the signals are as they were.
void endSignalReport();

/// True when a signal that would end the process waits for the hold: the
/// run should then change nothing more.
bool fatalSignalWaiting();

}  // namespace numra

#endif  // NUMRA_POSIX_SIGNAL_CLEANUP_H_
