// What an error code from a file-system call says about the file system.
#ifndef NUMRA_POSIX_ERRORS_H_
#define NUMRA_POSIX_ERRORS_H_

#include <errno.h>

#include "outcome.h"

namespace numra {

/// True when the call, or the setting it makes, does not exist on this file
/// system at all (ENOSYS, EOPNOTSUPP, ENOTSUP).
inline bool notSupported(int error) {
  return error == ENOSYS || error == EOPNOTSUPP
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
         || error == ENOTSUP
#endif
      ;
}

/// True when the user may not make the change there (EACCES, EPERM, EROFS).
inline bool notPermitted(int error) { return error == EACCES || error == EPERM || error == EROFS; }

/// True when a non-blocking lock failed because another holds it.
inline bool heldElsewhere(int error) {
  return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

/// True when this kind of lock cannot be had on the file, not that it is
/// held (a file system without record locks or flock).
inline bool lockUnsupported(int error) {
  return error == EBADF || error == ENOLCK || error == EINVAL || notSupported(error);
}

/// `result`, explained by the error of the call that just failed.
template <typename Result>
Outcome<Result> failure(Result result) {
  return {result, errno};
}

}  // namespace numra

#endif  // NUMRA_POSIX_ERRORS_H_
