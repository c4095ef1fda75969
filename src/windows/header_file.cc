// The header on disk, on Windows: wide paths of any length, a lock file
// beside the header, and replacement by one rename that keeps what the old
// header carried.
#include "header_file.h"

#include "platform.h"

#include <windows.h>
#include <aclapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "backoff.h"
#include "windows/wide_text.h"

namespace numra {

namespace {

// Stays beside the header for good: removing it while another run waits
// on it would let two runs lock two different files.
const wchar_t kLockFileName[] = L".numra.lock";
const char kLockFileNameUtf8[] = ".numra.lock";

// How long a file held open elsewhere may delay a step when no lock
// timeout was given.
constexpr std::chrono::milliseconds kDefaultRetryTimeout{5000};

// Waits between tries for at most `timeout` from now.
Backoff backoffFor(std::chrono::milliseconds timeout) {
  return Backoff(Backoff::Clock::now() + timeout,
                 [] { return static_cast<unsigned>(GetCurrentProcessId()); });
}

// A file that another program holds open in a way that excludes us.
bool isSharingViolation(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_DRIVE;
}

// The temporary file that Ctrl-C, Ctrl-Break or closing the console must
// remove. The handler runs on a thread of its own, hence the mutex.
struct PendingReplacement {
  std::mutex mutex;
  std::wstring path;
  bool ending = false;
};

PendingReplacement& pending() {
  // Never destroyed: the handler may still run while the process exits.
  static PendingReplacement* replacement = new PendingReplacement;
  return *replacement;
}

// False once the process is ending, when no new temporary file may appear.
bool setPending(const std::wstring& path) {
  PendingReplacement& replacement = pending();
  std::lock_guard<std::mutex> guard(replacement.mutex);
  if (replacement.ending) return false;
  replacement.path = path;
  return true;
}

void clearPending() {
  PendingReplacement& replacement = pending();
  std::lock_guard<std::mutex> guard(replacement.mutex);
  replacement.path.clear();
}

BOOL WINAPI removePendingOnInterrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      PendingReplacement& replacement = pending();
      std::lock_guard<std::mutex> guard(replacement.mutex);
      replacement.ending = true;
      if (!replacement.path.empty()) DeleteFileW(replacement.path.c_str());
      replacement.path.clear();
      break;
    }
    default:
      break;
  }
  // The next handler, in the end the system's, ends the process as usual.
  return FALSE;
}

