// Paths as the user gives them, split into the directory that is opened
// and the name in it, with the header's links followed.
#ifndef NUMRA_POSIX_PATHS_H_
#define NUMRA_POSIX_PATHS_H_

#include <string>

namespace numra {

/// The directory part of `path`: "." when it has none, "/" for the root.
std::string directoryOf(const std::string& path);

/// The last component of `path`.
std::string baseNameOf(const std::string& path);

/// True when a last path component can only name a directory ("dir/",
/// ".", "..").
bool namesDirectory(const std::string& name);

/// `path` with every symlink in its last component followed, so that
/// replacing the result keeps the links; the result may not exist yet.
/// `error` gets why a link may not be followed (ELOOP, EACCES for a link
/// planted in a shared sticky directory), and is 0 otherwise.
std::string resolveLinks(const std::string& path, int& error);

}  // namespace numra

#endif  // NUMRA_POSIX_PATHS_H_
