// The console handler that removes the pending temporary file.
#include "windows/critical_section.h"

#include <windows.h>

#include <mutex>

#include "windows/system_calls.h"

namespace numra {

namespace {

// The handler runs on a thread of its own, hence the mutex.
struct PendingFile {
  std::mutex mutex;
  std::wstring path;
  bool ending = false;
  // The line that an interrupt writes once the header has changed.
  std::string report;
  bool reportArmed = false;
};

PendingFile& pending() {
  // Never destroyed: the handler may still run while the process exits.
  static PendingFile* file = new PendingFile;
  return *file;
}

// Held while the header is rewritten in place; the handler waits for it.
std::mutex& rewriting() {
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
      // A rewrite in place ends first, as one call cannot make it whole.
      std::lock_guard<std::mutex> rewritten(rewriting());
      PendingFile& file = pending();
      std::lock_guard<std::mutex> guard(file.mutex);
      file.ending = true;
      if (!file.path.empty()) systemCalls().deleteFile(file.path.c_str());
      file.path.clear();
      if (file.reportArmed && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) {
        file.reportArmed = false;  // once
        DWORD written = 0;
        systemCalls().writeFile(GetStdHandle(STD_ERROR_HANDLE), file.report.data(),
                                static_cast<DWORD>(file.report.size()), written);
      }
      break;
    }
    default: break;
  }
  // The next handler, in the end the system's, ends the process as usual.
  return FALSE;
}


// Once, before the first file or report that the handler serves.
void installHandler() {
  static const bool installed = SetConsoleCtrlHandler(removePendingOnInterrupt, TRUE) != FALSE;
  (void)installed;
}

}  // namespace

bool setPendingFile(const std::wstring& path) {
  installHandler();
  PendingFile& file = pending();
  std::lock_guard<std::mutex> guard(file.mutex);
  if (file.ending) return false;
  file.path = path;
  return true;
}

void clearPendingFile() {
  PendingFile& file = pending();
  std::lock_guard<std::mutex> guard(file.mutex);
  file.path.clear();
}

void setSignalReport(const std::string& line) {
  PendingFile& file = pending();
  std::lock_guard<std::mutex> guard(file.mutex);
  file.report = line;
  file.reportArmed = false;
}

void CriticalSection::changed() {
  installHandler();
  PendingFile& file = pending();
  std::lock_guard<std::mutex> guard(file.mutex);
  file.reportArmed = !file.report.empty();
}

InterruptHold::InterruptHold() {
  installHandler();
  rewriting().lock();
}

InterruptHold::~InterruptHold() { rewriting().unlock(); }

void InterruptHold::changed() { section_.changed(); }

void endSignalReport() {
  PendingFile& file = pending();
  std::lock_guard<std::mutex> guard(file.mutex);
  file.reportArmed = false;
  file.report.clear();
}

// Console interrupts are never held, so none waits for the output.
void releaseWaitingSignals() {}

bool handleInterruptForTesting(unsigned long event) {
  const bool handled = removePendingOnInterrupt(static_cast<DWORD>(event)) != FALSE;
  // A test's process goes on: it is not ending.
  PendingFile& file = pending();
  std::lock_guard<std::mutex> guard(file.mutex);
  file.ending = false;
  return handled;
}

}  // namespace numra
