// The console handler that removes the pending temporary file.
#include "windows/interrupt_cleanup.h"

#include <windows.h>

#include <mutex>

namespace numra {

namespace {

// The handler runs on a thread of its own, hence the mutex.
struct PendingFile {
  std::mutex mutex;
  std::wstring path;
  bool ending = false;
};

PendingFile& pending() {
  // Never destroyed: the handler may still run while the process exits.
  static PendingFile* file = new PendingFile;
  return *file;
}

BOOL WINAPI removePendingOnInterrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      PendingFile& file = pending();
      std::lock_guard<std::mutex> guard(file.mutex);
      file.ending = true;
      if (!file.path.empty()) DeleteFileW(file.path.c_str());
      file.path.clear();
      break;
    }
    default:
      break;
  }
  // The next handler, in the end the system's, ends the process as usual.
  return FALSE;
}

}  // namespace

void installInterruptCleanup() { SetConsoleCtrlHandler(removePendingOnInterrupt, TRUE); }

bool setPendingFile(const std::wstring& path) {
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

}  // namespace numra
