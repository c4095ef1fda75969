/*
 * Each wait sleeps a random time around a step that doubles up to a cap.
 */
#include "backoff.h"

#include <algorithm>
#include <thread>

namespace numra {

bool Backoff::wait() {
  const Clock::time_point now = Clock::now();
  if (now >= deadline_) return false;
  // Only the first wait finds kFirst here, since the step doubles below.
  if (step_ == kFirst) {
    random_.seed(seed_() ^ static_cast<unsigned>(now.time_since_epoch().count()));
  }
  // The first draw is from 250 to 750 microseconds.
  std::uniform_int_distribution<std::chrono::microseconds::rep> jitter(step_.count() / 2,
                                                                    step_.count() * 3 / 2);
  const std::chrono::microseconds sleep{jitter(random_)};
  std::this_thread::sleep_for(std::min<Clock::duration>(sleep, deadline_ - now));
  step_ = std::min(step_ * 2, kLongest);
  return true;
}

}  // namespace numra
