#include "posix/critical_section.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "posix/system_calls.h"

namespace numra {

namespace {

// The signals that a fault or abort() raises in the process itself: they
// cannot wait, so a handler removes the files before they end it.
const int kSynchronousSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// Every other signal whose default action ends the process (SIGPIPE and
// SIGXFSZ are ignored at start-up, so that their writes fail instead) waits
// while a file is pending, and is delivered once the file is gone.
template <typename Apply>
void forEachDeferredSignal(Apply apply) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,
                           SIGVTALRM, SIGPROF}) {
    apply(signal);
  }
#ifdef SIGSTKFLT
  apply(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  apply(SIGPOLL);
#endif
#ifdef SIGPWR
  apply(SIGPWR);
#endif
#ifdef SIGEMT
  apply(SIGEMT);
#endif
#ifdef SIGLOST
  apply(SIGLOST);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) apply(signal);
#endif
}

// The deferred signals as one set, made once.
const sigset_t& deferredSignals() {
  static const sigset_t deferred = [] {
    sigset_t set;
    sigemptyset(&set);
    forEachDeferredSignal([&](int signal) { sigaddset(&set, signal); });
    return set;
  }();
  return deferred;
}

struct Slot {
  volatile sig_atomic_t armed = 0;
  int directory = -1;
  char name[256] = {};
};

Slot slots[4];
bool handlersInstalled = false;
bool deferring = false;
int holds = 0;
sigset_t restoreMask;

// The line that a signal writes once the header has changed, formatted
// beforehand, since a handler may not allocate.
std::string* reportLine = nullptr;
volatile sig_atomic_t reportArmed = 0;
volatile sig_atomic_t reported = 0;

void removePendingAndDie(int signal) {
  const int saved = errno;
  for (Slot& slot : slots) {
    if (slot.armed) unlinkat(slot.directory, slot.name, 0);
  }
  // Once only, whichever signals come.
  if (reportArmed && !reported) {
    reported = 1;
    const ssize_t written = write(2, reportLine->data(), reportLine->size());
    (void)written;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Delivered once this handler returns; a fault recurs on return instead.
  raise(signal);
  errno = saved;
}

// Installs `action` for `signal`, unless the caller chose to ignore or
// handle it.
void installHandler(int signal, const struct sigaction& action) {
  struct sigaction previous {};
  const SystemCalls& calls = systemCalls();
  if (calls.sigaction(signal, &action, &previous) != 0) return;
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
    calls.sigaction(signal, &previous, nullptr);
  }
}

// For the rest of the process: the handler does what the signal's default
// would, once the pending files are gone and the report written.
void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  // One handler at a time, so that the report is written once.
  action.sa_mask = deferredSignals();
  for (const int synchronous : kSynchronousSignals) sigaddset(&action.sa_mask, synchronous);
  for (const int signal : kSynchronousSignals) installHandler(signal, action);
  forEachDeferredSignal([&](int signal) { installHandler(signal, action); });
}

// While the header changes, the deferred signals wait.
// Blocked, a signal needs no handler of numra's until a file is recorded
// or the report armed, each of which installs them.
void startDeferring() {
  if (deferring) return;
  systemCalls().sigprocmask(SIG_BLOCK, &deferredSignals(), &restoreMask);
  deferring = true;
}

// Once nothing holds them, a signal that arrived meanwhile ends the process
// as it would have.
void stopDeferringIfDone() {
  if (!deferring || holds > 0) return;
  deferring = false;
  systemCalls().sigprocmask(SIG_SETMASK, &restoreMask, nullptr);
}

void record(Slot& slot, int directory, const std::string& name) {
  slot.armed = 0;
  slot.directory = directory;
  std::memcpy(slot.name, name.c_str(), name.size() + 1);
  slot.armed = 1;
}

}  // namespace

bool setPendingFile(PendingFile which, int directory, const std::string& name) {
  Slot& slot = slots[static_cast<int>(which)];
  if (name.size() >= sizeof slot.name) return false;
  installHandlers();
  record(slot, directory, name);
  return true;
}

int createPendingFile(PendingFile which, int directory, const std::string& name, int flags,
                      unsigned mode) {
  Slot& slot = slots[static_cast<int>(which)];
  if (name.size() >= sizeof slot.name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd, error;
  {
    // No signal between the file's making and its recording.
    const CriticalSection hold;
    fd = systemCalls().openat(directory, name.c_str(), flags, static_cast<mode_t>(mode));
    error = errno;
    if (fd >= 0) {
      record(slot, directory, name);
      installHandlers();
    }
  }
  errno = error;
  return fd;
}

void clearPendingFile(PendingFile which) { slots[static_cast<int>(which)].armed = 0; }


void setSignalReport(const std::string& line) {
  endSignalReport();
  if (reportLine == nullptr) reportLine = new std::string;
  *reportLine = line;
}

void CriticalSection::changed() {
  if (reportLine == nullptr || reportLine->empty()) return;
  installHandlers();
  reported = 0;
  reportArmed = 1;
}

void endSignalReport() { reportArmed = 0; }

void endByFatalSignal(int signal) { removePendingAndDie(signal); }

CriticalSection::CriticalSection() {
  startDeferring();
  ++holds;
}

CriticalSection::~CriticalSection() {
  if (holds > 0) --holds;
  stopDeferringIfDone();
}

bool fatalSignalWaiting() {
  if (!deferring) return false;
  sigset_t waiting, none;
  sigemptyset(&waiting);
  sigemptyset(&none);
  if (systemCalls().sigpending(&waiting) != 0) return false;
  // Nearly always so: nothing to look through.
  if (std::memcmp(&waiting, &none, sizeof waiting) == 0) return false;
  // One the caller had blocked itself waits for the caller, not for numra;
  // one the caller ignores stays pending while blocked, but ends nothing.
  bool found = false;
  forEachDeferredSignal([&](int signal) {
    if (found || sigismember(&waiting, signal) != 1 || sigismember(&restoreMask, signal) == 1) {
      return;
    }
    struct sigaction action {};
    found = systemCalls().sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_IGN;
  });
  return found;
}

}  // namespace numra
