// The words for an error code, as each platform has them
// (src/posix/errors.cc, src/windows/errors.cc).
#ifndef NUMRA_ERROR_TEXT_H_
#define NUMRA_ERROR_TEXT_H_

#include <string>

namespace numra {

/// The system's description of an error code.
std::string describeError(int code);

}  // namespace numra

#endif  // NUMRA_ERROR_TEXT_H_