// `path` as an absolute path with the \\?\ prefix, which lifts the
// MAX_PATH limit; false when it is not UTF-8 or not a valid path.
bool toSystemPath(const std::string& path, std::wstring& full, DWORD& error) {
  std::wstring wide;
  if (path.empty() || !toWide(path, wide)) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  // Also turns '/' into '\' and resolves "." and "..", which the prefix
  // would otherwise take literally.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), &buffer[0], nullptr);
    if (length == 0) {
      error = GetLastError();
      return false;
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  if (buffer.compare(0, 4, L"\\\\?\\") == 0 || buffer.compare(0, 4, L"\\\\.\\") == 0) {
    full = buffer;
  } else if (buffer.compare(0, 2, L"\\\\") == 0) {
    full = L"\\\\?\\UNC\\" + buffer.substr(2);
  } else {
    full = L"\\\\?\\" + buffer;
  }
  return true;
}

// The file name at the end of the user's path, and everything before it.
size_t nameStart(const std::string& path) {
  const size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

// The open header's bytes, read straight from its handle. A failed read
// ends the input and leaves its code in the error that the owner reports.
class HandleSource : public ByteSource {
 public:
  explicit HandleSource(DWORD& ownerError) : ownerError_(ownerError) {}
  void reset(HANDLE handle) {
    handle_ = handle;
    error_ = 0;
  }

  std::ptrdiff_t read(char* data, size_t size) override {
    if (error_ != 0) return -1;
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!ReadFile(handle_, data, wanted, &got, nullptr)) {
      ownerError_ = GetLastError();
      error_ = static_cast<int>(ownerError_);
      return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  }

 private:
  DWORD& ownerError_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

void closeHandle(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// Opens the existing file at `path` without excluding any other run or
// program from it, reading, writing or deleting.
HANDLE openShared(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Gives `replacement` what ReplaceFileW keeps of the header at `full`: its
// attributes, its creation time and its access control list. False when
// any of them cannot be read or set.
bool carryOver(const std::wstring& full, HANDLE replacement) {
  HANDLE old = openShared(full, FILE_READ_ATTRIBUTES | READ_CONTROL);
  if (old == INVALID_HANDLE_VALUE) return false;
  bool carried = false;
  FILE_BASIC_INFO basic = {};
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic) &&
      GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                      &descriptor) == ERROR_SUCCESS &&
      GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO carriedBasic = {};
    carriedBasic.CreationTime = basic.CreationTime;  // zero times stay as they are
    carriedBasic.FileAttributes = (basic.FileAttributes & kept) != 0 ? basic.FileAttributes & kept
                                                                     : FILE_ATTRIBUTE_NORMAL;
    // An inherited list is inherited again from the directory; one that
    // was cut off from it stays cut off.
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
    carried = SetFileInformationByHandle(replacement, FileBasicInfo, &carriedBasic, sizeof carriedBasic) &&
              SetSecurityInfo(replacement, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr) ==
                  ERROR_SUCCESS;
  }
  if (descriptor != nullptr) LocalFree(descriptor);
  CloseHandle(old);
  return carried;
}

}  // namespace

struct HeaderFile::State {
  std::string path;           // as the user gave it
  std::wstring full;          // \\?\ and absolute
  std::wstring directory;     // full, without the trailing separator
  bool resolved = false;
  DWORD error = 0;
  std::chrono::milliseconds retryTimeout = kDefaultRetryTimeout;

  HANDLE lock = INVALID_HANDLE_VALUE;
  HANDLE reading = INVALID_HANDLE_VALUE;
  HandleSource source{error};
  HANDLE replacement = INVALID_HANDLE_VALUE;
  std::wstring temporary;

  bool resolve() {
    if (resolved) return true;
    if (!toSystemPath(path, full, error)) return false;
    followLinks();
    const size_t separator = full.rfind(L'\\');
    directory = full.substr(0, separator);
    resolved = true;
    return true;
  }

  // A header that is a symbolic link stays one: the file it names is the
  // one that gets replaced, beside which the lock and the temporary file go.
  void followLinks() {
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return;
    HANDLE file = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetFinalPathNameByHandleW(file, &target[0], static_cast<DWORD>(target.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length == 0) break;
      if (length < target.size()) {
        target.resize(length);
        if (target.compare(0, 4, L"\\\\?\\") == 0) full = target;
        break;
      }
      target.resize(length);
    }
    CloseHandle(file);
  }

  // Fails with the error code kept.
  StepResult fail(DWORD code) {
    error = code;
    return StepResult::Failed;
  }
};

HeaderFile::HeaderFile(const std::string& path) : state_(new State) {
  state_->path = path;
  state_->source.reset(INVALID_HANDLE_VALUE);
}

HeaderFile::~HeaderFile() {
  discard();
  close();
  unlock();
}

StepResult HeaderFile::lock(LockMode mode, std::chrono::milliseconds timeout) {
  State& s = *state_;
  unlock();
  s.retryTimeout = timeout;
  if (!s.resolve()) return StepResult::Failed;
  const std::wstring lockPath = s.directory + L"\\" + kLockFileName;
  Backoff backoff = backoffFor(timeout);
  HANDLE handle = INVALID_HANDLE_VALUE;
  while (handle == INVALID_HANDLE_VALUE) {
    handle = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      // A directory the user may not write may still hold a lock file;
      // a lock needs no more than read access.
      handle = openShared(lockPath, GENERIC_READ);
      if (handle != INVALID_HANDLE_VALUE) break;
      if (GetLastError() != ERROR_FILE_NOT_FOUND) error = GetLastError();
    }
    if (isMissing(error)) {
      s.error = error;
      return StepResult::Missing;
    }
    if (!isSharingViolation(error)) return s.fail(error);
    if (!backoff.wait()) {
      s.error = error;
      return StepResult::TimedOut;
    }
  }
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  for (;;) {
    OVERLAPPED range = {};
    if (LockFileEx(handle, flags, 0, 1, 0, &range)) break;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CloseHandle(handle);
      return s.fail(error);
    }
    if (!backoff.wait()) {
      CloseHandle(handle);
      s.error = error;
      return StepResult::TimedOut;
    }
  }
  s.lock = handle;
  return StepResult::Done;
}

