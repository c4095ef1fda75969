// Waiting for a lock that another run holds: woken the moment it is
// released, and never past the run's deadline.
#ifndef NUMRA_POSIX_LOCK_WAIT_H_
#define NUMRA_POSIX_LOCK_WAIT_H_

#include <unistd.h>

#include <chrono>

#include "posix/errors.h"

namespace numra {

/// Tells this process's waits from those of other runs.
inline unsigned processSeed() { return static_cast<unsigned>(getpid()); }

/// How a wait for a lock ended.
enum class Waited { Granted, Failed, TimedOut };

/// A lock on descriptor `fd`, taken by `wait(fd, argument)`, which blocks
/// until the lock is granted (0) or fails (-1 and errno), or tried without
/// blocking by `attempt(fd, argument)`.
struct LockCall {
  int (*wait)(int fd, int argument);
  int (*attempt)(int fd, int argument);
  int fd;
  int argument;
};

/// Waits for `lock` until `deadline`. Where the system has timers, the
/// blocking call is made and a timer of numra's own interrupts it at the
/// deadline; elsewhere the lock is tried with backoff.
Outcome<Waited> waitForLock(const LockCall& lock, std::chrono::steady_clock::time_point deadline);

/// Takes flock(`operation`) on `fd`, waiting for it as waitForLock() does
/// where another holds it: Failed carries the error of a flock that cannot
/// be had at all.
Outcome<Waited> takeFlock(int fd, int operation, std::chrono::steady_clock::time_point deadline);

/// Takes the record lock `type` (F_RDLCK or F_WRLCK) on the whole of `fd`,
/// waiting for it as takeFlock() does.
Outcome<Waited> takeRecordLock(int fd, short type, std::chrono::steady_clock::time_point deadline);

}  // namespace numra

#endif  // NUMRA_POSIX_LOCK_WAIT_H_
