// The numbers that tell this process and its files from those of other runs.
#ifndef NUMRA_POSIX_UNIQUENESS_H_
#define NUMRA_POSIX_UNIQUENESS_H_

#include <unistd.h>


namespace numra {

/// Tells this process's waits from those of other runs.
inline unsigned processSeed() { return static_cast<unsigned>(getpid()); }

}  // namespace numra

#endif  // NUMRA_POSIX_UNIQUENESS_H_
