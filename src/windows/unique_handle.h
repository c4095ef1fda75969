// One owning Win32 file handle.
#ifndef NUMRA_WINDOWS_UNIQUE_HANDLE_H_
#define NUMRA_WINDOWS_UNIQUE_HANDLE_H_

#include <windows.h>

namespace numra {

/// Closes `handle` through the table of system calls: 0, or the close's code.
DWORD closeOwnedHandle(HANDLE handle);

/// Owns a file handle and closes it on destruction; INVALID_HANDLE_VALUE
/// when empty.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  /// Takes ownership of `handle` (may be INVALID_HANDLE_VALUE).
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  /// The handle, still owned.
  HANDLE get() const { return handle_; }
  /// True when a handle is owned.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  /// Closes the owned handle, if any: 0, or the close's code.
  DWORD close() { return valid() ? closeOwnedHandle(release()) : ERROR_SUCCESS; }
  /// Closes the owned handle, if any, its failure unheeded, and takes
  /// `handle` instead.
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    close();
    handle_ = handle;
  }
  /// Gives up ownership without closing.
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace numra

#endif  // NUMRA_WINDOWS_UNIQUE_HANDLE_H_
