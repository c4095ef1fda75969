// The process and its standard streams, on Windows.
#include "process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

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

// How many bytes at the end of `data` begin a UTF-8 character that the
// next write completes.
size_t unfinishedTail(const char* data, size_t size) {
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char c = static_cast<unsigned char>(data[size - back]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte
    const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// The bytes of a character that a write to a console cut in two, for
// each standard stream.
std::string unfinished[3];

// A console shows text in its own code page, which belongs to it and not
// to this run: UTF-8 is given to it as UTF-16, and the code page is never
// changed.
int writeConsole(int fd, HANDLE console, const char* data, size_t size) {
  std::string text = fd < 3 ? unfinished[fd] : std::string();
  text.append(data, size);
  const size_t tail = unfinishedTail(text.data(), text.size());
  if (fd < 3) unfinished[fd] = text.substr(text.size() - tail);
  text.resize(text.size() - tail);
  std::wstring wide;
  // Bytes that are not UTF-8 are shown one for one, as the code page has them.
  if (!toWide(text, wide)) wide.assign(text.begin(), text.end());
  return static_cast<int>(systemCalls().writeConsole(console, wide.data(), wide.size()));
}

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
  return streams;
}

int writeDescriptor(int fd, const char* data, size_t size) {
  const intptr_t handle = _get_osfhandle(fd);
  DWORD mode = 0;
  if (handle != -1 && handle != -2 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode)) {
    return writeConsole(fd, reinterpret_cast<HANDLE>(handle), data, size);
  }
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

}  // namespace numra
