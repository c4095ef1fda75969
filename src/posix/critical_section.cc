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

// The signals that people and systems send to end a process: a handler
// removes the files before they end it. SIGALRM also comes from an alarm
// that outlived exec, SIGXCPU from a limit on CPU time.
const int kHandledSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                               SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};

// Every signal whose default action ends the process, the faults aside:
// all wait while the header changes. SIGPIPE and SIGXFSZ are ignored at
// start-up, so that their writes fail instead.
const sigset_t& endingSignals() {
  static const sigset_t ending = [] {
    sigset_t set;
    sigfillset(&set);
    for (const int signal : kSynchronousSignals) sigdelset(&set, signal);
    for (const int signal : {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD,
                             SIGURG, SIGPIPE, SIGXFSZ}) {
      sigdelset(&set, signal);
    }
#ifdef SIGWINCH
    sigdelset(&set, SIGWINCH);
#endif
#ifdef SIGINFO
    sigdelset(&set, SIGINFO);
#endif
    return set;
  }();
  return ending;
}

struct Slot {
  volatile sig_atomic_t armed = 0;
  int directory = -1;
  char name[256] = {};
};

Slot slots[4];
bool handlersInstalled = false;
int holds = 0;
// Since the header changed, the ending signals that numra does not handle
// wait for the run's last output, and for the process's end after it.
bool waitingForOutput = false;
// The mask as the caller set it, kept while a hold or that wait lasts.
sigset_t callerMask;
// The one signal besides kHandledSignals that a handler of numra's takes,
// or 0, and the value that its own timer's signals carry.
int alsoHandled = 0;
const void* timerMark = nullptr;

// The line that a signal writes once the header has changed, formatted
// beforehand, since a handler may not allocate.
std::string* reportLine = nullptr;
volatile sig_atomic_t reportArmed = 0;
volatile sig_atomic_t reported = 0;

// Once only, whichever signals come.
void reportOnce() {
  if (reportArmed && !reported) {
    reported = 1;
    const ssize_t written = write(2, reportLine->data(), reportLine->size());
    (void)written;
  }
}

void removePendingAndDie(int signal) {
  const int saved = errno;
  for (Slot& slot : slots) {
    if (slot.armed) unlinkat(slot.directory, slot.name, 0);
  }
  reportOnce();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Delivered once this handler returns; a fault recurs on return instead.
  raise(signal);
  errno = saved;
}

// A timer's signal only interrupts the call that waits for it.
void onSignal(int signal, siginfo_t* info, void*) {
#ifdef SI_TIMER
  if (info != nullptr && info->si_code == SI_TIMER && timerMark != nullptr &&
      info->si_value.sival_ptr == timerMark) {
    return;
  }
#endif
  removePendingAndDie(signal);
}

// Installs numra's handler for `signal`, unless the caller chose to ignore
// or handle it: false then.
bool installHandler(int signal) {
  struct sigaction action {}, previous {};
  action.sa_sigaction = onSignal;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a timer's wait must return
  // One handler at a time, so that the report is written once.
  sigfillset(&action.sa_mask);
  const SystemCalls& calls = systemCalls();
  if (calls.sigaction(signal, &action, &previous) != 0) return false;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL) return true;
  calls.sigaction(signal, &previous, nullptr);
  return false;
}

// For the rest of the process: the handler does what the signal's default
// would, once the pending files are gone and the report written.
void installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (const int signal : kSynchronousSignals) installHandler(signal);
  for (const int signal : kHandledSignals) installHandler(signal);
}

// Once the header has changed, the signals that a handler of numra's takes
// end the run at once with the report, but for those the caller blocks.
void letHandledSignalsCome() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kHandledSignals) {
    if (sigismember(&callerMask, signal) != 1) sigaddset(&set, signal);
  }
  if (alsoHandled != 0 && sigismember(&callerMask, alsoHandled) != 1) {
    sigaddset(&set, alsoHandled);
  }
  systemCalls().sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// True when an ending signal that waits for the output would end the
// process once let through: not one the caller blocks, ignores or handles.
bool endingSignalWaiting() {
  sigset_t waiting;
  const SystemCalls& calls = systemCalls();
  if (calls.sigpending(&waiting) != 0) return false;
  for (int signal = 1; signal < static_cast<int>(8 * sizeof(sigset_t)); ++signal) {
    if (sigismember(&waiting, signal) != 1 || sigismember(&endingSignals(), signal) != 1 ||
        sigismember(&callerMask, signal) == 1) {
      continue;
    }
    struct sigaction action {};
    if (calls.sigaction(signal, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
        action.sa_handler == SIG_DFL) {
      return true;
    }
  }
  return false;
}

// Ends the wait for the output: the caller's mask again.
void endWaitForOutput() {
  if (!waitingForOutput || holds > 0) return;
  waitingForOutput = false;
  systemCalls().sigprocmask(SIG_SETMASK, &callerMask, nullptr);
}

}  // namespace

bool setPendingFile(PendingFile which, int directory, const std::string& name) {
  Slot& slot = slots[static_cast<int>(which)];
  if (name.size() >= sizeof slot.name) return false;
  installHandlers();
  slot.armed = 0;
  slot.directory = directory;
  std::memcpy(slot.name, name.c_str(), name.size() + 1);
  slot.armed = 1;
  return true;
}

int createPendingFile(PendingFile which, int directory, const std::string& name, int flags,
                      unsigned mode) {
  if (name.size() >= sizeof Slot::name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd, error;
  {
    // No signal between the file's making and its recording.
    const CriticalSection hold;
    fd = systemCalls().openat(directory, name.c_str(), flags, static_cast<mode_t>(mode));
    error = errno;
    if (fd >= 0) setPendingFile(which, directory, name);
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

void endSignalReport() {
  reportArmed = 0;
  endWaitForOutput();
}

void releaseWaitingSignals() {
  if (!waitingForOutput || holds > 0 || !endingSignalWaiting()) return;
  // The signal that waited ends the process as the mask lets it through.
  reportOnce();
  endWaitForOutput();
}

CriticalSection::CriticalSection() {
  if (holds++ > 0) return;
  // While the output is awaited, the caller's mask is kept already.
  systemCalls().sigprocmask(SIG_BLOCK, &endingSignals(), waitingForOutput ? nullptr : &callerMask);
}

CriticalSection::~CriticalSection() {
  if (holds == 0 || --holds > 0) return;
  if (waitingForOutput) {
    letHandledSignalsCome();
  } else {
    systemCalls().sigprocmask(SIG_SETMASK, &callerMask, nullptr);
  }
}

void CriticalSection::replaced() { clearPendingFile(PendingFile::Placeholder); }

void CriticalSection::changed() {
  replaced();
  if (reportLine == nullptr || reportLine->empty()) return;
  installHandlers();
  reported = 0;
  reportArmed = 1;
  waitingForOutput = true;
}

bool handleTimerSignal(int signal, const void* mark) {
  timerMark = mark;
  if (!installHandler(signal)) return false;
  alsoHandled = signal;
  if (waitingForOutput && holds == 0) letHandledSignalsCome();
  return true;
}

}  // namespace numra
