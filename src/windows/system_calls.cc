// The Win32 calls of the fault seam, as the system makes them.
#include "windows/system_calls.h"

#include <aclapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "windows/errors.h"

namespace numra {

namespace {

// The most bytes that one ReadFile, WriteFile or WriteConsoleW is given.
constexpr size_t kMostPerCall = 1u << 30;

// The failing call is the argument itself, so nothing runs between it and GetLastError that could
// change the code. A success yields 0 even where the system sets a last error beside it, as
// CreateFileW does when OPEN_ALWAYS finds the file there.
DWORD lastErrorUnless(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }

// The call `call` as the table takes it, for one whose arguments it takes
// as they are.
template <auto call, typename... Arguments>
DWORD checked(Arguments... arguments) {
  return lastErrorUnless(call(arguments...));
}

DWORD realCreateFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                     HANDLE& file) {
  file = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  return lastErrorUnless(file != INVALID_HANDLE_VALUE);
}

DWORD realGetFullPathName(const wchar_t* path, wchar_t* buffer, DWORD size, DWORD& length) {
  // A result that fits comes back without its terminator, one that does not as the size needed
  // with it. For 300 characters and a buffer of 260 this gives 301; fillWide retries with 301,
  // gets 300, and 300 < 301 ends its loop.
  length = GetFullPathNameW(path, size, buffer, nullptr);
  return lastErrorUnless(length != 0);
}

DWORD realGetFileAttributes(const wchar_t* path, DWORD& attributes) {
  attributes = GetFileAttributesW(path);
  return lastErrorUnless(attributes != INVALID_FILE_ATTRIBUTES);
}

DWORD realReadFile(HANDLE file, void* data, DWORD size, DWORD& got) {
  got = 0;
  return lastErrorUnless(ReadFile(file, data, size, &got, nullptr));
}

DWORD realWriteFile(HANDLE file, const void* data, DWORD size, DWORD& written) {
  written = 0;
  return lastErrorUnless(WriteFile(file, data, size, &written, nullptr));
}

// The byte at `offset`, as LockFileEx takes it.
OVERLAPPED at(ULONGLONG offset) {
  // The offset is split over two 32-bit halves: 0x100000002 becomes Offset 2 and OffsetHigh 1.
  OVERLAPPED range = {};
  range.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  range.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return range;
}

DWORD realLockFile(HANDLE file, DWORD flags, ULONGLONG offset) {
  OVERLAPPED range = at(offset);
  // Locks one byte, which need not exist in the file. Without LOCKFILE_FAIL_IMMEDIATELY in
  // `flags`, the call blocks on a synchronous handle until the byte is free.
  return lastErrorUnless(LockFileEx(file, flags, 0, 1, 0, &range));
}

DWORD realUnlockFile(HANDLE file, ULONGLONG offset) {
  OVERLAPPED range = at(offset);
  // The range must match the locked one exactly: the same offset, one byte long.
  return lastErrorUnless(UnlockFileEx(file, 0, 1, 0, &range));
}

// A blocking LockFileEx, made on a thread of its own so that the caller can
// stop waiting for it.
struct LockRequest {
  // Borrowed from the caller, until the caller abandons the request; from then on the thread
  // closes it.
  HANDLE file;
  DWORD flags;
  ULONGLONG offset;
  // Set before the thread moves `state` on, so that a caller who sees kEnded can read the final
  // code.
  DWORD error = ERROR_SUCCESS;
  /// Whichever of the call's end and its caller's giving up came first.
  LONG state = kWaiting;
  // `state` leaves kWaiting once at most, by an interlocked exchange, so both sides agree on who
  // frees the request.
  static constexpr LONG kWaiting = 0, kEnded = 1, kAbandoned = 2;
};

DWORD WINAPI lockInThread(void* request) {
  LockRequest& lock = *static_cast<LockRequest*>(request);
  lock.error = realLockFile(lock.file, lock.flags, lock.offset);
  // One that its caller gave up on is ended here, its file with it.
  if (InterlockedCompareExchange(&lock.state, LockRequest::kEnded, LockRequest::kWaiting) ==
      LockRequest::kAbandoned) {
    if (lock.error == ERROR_SUCCESS) realUnlockFile(lock.file, lock.offset);
    CloseHandle(lock.file);
    delete &lock;
  }
  return 0;
}

DWORD realLockFileWait(HANDLE file, DWORD flags, ULONGLONG offset, DWORD milliseconds) {
  LockRequest* request = new LockRequest{file, flags, offset};
  HANDLE thread = CreateThread(nullptr, 64 * 1024, lockInThread, request, 0, nullptr);
  if (thread == nullptr) {
    const DWORD error = GetLastError();
    delete request;
    return error;
  }
  const bool inTime = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
  // One not ended in time is cancelled where the system can. One that the
  // system cannot cancel keeps its file, whose close would wait for it as
  // long; wine's wait is no I/O of the system's, nothing to cancel, and
  // its file closes at once while the request is left to the end of the
  // process.
  const bool inFlight = !inTime && CancelSynchronousIo(thread) != FALSE;
  const bool ended = inTime || WaitForSingleObject(thread, 100) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (!ended && !inFlight) return WAIT_TIMEOUT;
  if (!ended && InterlockedCompareExchange(&request->state, LockRequest::kAbandoned, LockRequest::kWaiting) ==
                    LockRequest::kWaiting) {
    return ERROR_IO_PENDING;
  }
  // Granted between the wait and the cancel, it is held all the same.
  if (!inTime && request->error == ERROR_OPERATION_ABORTED) request->error = WAIT_TIMEOUT;
  const DWORD error = request->error;
  delete request;
  return error;
}

DWORD realReplaceFile(const wchar_t* replaced, const wchar_t* replacement) {
  // No backup name is given, so the old file is not kept. Attributes or access lists that cannot
  // be merged do not fail the replace.
  return lastErrorUnless(
      ReplaceFileW(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
}

// Not declared by every SDK (MinGW's among them): the information class
// and flags of Windows 10 1607 and later.
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kRenameReplaceIfExists = 0x1;
// The new file takes the name at once, even while handles that share deletion keep the old one
// open.
constexpr DWORD kRenamePosixSemantics = 0x2;

DWORD realRenameByHandle(HANDLE file, const wchar_t* to) {
  const size_t length = std::wcslen(to);
  // FILE_RENAME_INFO, whose name runs on past its end; in the Ex form its
  // first member is a DWORD of flags where ReplaceIfExists was, before the
  // directory handle's alignment.
  static_assert(offsetof(FILE_RENAME_INFO, RootDirectory) >= sizeof(DWORD), "room for the flags");
  // The structure already counts one character of the name, which leaves room for a zero
  // terminator. For a name of 2 characters the buffer grows by 4 bytes and `nameBytes` is 4,
  // without the terminator.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t), 0);
  const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  const DWORD nameBytes = static_cast<DWORD>(length * sizeof(wchar_t));
  std::memcpy(buffer.data(), &flags, sizeof flags);
  std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileNameLength), &nameBytes, sizeof nameBytes);
  std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileName), to, nameBytes);
  return lastErrorUnless(SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                                    buffer.data(), static_cast<DWORD>(buffer.size())));
}

