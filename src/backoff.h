// Waits between non-blocking tries of something another run holds.
#ifndef NUMRA_BACKOFF_H_
#define NUMRA_BACKOFF_H_

#include <chrono>
#include <random>

namespace numra {

/// Bounded, jittered waits between non-blocking tries, so that many runs
/// queued on one lock or file neither spin nor wake in step.
class Backoff {
 public:
  using Clock = std::chrono::steady_clock;

  /// Waits until `deadline` at most. `seed` tells this process's jitter from
  /// other processes'; it is called at the first wait only, so that a try
  /// that succeeds at once costs nothing.
  Backoff(Clock::time_point deadline, unsigned (*seed)()) : deadline_(deadline), seed_(seed) {}

  /// Sleeps before the next try; false, without sleeping, once the deadline
  /// has passed.
  bool wait();

 private:
  static constexpr std::chrono::microseconds kFirst{500};
  static constexpr std::chrono::microseconds kLongest{20000};
  Clock::time_point deadline_;
  unsigned (*seed_)();
  std::chrono::microseconds step_{kFirst};
  std::minstd_rand random_;
};

}  // namespace numra

#endif  // NUMRA_BACKOFF_H_
