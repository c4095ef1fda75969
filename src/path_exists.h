// What the command line asks of a path before any file is opened, as each
// platform answers it (src/posix/paths.cc, src/windows/paths.cc).
#ifndef NUMRA_PATH_EXISTS_H_
#define NUMRA_PATH_EXISTS_H_

#include <string>

namespace numra {

/// Whether something exists at `path` (a dangling symlink counts).
bool pathExists(const std::string& path);

}  // namespace numra

#endif  // NUMRA_PATH_EXISTS_H_
