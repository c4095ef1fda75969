// The Win32 calls through which a header is locked, read, written and
// installed, gathered in one table so that tests can make any of them fail.
// Each returns 0 (ERROR_SUCCESS) or the code of its failure.
#ifndef NUMRA_WINDOWS_SYSTEM_CALLS_H_
#define NUMRA_WINDOWS_SYSTEM_CALLS_H_

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "windows/unique_handle.h"

namespace numra {

/// The calls that can fail in a way the run must report.
struct SystemCalls {
  /// CreateFileW without security attributes or template; `file` gets the
  /// handle.
  DWORD (*createFile)(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                      HANDLE& file);
  /// GetFullPathNameW into `buffer`; `length` gets the length written or,
  /// when that is `size` or more, the size needed.
  DWORD (*getFullPathName)(const wchar_t* path, wchar_t* buffer, DWORD size, DWORD& length);
  /// GetFileAttributesW.
  DWORD (*getFileAttributes)(const wchar_t* path, DWORD& attributes);
  /// ReadFile, synchronous; `got` is 0 at the end.
  DWORD (*readFile)(HANDLE file, void* data, DWORD size, DWORD& got);
  /// WriteFile, synchronous; `written` may fall short of `size`.
  DWORD (*writeFile)(HANDLE file, const void* data, DWORD size, DWORD& written);
  /// Makes a file's data and metadata durable.
  DWORD (*flushFileBuffers)(HANDLE file);
  /// Closes a file that was written.
  DWORD (*closeHandle)(HANDLE file);
  /// A non-blocking LockFileEx on the one byte at `offset`.
  DWORD (*lockFile)(HANDLE file, DWORD flags, ULONGLONG offset);
  /// MoveFileExW.
  DWORD (*moveFile)(const wchar_t* from, const wchar_t* to, DWORD flags);
  /// ReplaceFileW without a backup, ignoring merge errors.
  DWORD (*replaceFile)(const wchar_t* replaced, const wchar_t* replacement);
  /// The file's attributes and times.
  DWORD (*getBasicInfo)(HANDLE file, FILE_BASIC_INFO& info);
  /// Sets the file's attributes and its non-zero times.
  DWORD (*setBasicInfo)(HANDLE file, const FILE_BASIC_INFO& info);
  /// The file's discretionary access control list, inside a descriptor
  /// that the caller frees with LocalFree.
  DWORD (*getAccessList)(HANDLE file, PACL& list, PSECURITY_DESCRIPTOR& descriptor);
  /// Sets the file's discretionary access control list, as `which` says.
  DWORD (*setAccessList)(HANDLE file, SECURITY_INFORMATION which, PACL list);
  /// LockFileEx on the one byte at `offset`, waited for at most
  /// `milliseconds`: WAIT_TIMEOUT when it was not granted by then, and
  /// ERROR_IO_PENDING when the request could not be ended either: `file`
  /// is then the request's, which closes it, and must not be closed.
  DWORD (*lockFileWait)(HANDLE file, DWORD flags, ULONGLONG offset, DWORD milliseconds);
  /// Renames the open file `file`, which has DELETE access, to `to` with
  /// SetFileInformationByHandle(FileRenameInfoEx), replacing a file there
  /// with POSIX semantics: ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED or
  /// kErrorFileSystemLimitation where the system or the volume cannot.
  DWORD (*renameByHandle)(HANDLE file, const wchar_t* to);
  /// GetFileInformationByHandle: the volume and index that name the file.
  DWORD (*fileIdentity)(HANDLE file, BY_HANDLE_FILE_INFORMATION& info);
  /// GetFileInformationByHandleEx(FileIdInfo): the volume and 128-bit id
  /// that name the file, unique where the 64-bit index is not (ReFS);
  /// ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED or ERROR_INVALID_FUNCTION
  /// where the system or the volume has no such id.
  DWORD (*fileId)(HANDLE file, FILE_ID_INFO& id);
  /// WriteConsoleW, all of `text` or the code of why not, in calls the API
  /// can take.
  DWORD (*writeConsole)(HANDLE console, const wchar_t* text, size_t length);
  /// DeleteFileW.
  DWORD (*deleteFile)(const wchar_t* path);
  /// UnlockFileEx on the one byte at `offset`.
  DWORD (*unlockFile)(HANDLE file, ULONGLONG offset);
  /// GetFileType into `type`; a failure leaves FILE_TYPE_UNKNOWN there.
  DWORD (*fileType)(HANDLE file, DWORD& type);
  /// GetFinalPathNameByHandleW into `buffer`, normalized with the drive's
  /// letter; `length` gets the length written or, when that is `size` or
  /// more, the size needed.
  DWORD (*finalPathName)(HANDLE file, wchar_t* buffer, DWORD size, DWORD& length);
  /// GetFileSizeEx.
  DWORD (*fileSize)(HANDLE file, ULONGLONG& size);
  /// SetFilePointerEx to `offset` from the start.
  DWORD (*setFilePointer)(HANDLE file, ULONGLONG offset);
  /// SetFileInformationByHandle(FileEndOfFileInfo): cuts or extends the
  /// file to `size` bytes.
  DWORD (*setFileSize)(HANDLE file, ULONGLONG size);
};

/// ERROR_FILE_SYSTEM_LIMITATION, which not every SDK declares (MinGW's not).
constexpr DWORD kErrorFileSystemLimitation = 665;

/// The table in use: the real calls unless a test replaced them.
const SystemCalls& systemCalls();

/// Replaces the table until called again; nullptr restores the real calls.
void setSystemCallsForTesting(const SystemCalls* calls);

/// The real calls.
const SystemCalls& realSystemCalls();

/// The volume and the id that name the open `file`: its 128-bit id, or its
/// 64-bit index where the system or the volume has no such id (ReFS's
/// 64-bit indexes are not unique).
DWORD fileIdOf(HANDLE file, FILE_ID_INFO& id);

/// Whether two ids that fileIdOf() gave name one file.
bool sameFileId(const FILE_ID_INFO& one, const FILE_ID_INFO& other);

/// The id, as fileIdOf() gives it, of the file that `path` names now: 0,
/// or the code of why it could not be opened or told.
DWORD fileIdAt(const std::wstring& path, FILE_ID_INFO& id);

/// Opens the existing file at `path` for `access` without excluding any
/// other run or program from reading, writing or deleting it.
DWORD openShared(const std::wstring& path, DWORD access, UniqueHandle& file,
                 DWORD flags = FILE_ATTRIBUTE_NORMAL);

/// openShared(), with a sharing violation, another program that holds the
/// file without sharing it, waited out for at most `timeout`.
DWORD openSharedWaiting(const std::wstring& path, DWORD access, UniqueHandle& file,
                        std::chrono::milliseconds timeout, DWORD flags = FILE_ATTRIBUTE_NORMAL);

/// One ReadFile of at most `size` bytes, in a call the API can take: 0, or
/// the code of the failure; `got` says how many, 0 at the end.
DWORD readSome(HANDLE file, char* data, size_t size, size_t& got);

/// Reads at most `size` bytes of the open file `file` from `offset`: 0, or
/// the code of the failure; `got` says how many, fewer only at the end.
DWORD readFileAt(HANDLE file, std::uint64_t offset, char* data, size_t size, size_t& got);

/// Writes all of `bytes` to `file` through the table, in calls the API can
/// take: 0, or the code of the failure; `written`, when given, says how
/// many bytes went out.
DWORD writeAll(HANDLE file, const std::string& bytes, size_t* written = nullptr);

}  // namespace numra

#endif  // NUMRA_WINDOWS_SYSTEM_CALLS_H_
