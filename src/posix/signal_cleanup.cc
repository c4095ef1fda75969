#include "posix/signal_cleanup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "posix/system_calls.h"

namespace numra {

namespace {

// Every catchable signal whose default action ends the process. SIGPIPE and
// SIGXFSZ are ignored at start-up, so that their writes fail instead.
const int kFatalSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
    SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

struct Slot {
  volatile sig_atomic_t armed = 0;
  int directory = -1;
  char name[256] = {};
};

Slot slots[3];
bool installed = false;

void removePendingAndDie(int signal) {
  const int saved = errno;
  for (Slot& slot : slots) {
    if (slot.armed) unlinkat(slot.directory, slot.name, 0);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Delivered once this handler returns; a fault recurs on return instead.
  raise(signal);
  errno = saved;
}

void forEachFatalSignal(void (*apply)(int)) {
  for (const int signal : kFatalSignals) apply(signal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) apply(signal);
#endif
}

void install(int signal) {
  struct sigaction action {}, previous {};
  action.sa_handler = removePendingAndDie;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, &previous) != 0) return;
  // A signal the caller chose to ignore or handle stays as it was. (All
  // signals are blocked meanwhile, so none can arrive in between.)
  if (previous.sa_handler != SIG_DFL) sigaction(signal, &previous, nullptr);
}

// Runs `change` with every signal blocked, so that no handler sees a
// slot half-written.
template <typename Change>
void withSignalsBlocked(Change change) {
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  change();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

bool setPendingFile(PendingFile which, int directory, const std::string& name) {
  Slot& slot = slots[static_cast<int>(which)];
  if (name.size() >= sizeof slot.name) return false;
  withSignalsBlocked([&] {
    if (!installed) {
      forEachFatalSignal(install);
      installed = true;
    }
    slot.armed = 0;
    slot.directory = directory;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.armed = 1;
  });
  return true;
}

int createPendingFile(PendingFile which, int directory, const std::string& name, int flags,
                      unsigned mode) {
  Slot& slot = slots[static_cast<int>(which)];
  if (name.size() >= sizeof slot.name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = -1;
  int error = 0;
  withSignalsBlocked([&] {
    if (!installed) {
      forEachFatalSignal(install);
      installed = true;
    }
    fd = systemCalls().openat(directory, name.c_str(), flags, static_cast<mode_t>(mode));
    error = errno;
    if (fd < 0) return;
    slot.armed = 0;
    slot.directory = directory;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.armed = 1;
  });
  errno = error;
  return fd;
}

void clearPendingFile(PendingFile which) { slots[static_cast<int>(which)].armed = 0; }

}  // namespace numra