bool HeaderFile::unlock() {
  State& s = *state_;
  if (s.lock == INVALID_HANDLE_VALUE) return true;
  // Unlocked before the close: a closed handle's lock may linger a moment.
  OVERLAPPED range = {};
  UnlockFileEx(s.lock, 0, 1, 0, &range);
  closeHandle(s.lock);
  // The lock file stays by design; only its lock is released.
  return true;
}

StepResult HeaderFile::open() {
  State& s = *state_;
  close();
  if (!s.resolve()) return StepResult::Failed;
  const DWORD attributes = GetFileAttributesW(s.full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && isMissing(GetLastError())) {
    s.error = GetLastError();
    return StepResult::Missing;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    s.error = ERROR_DIRECTORY;
    return StepResult::NotRegular;
  }
  // Shared for deletion, so that this run, and others, may replace it
  // while it is open.
  Backoff backoff = backoffFor(s.retryTimeout);
  HANDLE handle;
  for (;;) {
    handle = CreateFileW(s.full.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (isMissing(error)) {
      s.error = error;
      return StepResult::Missing;
    }
    if (!isSharingViolation(error) || !backoff.wait()) return s.fail(error);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    s.error = ERROR_BAD_FILE_TYPE;
    return StepResult::NotRegular;
  }
  s.reading = handle;
  s.source.reset(handle);
  return StepResult::Done;
}

ByteSource& HeaderFile::contents() { return state_->source; }

void HeaderFile::close() {
  State& s = *state_;
  closeHandle(s.reading);
  s.source.reset(INVALID_HANDLE_VALUE);
}

StepResult HeaderFile::prepare(bool checkOnly) {
  State& s = *state_;
  discard();
  if (!s.resolve()) return StepResult::Failed;
  if (nameStart(s.path) == s.path.size()) return s.fail(ERROR_INVALID_NAME);
  const DWORD attributes = GetFileAttributesW(s.full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return s.fail(error);
  } else {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      s.error = ERROR_DIRECTORY;
      return StepResult::NotRegular;
    }
    // Replacing would get past the read-only attribute; a plain write
    // would not.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return s.fail(ERROR_ACCESS_DENIED);
    Backoff backoff = backoffFor(s.retryTimeout);
    for (;;) {
      HANDLE probe = openShared(s.full, GENERIC_WRITE);
      if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        break;
      }
      const DWORD error = GetLastError();
      if (!isSharingViolation(error) || !backoff.wait()) return s.fail(error);
    }
  }

  const std::wstring stem = s.directory + L"\\.numra-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  const DWORD flags = checkOnly ? FILE_FLAG_DELETE_ON_CLOSE : FILE_ATTRIBUTE_NORMAL;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = stem + std::to_wstring(attempt) + L".tmp";
    if (!setPending(temporary)) return s.fail(ERROR_OPERATION_ABORTED);
    // Shared for deletion, so that the interrupt handler can remove it.
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      clearPending();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return s.fail(error);
    }
    if (checkOnly) {
      CloseHandle(handle);
      clearPending();
      return StepResult::Done;
    }
    s.replacement = handle;
    s.temporary = temporary;
    return StepResult::Done;
  }
  return s.fail(ERROR_FILE_EXISTS);
}

void HeaderFile::discard() {
  State& s = *state_;
  closeHandle(s.replacement);
  if (!s.temporary.empty()) {
    DeleteFileW(s.temporary.c_str());
    clearPending();
    s.temporary.clear();
  }
}