DWORD realFileIdentity(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  return lastErrorUnless(GetFileInformationByHandle(file, &info));
}

// GetFileInformationByHandleEx of the information class `kind` into `info`.
template <FILE_INFO_BY_HANDLE_CLASS kind, typename Info>
DWORD realGetInfo(HANDLE file, Info& info) {
  return lastErrorUnless(GetFileInformationByHandleEx(file, kind, &info, sizeof info));
}

DWORD realWriteConsole(HANDLE console, const wchar_t* text, size_t length) {
  while (length > 0) {
    const DWORD count = static_cast<DWORD>(std::min(length, kMostPerCall / sizeof(wchar_t)));
    DWORD written = 0;
    if (!WriteConsoleW(console, text, count, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    text += written;
    length -= written;
  }
  return ERROR_SUCCESS;
}

DWORD realFileType(HANDLE file, DWORD& type) {
  type = GetFileType(file);
  // With no error, the answer for a file of no known type.
  return lastErrorUnless(type != FILE_TYPE_UNKNOWN);
}

DWORD realFinalPathName(HANDLE file, wchar_t* buffer, DWORD size, DWORD& length) {
  length = GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return lastErrorUnless(length != 0);
}

DWORD realFileSize(HANDLE file, ULONGLONG& size) {
  LARGE_INTEGER bytes = {};
  const DWORD error = lastErrorUnless(GetFileSizeEx(file, &bytes));
  // Zero when the call failed, since `bytes` starts out cleared.
  size = static_cast<ULONGLONG>(bytes.QuadPart);
  return error;
}

DWORD realSetFilePointer(HANDLE file, ULONGLONG offset) {
  LARGE_INTEGER at = {};
  at.QuadPart = static_cast<LONGLONG>(offset);
  return lastErrorUnless(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
}

DWORD realSetFileSize(HANDLE file, ULONGLONG size) {
  FILE_END_OF_FILE_INFO end = {};
  // Cuts or extends the file to `size` wherever its file pointer stands, and leaves the pointer
  // there.
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return lastErrorUnless(SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end));
}

DWORD realSetBasicInfo(HANDLE file, const FILE_BASIC_INFO& info) {
  // The system call takes a pointer to non-const data, hence the copy.
  FILE_BASIC_INFO copy = info;
  return lastErrorUnless(SetFileInformationByHandle(file, FileBasicInfo, &copy, sizeof copy));
}

DWORD realGetAccessList(HANDLE file, PACL& list, PSECURITY_DESCRIPTOR& descriptor) {
  // Returns its error code directly instead of through GetLastError. `list` points into
  // `descriptor`, so it is valid only until the caller frees that with LocalFree.
  return GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                         &descriptor);
}

DWORD realSetAccessList(HANDLE file, SECURITY_INFORMATION which, PACL list) {
  return SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, list, nullptr);
}

