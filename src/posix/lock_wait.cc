#include "posix/lock_wait.h"

#include <errno.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "backoff.h"
#include "posix/critical_section.h"
#include "posix/system_calls.h"

namespace numra {

namespace {

using Clock = std::chrono::steady_clock;

Outcome<Waited> pollForLock(const LockCall& lock, Clock::time_point deadline) {
  Backoff backoff(deadline, processSeed);
  for (;;) {
    if (lock.attempt(lock.fd, lock.argument) == 0) return {Waited::Granted};
    if (errno != EINTR && !heldElsewhere(errno)) return failure(Waited::Failed);
    if (!backoff.wait()) return {Waited::TimedOut};
  }
}

#if defined(NUMRA_HAVE_TIMERS) && defined(SIGRTMAX) && defined(SI_TIMER)
#define NUMRA_HAS_WAKE_TIMER 1

// The blocking call, made again after each interruption until the deadline.
Outcome<Waited> blockForLock(const LockCall& lock, Clock::time_point deadline) {
  while (lock.wait(lock.fd, lock.argument) != 0) {
    if (errno != EINTR) return failure(Waited::Failed);
    if (Clock::now() >= deadline) return {Waited::TimedOut};
  }
  return {Waited::Granted};
}

// The timers' signal carries this address, which tells them from the same
// signal sent by anyone else.
char wakeMark;

int wakeSignal() { return SIGRTMAX; }

// Numra's own timer only interrupts the blocked call; the signal from
// anyone else ends the run as a handled one does. The handler stays for
// the rest of the process, so that a timer's signal that is still on its
// way when the wait ends is taken for what it is. Where the caller ignores
// or handles the signal, it stays so, and such a run waits with backoff.
bool installWakeHandler() {
  static const bool installed = handleTimerSignal(wakeSignal(), &wakeMark);
  return installed;
}

struct timespec asTimespec(Clock::duration duration) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  struct timespec value {};
  value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return value;
}
#endif

}  // namespace

Outcome<Waited> waitForLock(const LockCall& lock, Clock::time_point deadline) {
#ifdef NUMRA_HAS_WAKE_TIMER
  const Clock::duration left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return pollForLock(lock, deadline);
  // Where the caller blocks the timer's signal, it could not wake the call.
  const SystemCalls& calls = systemCalls();
  sigset_t blocked;
  if (!installWakeHandler() || calls.pthreadSigmask(SIG_BLOCK, nullptr, &blocked) != 0 ||
      sigismember(&blocked, wakeSignal())) {
    return pollForLock(lock, deadline);
  }
  struct sigevent event {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = wakeSignal();
  event.sigev_value.sival_ptr = &wakeMark;
  TimerId timer;
  if (calls.timerCreate(&event, &timer) != 0) return pollForLock(lock, deadline);
  // Fires at the deadline, then again every few milliseconds, in case the
  // first came just before the call began to block.
  struct itimerspec when {};
  when.it_value = asTimespec(left);
  when.it_interval = asTimespec(std::chrono::milliseconds(5));
  const Outcome<Waited> outcome = calls.timerSettime(timer, &when) == 0
                                      ? blockForLock(lock, deadline)
                                      : pollForLock(lock, deadline);
  calls.timerDelete(timer);
  return outcome;
#else
  return pollForLock(lock, deadline);
#endif
}

namespace {

int waitFlock(int fd, int operation) { return systemCalls().flock(fd, operation); }
int tryFlock(int fd, int operation) { return systemCalls().flock(fd, operation | LOCK_NB); }
int waitRecordLock(int fd, int type) { return systemCalls().recordLockWait(fd, type); }
int tryRecordLock(int fd, int type) { return systemCalls().recordLock(fd, static_cast<short>(type)); }

}  // namespace

Outcome<Waited> takeFlock(int fd, int operation, std::chrono::steady_clock::time_point deadline) {
  if (tryFlock(fd, operation) == 0) return {Waited::Granted};
  if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR) return {Waited::Failed, errno};
  return waitForLock(LockCall{waitFlock, tryFlock, fd, operation}, deadline);
}

Outcome<Waited> takeRecordLock(int fd, short type, std::chrono::steady_clock::time_point deadline) {
  if (tryRecordLock(fd, type) == 0) return {Waited::Granted};
  if (!heldElsewhere(errno) && errno != EINTR) return {Waited::Failed, errno};
  return waitForLock(LockCall{waitRecordLock, tryRecordLock, fd, type}, deadline);
}

}  // namespace numra
