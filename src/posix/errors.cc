// The words for an error code, on POSIX systems.
#include "error_text.h"

#include <cstring>

namespace numra {

std::string describeError(int code) { return std::strerror(code); }

}  // namespace numra
