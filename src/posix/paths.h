// Paths as the user gives them, split into the directory that is opened
// and the name in it, with the header's links followed.
#ifndef NUMRA_POSIX_PATHS_H_
#define NUMRA_POSIX_PATHS_H_

#include <sys/stat.h>

#include <string>

#include "posix/unique_fd.h"

namespace numra {

/// The sticky bit of a directory's mode: an XSI name, but the same bit on
/// every system, so that a build with POSIX alone keeps the same rules.
#ifdef S_ISVTX
constexpr mode_t kStickyBit = S_ISVTX;
#else
constexpr mode_t kStickyBit = 01000;
#endif

/// The directory at `path`, opened for numra to work in: for reading where
/// it may be read (`readable`, when given, says so), else only for searching, where the system
/// can open one that may be searched but not read (mode 0711), which can
/// be worked in but neither flock'ed nor flushed by itself. Invalid, with
/// errno kept, when it cannot be opened.
UniqueFd openDirectory(const std::string& path, bool* readable = nullptr);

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
/// planted in a shared sticky directory), and is 0 otherwise. numra's own
/// rule, on every system: in a sticky directory that anyone may write, a
/// link is followed only if it is the caller's or the directory owner's.
std::string resolveLinks(const std::string& path, int& error);

/// The most links that one lookup follows: Linux's 40 on Linux (whose C
/// library's MAXSYMLINKS, 20, is not the kernel's limit), elsewhere
/// `symloopMax` (SYMLOOP_MAX) where it is known, else `maxSymlinks`
/// (MAXSYMLINKS), else 40. A value below 1 is one not known.
int linkLimit(bool onLinux, long symloopMax, long maxSymlinks);

/// linkLimit() for this system.
int systemLinkLimit();

}  // namespace numra

#endif  // NUMRA_POSIX_PATHS_H_
