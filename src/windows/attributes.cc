// Attributes, creation time and access list, carried from file to file.
#include "windows/attributes.h"

#include "windows/system_calls.h"
#include "windows/unique_handle.h"

namespace numra {

namespace {

// The attributes that a file keeps when it is replaced.
FILE_BASIC_INFO keptOf(const FILE_BASIC_INFO& basic) {
  const DWORD kept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO carried = {};
  carried.CreationTime = basic.CreationTime;  // zero times stay as they are
  carried.FileAttributes = (basic.FileAttributes & kept) != 0 ? basic.FileAttributes & kept : FILE_ATTRIBUTE_NORMAL;
  return carried;
}

// Sets `list` on `to`, read from a file whose descriptor is `descriptor`.
// An inherited list is inherited again from the directory; one that was cut
// off from it stays cut off.
DWORD copyAccessList(PACL list, PSECURITY_DESCRIPTOR descriptor, HANDLE to) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return GetLastError();
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
  return systemCalls().setAccessList(to, which, list);
}

}  // namespace

DWORD copyAttributes(const std::wstring& from, HANDLE to) {
  const SystemCalls& calls = systemCalls();
  UniqueHandle old;
  DWORD error = openShared(from, FILE_READ_ATTRIBUTES | READ_CONTROL, old);
  if (error != ERROR_SUCCESS) return error;
  FILE_BASIC_INFO basic = {};
  error = calls.getBasicInfo(old.get(), basic);
  if (error != ERROR_SUCCESS) return error;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  error = calls.getAccessList(old.get(), list, descriptor);
  if (error == ERROR_SUCCESS) error = calls.setBasicInfo(to, keptOf(basic));
  if (error == ERROR_SUCCESS) error = copyAccessList(list, descriptor, to);
  if (descriptor != nullptr) LocalFree(descriptor);
  return error;
}

}  // namespace numra
