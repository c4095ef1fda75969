// What numra asks of a path without opening it for itself, as each
// platform answers it (src/posix/paths.cc, src/windows/paths.cc).
#ifndef NUMRA_PATH_EXISTS_H_
#define NUMRA_PATH_EXISTS_H_

#include <string>

namespace numra {

/// Whether something exists at `path` (a dangling symlink counts).
bool pathExists(const std::string& path);

/// Whether the two paths, their links followed, name one file, or, where
/// there is none yet, one name in one directory.
bool sameFile(const std::string& one, const std::string& other);

}  // namespace numra

#endif  // NUMRA_PATH_EXISTS_H_