const SystemCalls kReal = {realCreateFile,         realGetFullPathName,       realGetFileAttributes, realReadFile,
                           realWriteFile,          checked<FlushFileBuffers>, checked<CloseHandle>,  realLockFile,
                           checked<MoveFileExW>,   realReplaceFile,           realGetInfo<FileBasicInfo>, realSetBasicInfo,
                           realGetAccessList,      realSetAccessList,         realLockFileWait,      realRenameByHandle,
                           realFileIdentity,       realGetInfo<FileIdInfo>,   realWriteConsole,      checked<DeleteFileW>,
                           realUnlockFile,         realFileType,              realFinalPathName,     realFileSize,
                           realSetFilePointer,     realSetFileSize};
const SystemCalls* current = &kReal;

}  // namespace

const SystemCalls& systemCalls() { return *current; }

// Null brings the real calls back. Only the pointer is kept, without synchronisation: the table
// must outlive its use, and no other thread should be making calls during the switch.
void setSystemCallsForTesting(const SystemCalls* calls) { current = calls != nullptr ? calls : &kReal; }

const SystemCalls& realSystemCalls() { return kReal; }

DWORD closeOwnedHandle(HANDLE handle) { return systemCalls().closeHandle(handle); }

DWORD fileIdOf(HANDLE file, FILE_ID_INFO& id) {
  const SystemCalls& calls = systemCalls();
  const DWORD error = calls.fileId(file, id);
  // These three codes mean that the system or the file system does not offer the 128-bit id;
  // success and other failures are final.
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  const DWORD indexed = calls.fileIdentity(file, info);
  const ULONGLONG index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // Clearing first leaves the upper 8 bytes of the identifier zero, so that sameFileId can compare
  // all 16. If the fallback fails too, the id is all zero, and two such ids would compare equal:
  // check the returned code before comparing.
  id = {};
  id.VolumeSerialNumber = info.dwVolumeSerialNumber;
  std::memcpy(id.FileId.Identifier, &index, sizeof index);
  return indexed;
}

bool sameFileId(const FILE_ID_INFO& one, const FILE_ID_INFO& other) {
  // A file id is unique only within its volume, so the volume has to match as well.
  return one.VolumeSerialNumber == other.VolumeSerialNumber &&
         std::memcmp(&one.FileId, &other.FileId, sizeof one.FileId) == 0;
}

DWORD fileIdAt(const std::wstring& path, FILE_ID_INFO& id) {
  UniqueHandle file;
  const DWORD error = openShared(path, FILE_READ_ATTRIBUTES, file);
  return error != ERROR_SUCCESS ? error : fileIdOf(file.get(), id);
}

DWORD openShared(const std::wstring& path, DWORD access, UniqueHandle& file, DWORD flags) {
  // Sharing everything keeps this handle from blocking other programs' reads, writes or deletions.
  const DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = systemCalls().createFile(path.c_str(), access, everyone, OPEN_EXISTING, flags, handle);
  // A failed open leaves `file` invalid, so a handle from an earlier try is not taken for this
  // one's.
  file.reset(error == ERROR_SUCCESS ? handle : INVALID_HANDLE_VALUE);
  return error;
}

DWORD openSharedWaiting(const std::wstring& path, DWORD access, UniqueHandle& file,
                        std::chrono::milliseconds timeout, DWORD flags) {
  return retried(timeout, [&] { return openShared(path, access, file, flags); }, isSharingViolation);
}

DWORD readSome(HANDLE file, char* data, size_t size, size_t& got) {
  DWORD read = 0;
  const DWORD error = systemCalls().readFile(file, data, static_cast<DWORD>(std::min(size, kMostPerCall)), read);
  got = read;
  return error;
}

DWORD readFileAt(HANDLE file, std::uint64_t offset, char* data, size_t size, size_t& got) {
  got = 0;
  if (const DWORD error = systemCalls().setFilePointer(file, offset)) return error;
  while (got < size) {
    size_t read = 0;
    if (const DWORD error = readSome(file, data + got, size - got, read)) return error;
    if (read == 0) break;
    got += read;
  }
  return ERROR_SUCCESS;
}

DWORD writeAll(HANDLE file, const std::string& bytes, size_t* written) {
  size_t done = 0;
  DWORD error = ERROR_SUCCESS;
  while (done < bytes.size() && error == ERROR_SUCCESS) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMostPerCall));
    error = systemCalls().writeFile(file, bytes.data() + done, chunk, wrote);
    done += wrote;
    if (error == ERROR_SUCCESS && wrote == 0) error = ERROR_WRITE_FAULT;
  }
  if (written != nullptr) *written = done;
  return error;
}

}  // namespace numra
