// One owning file descriptor.
#ifndef NUMRA_POSIX_UNIQUE_FD_H_
#define NUMRA_POSIX_UNIQUE_FD_H_

#include <utility>

#include "posix/system_calls.h"

namespace numra {

/// Owns a descriptor and closes it on destruction; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  /// Takes ownership of `fd` (may be -1).
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  /// The descriptor, still owned.
  int get() const { return fd_; }
  /// True when a descriptor is held.
  bool valid() const { return fd_ >= 0; }
  /// Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  /// Closes the held descriptor, ignoring errors, and takes `fd`.
  void reset(int fd = -1) {
    if (fd_ >= 0) systemCalls().closeUnchecked(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace numra

#endif  // NUMRA_POSIX_UNIQUE_FD_H_
