// The process, its standard streams, error descriptions and path checks,
// on Windows.
#include "platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "windows/errors.h"
#include "windows/interrupt_cleanup.h"
#include "windows/paths.h"
#include "windows/system_calls.h"
#include "windows/wide_text.h"

namespace numra {

namespace {

// The code of the C runtime's last failure. It turns system errors it has
// no name for, a closed pipe among them, into EINVAL; the system's own
// code then says what happened.
int lastRuntimeError() {
  if (errno == EINVAL && _doserrno != 0) return static_cast<int>(_doserrno);
  return -errno;
}

// The most that one call of the C runtime reads or writes.
constexpr size_t kMostPerCall = 1u << 30;

}  // namespace

StandardStreams prepareProcess() {
  StandardStreams streams;
  bool* closed[] = {&streams.inputClosed, &streams.outputClosed, &streams.errorClosed};
  for (int fd = 0; fd < 3; ++fd) {
    if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2) continue;
    *closed[fd] = true;
    const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
  // No dialog box for a missing drive or a disk that cannot be read: the
  // call fails and the run reports it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  installInterruptCleanup();
  return streams;
}

int writeDescriptor(int fd, const char* data, size_t size) {
  while (size > 0) {
    const unsigned count = static_cast<unsigned>(size < kMostPerCall ? size : kMostPerCall);
    _doserrno = 0;
    const int done = _write(fd, data, count);
    if (done < 0) return lastRuntimeError();
    if (done == 0) return -EIO;
    data += done;
    size -= static_cast<size_t>(done);
  }
  return 0;
}

std::ptrdiff_t readDescriptor(int fd, char* data, size_t size, int& error) {
  _doserrno = 0;
  const int got = _read(fd, data, static_cast<unsigned>(size < kMostPerCall ? size : kMostPerCall));
  if (got >= 0) return got;
  error = lastRuntimeError();
  return -1;
}

int closedStreamError() { return -EBADF; }

// Codes of the Windows API are positive; those of the C library are kept
// negated, so that one int can carry either.
std::string describeError(int code) {
  if (code < 0) return std::strerror(-code);
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length > 0 && message != nullptr ? std::wstring(message, length) : std::wstring();
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return toUtf8(text);
}

bool pathExists(const std::string& path) {
  std::wstring full;
  if (toSystemPath(path, full) != ERROR_SUCCESS) return false;
  DWORD attributes = 0;
  const DWORD error = systemCalls().getFileAttributes(full.c_str(), attributes);
  return error == ERROR_SUCCESS || (!isMissing(error) && error != ERROR_INVALID_NAME);
}

}  // namespace numra
