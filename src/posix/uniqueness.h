// The numbers that tell this process and its files from those of other runs.
#ifndef NUMRA_POSIX_UNIQUENESS_H_
#define NUMRA_POSIX_UNIQUENESS_H_

#include <unistd.h>

#include <chrono>

namespace numra {

/// Tells this process's waits from those of other runs.
inline unsigned processSeed() { return static_cast<unsigned>(getpid()); }

/// A number for a file's name that no other run uses at the same moment:
/// the process ID, mixed with the clock and `attempt`.
inline unsigned uniqueNumber(unsigned attempt) {
  const auto ticks = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long mixed =
      (static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ull) ^ (ticks >> 10) ^
      (attempt * 0xBF58476D1CE4E5B9ull);
  return static_cast<unsigned>(mixed ^ (mixed >> 32));
}

}  // namespace numra

#endif  // NUMRA_POSIX_UNIQUENESS_H_
