// The console handler that removes numra's pending files and reports a
// changed header.
#include "windows/critical_section.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "windows/system_calls.h"

namespace numra {

namespace {

// The handler runs on a thread of its own, hence the mutex.
struct Pending {
  std::mutex mutex;
  // Each owner's file, by its owner.
  std::map<const PendingFile*, std::wstring> files;
  bool ending = false;
  // The line that an interrupt writes once the header has changed.
  std::string report;
  bool reportArmed = false;
};

Pending& pending() {
  // Never destroyed: the handler may still run while the process exits.
  static Pending* state = new Pending;
  return *state;
}

// Held while the header changes; the handler waits for it.
std::mutex& changing() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

BOOL WINAPI removePendingOnInterrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      // A change of the header ends first, as one call cannot make it whole.
      std::lock_guard<std::mutex> changed(changing());
      Pending& state = pending();
      std::lock_guard<std::mutex> guard(state.mutex);
      state.ending = true;
      for (const auto& file : state.files) systemCalls().deleteFile(file.second.c_str());
      state.files.clear();
      if (state.reportArmed && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) {
        state.reportArmed = false;  // once
        DWORD written = 0;
        systemCalls().writeFile(GetStdHandle(STD_ERROR_HANDLE), state.report.data(),
                                static_cast<DWORD>(state.report.size()), written);
      }
      break;
    }
    default: break;
  }
  // The next handler, in the end the system's, ends the process as usual.
  return FALSE;
}

// Once, before the first file or change that the handler serves.
void installHandler() {
  static const bool installed = SetConsoleCtrlHandler(removePendingOnInterrupt, TRUE) != FALSE;
  (void)installed;
}

}  // namespace

bool PendingFile::set(const std::wstring& path) {
  installHandler();
  Pending& state = pending();
  std::lock_guard<std::mutex> guard(state.mutex);
  // An ending process has removed every file and takes no more.
  if (state.ending) return false;
  state.files[this] = path;
  return true;
}

void PendingFile::clear() {
  Pending& state = pending();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.files.erase(this);
}

void setSignalReport(const std::string& line) {
  Pending& state = pending();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.report = line;
  state.reportArmed = false;
}

// The report ends as an empty line, which changed() never arms.
void endSignalReport() { setSignalReport(std::string()); }

CriticalSection::CriticalSection() {
  installHandler();
  changing().lock();
}

CriticalSection::~CriticalSection() { changing().unlock(); }

void CriticalSection::changed() {
  Pending& state = pending();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.reportArmed = !state.report.empty();
}

bool CriticalSection::ending() const {
  Pending& state = pending();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.ending;
}

// Console interrupts are never held, so none waits for the output.
void releaseWaitingSignals() {}

bool handleInterruptForTesting(unsigned long event) {
  const bool handled = removePendingOnInterrupt(static_cast<DWORD>(event)) != FALSE;
  // A test's process goes on: it is not ending.
  Pending& state = pending();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.ending = false;
  return handled;
}

}  // namespace numra
