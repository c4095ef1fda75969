// What a Win32 error code says about a file, how long to wait out another
// program that holds it, and the results that carry a code out of each
// step of the Windows layer.
#ifndef NUMRA_WINDOWS_ERRORS_H_
#define NUMRA_WINDOWS_ERRORS_H_

#include <windows.h>

#include <chrono>
#include <string>

#include "backoff.h"
#include "header_file.h"
#include "outcome.h"

namespace numra {

/// What a step of the Windows layer came to, with the Win32 code that
/// explains it (ERROR_SUCCESS unless it failed).
template <typename Result>
using WinOutcome = Outcome<Result, DWORD>;

/// What a step of the Windows layer came to, with the file of numra's that
/// stood in its way, named as the user's path would name it, on InTheWay.
struct WinStep {
  WinOutcome<StepResult> outcome;
  std::string inTheWay;
};

/// `outcome` as the core takes it, its code the caller's to word.
template <typename Result>
Outcome<Result> toCore(const WinOutcome<Result>& outcome) {
  return {outcome.result, static_cast<int>(outcome.error)};
}

/// `step` as the core takes it.
inline StepFound toCore(const WinStep& step) { return {toCore(step.outcome), {}, step.inTheWay}; }

/// True when another program holds the file open in a way that excludes us.
inline bool isSharingViolation(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

/// Waits between tries of a step that another program blocks, for at most
/// `timeout` from now.
inline Backoff backoffFor(std::chrono::milliseconds timeout) {
  return Backoff(Backoff::Clock::now() + timeout, [] { return static_cast<unsigned>(GetCurrentProcessId()); });
}

/// Makes `attempt` until it gives 0 or a code that `waitable` does not
/// take for another program's hold, waiting between tries for at most
/// `timeout` from now: the last code.
template <typename Attempt, typename Waitable>
DWORD retried(std::chrono::milliseconds timeout, Attempt attempt, Waitable waitable) {
  Backoff backoff = backoffFor(timeout);
  for (;;) {
    const DWORD error = attempt();
    if (error == ERROR_SUCCESS || !waitable(error) || !backoff.wait()) return error;
  }
}

}  // namespace numra

#endif  // NUMRA_WINDOWS_ERRORS_H_
