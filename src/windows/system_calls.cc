// The Win32 calls of the fault seam, as the system makes them.
#include "windows/system_calls.h"

#include <aclapi.h>

namespace numra {

namespace {

DWORD lastErrorUnless(BOOL succeeded) { return succeeded ? ERROR_SUCCESS : GetLastError(); }

DWORD realCreateFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                     HANDLE& file) {
  file = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  return lastErrorUnless(file != INVALID_HANDLE_VALUE);
}

DWORD realGetFullPathName(const wchar_t* path, wchar_t* buffer, DWORD size, DWORD& length) {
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

DWORD realFlushFileBuffers(HANDLE file) { return lastErrorUnless(FlushFileBuffers(file)); }

DWORD realCloseHandle(HANDLE file) { return lastErrorUnless(CloseHandle(file)); }

DWORD realLockFile(HANDLE file, DWORD flags) {
  OVERLAPPED range = {};
  return lastErrorUnless(LockFileEx(file, flags, 0, 1, 0, &range));
}

DWORD realMoveFile(const wchar_t* from, const wchar_t* to, DWORD flags) {
  return lastErrorUnless(MoveFileExW(from, to, flags));
}

DWORD realReplaceFile(const wchar_t* replaced, const wchar_t* replacement) {
  return lastErrorUnless(
      ReplaceFileW(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr));
}

DWORD realGetBasicInfo(HANDLE file, FILE_BASIC_INFO& info) {
  return lastErrorUnless(GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info));
}

DWORD realSetBasicInfo(HANDLE file, const FILE_BASIC_INFO& info) {
  FILE_BASIC_INFO copy = info;
  return lastErrorUnless(SetFileInformationByHandle(file, FileBasicInfo, &copy, sizeof copy));
}

DWORD realGetAccessList(HANDLE file, PACL& list, PSECURITY_DESCRIPTOR& descriptor) {
  return GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                         &descriptor);
}

DWORD realSetAccessList(HANDLE file, SECURITY_INFORMATION which, PACL list) {
  return SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, list, nullptr);
}

const SystemCalls kReal = {realCreateFile,   realGetFullPathName,  realGetFileAttributes, realReadFile,
                           realWriteFile,    realFlushFileBuffers, realCloseHandle,       realLockFile,
                           realMoveFile,     realReplaceFile,      realGetBasicInfo,      realSetBasicInfo,
                           realGetAccessList, realSetAccessList};
const SystemCalls* current = &kReal;

}  // namespace

const SystemCalls& systemCalls() { return *current; }

void setSystemCallsForTesting(const SystemCalls* calls) { current = calls != nullptr ? calls : &kReal; }

const SystemCalls& realSystemCalls() { return kReal; }

DWORD openShared(const std::wstring& path, DWORD access, UniqueHandle& file, DWORD flags) {
  const DWORD everyone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = systemCalls().createFile(path.c_str(), access, everyone, OPEN_EXISTING, flags, handle);
  file.reset(error == ERROR_SUCCESS ? handle : INVALID_HANDLE_VALUE);
  return error;
}

}  // namespace numra
