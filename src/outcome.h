// What a step on the system came to, carried as a value from the platform
// layer up to the driver, which alone words it.
#ifndef NUMRA_OUTCOME_H_
#define NUMRA_OUTCOME_H_

namespace numra {

/// What a step came to, with the system's error code that explains it
/// (`Code()` unless it failed). The platform layers keep their own code
/// type; what reaches the core carries an int.
template <typename Result, typename Code = int>
struct Outcome {
  Result result;
  Code error = Code();
};

}  // namespace numra

#endif  // NUMRA_OUTCOME_H_