CommitResult HeaderFile::commit(const std::string& text) {
  State& s = *state_;
  if (s.replacement == INVALID_HANDLE_VALUE) {
    s.error = ERROR_INVALID_HANDLE;
    return CommitResult::NotWritten;
  }
  // Text mode, as the C library writes it on Windows.
  std::string lines;
  lines.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  const char* data = lines.data();
  size_t left = lines.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    if (!WriteFile(s.replacement, data, chunk, &written, nullptr) || written == 0) {
      s.error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
      discard();
      return CommitResult::NotWritten;
    }
    data += written;
    left -= written;
  }
  if (!FlushFileBuffers(s.replacement)) {
    s.error = GetLastError();
    discard();
    return CommitResult::NotWritten;
  }
  // One rename puts the new header in place, so that a crash or a killed
  // run at any moment leaves the old header or the new one at its path.
  // ReplaceFileW would keep the old header's attributes and security by
  // itself, but moves the old header away before the new one takes its
  // place; it is used only where they cannot be carried over here.
  const bool exists = GetFileAttributesW(s.full.c_str()) != INVALID_FILE_ATTRIBUTES;
  const bool carried = !exists || carryOver(s.full, s.replacement);
  // Both the replacement and the old header must be closed, or at least
  // shared for deletion, before one can take the other's place.
  const bool closed = CloseHandle(s.replacement) != 0;
  s.replacement = INVALID_HANDLE_VALUE;
  if (!closed) {
    s.error = GetLastError();
    discard();
    return CommitResult::NotWritten;
  }
  close();

  auto moveOver = [&] {
    return MoveFileExW(s.temporary.c_str(), s.full.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  };
  Backoff backoff = backoffFor(s.retryTimeout);
  for (;;) {
    if (exists) {
      // A holder that does not share deletion blocks the replace: waited
      // for here, since a failed ReplaceFileW may leave a file behind.
      HANDLE probe = openShared(s.full, DELETE);
      if (probe == INVALID_HANDLE_VALUE && isSharingViolation(GetLastError())) {
        s.error = GetLastError();
        if (backoff.wait()) continue;
        discard();
        return CommitResult::NotWritten;
      }
      if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    }
    if (carried) {
      if (moveOver()) break;
      s.error = GetLastError();
      // A rename over a file held open elsewhere is refused as access.
      if ((isSharingViolation(s.error) || s.error == ERROR_ACCESS_DENIED) && backoff.wait()) continue;
      discard();
      return CommitResult::NotWritten;
    }
    if (ReplaceFileW(s.full.c_str(), s.temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
      break;
    }
    s.error = GetLastError();
    // Held open without sharing deletion: the header is still as it was.
    if ((isSharingViolation(s.error) || s.error == ERROR_UNABLE_TO_REMOVE_REPLACED) && backoff.wait()) {
      continue;
    }
    // This one leaves no file at the header's path; the new one goes there.
    if (s.error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && moveOver()) break;
    discard();
    return CommitResult::NotWritten;
  }
  clearPending();
  s.temporary.clear();
  if (carried) return CommitResult::Written;
  // ReplaceFileW has no write-through: flush the new header's metadata. A
  // file held open elsewhere without sharing writes cannot be opened for
  // it, which is no failure of the write; its data was flushed before.
  HANDLE header = openShared(s.full, GENERIC_WRITE);
  if (header == INVALID_HANDLE_VALUE) return CommitResult::Written;
  const bool flushed = FlushFileBuffers(header) != 0;
  if (!flushed) s.error = GetLastError();
  CloseHandle(header);
  return flushed ? CommitResult::Written : CommitResult::WrittenNotDurable;
}

// Console interrupts are handled on a thread of their own and never held.
bool HeaderFile::signalHeld() const { return false; }

void HeaderFile::releaseSignal() {}

int HeaderFile::error() const { return static_cast<int>(state_->error); }

std::string HeaderFile::lockFilePath() const {
  const std::string& path = state_->path;
  return path.substr(0, nameStart(path)) + kLockFileNameUtf8;
}

bool pathExists(const std::string& path) {
  std::wstring full;
  DWORD error = 0;
  if (!toSystemPath(path, full, error)) return false;
  if (GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  error = GetLastError();
  return !isMissing(error) && error != ERROR_INVALID_NAME;
}

StandardStreams prepareProcess() {
  StandardStreams closed;
  bool* flags[] = {&closed.inputClosed, &closed.outputClosed, &closed.errorClosed};
  for (int fd = 0; fd < 3; ++fd) {
    if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2) continue;
    *flags[fd] = true;
    const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
  // No dialog box for a missing drive or a disk that cannot be read: the
  // call fails and the run reports it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(removePendingOnInterrupt, TRUE);
  return closed;
}

}  // namespace numra
