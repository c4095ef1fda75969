// Paths as the user gives them, on POSIX systems.
#include "path_exists.h"
#include "posix/paths.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/param.h>)
#include <sys/param.h>  // MAXSYMLINKS, where the system has it
#endif

#include <algorithm>
#include <vector>

#include "posix/file_identity.h"
#include "posix/system_calls.h"

namespace numra {

namespace {

// Whether numra follows the link `status` in `directory`: in a sticky
// directory that anyone may write, only a link of the caller's own or of
// the directory's owner, since anyone else could have planted it for a run
// as root to follow. numra's own rule, on every system, whether or not the
// kernel has one (Linux's protected_symlinks).
bool mayFollow(const struct stat& status, const std::string& directory) {
  struct stat parent;
  if (systemCalls().fstatat(AT_FDCWD, directory.c_str(), &parent, 0) != 0) {
    return true;  // opening it will say why
  }
  const bool shared = (parent.st_mode & kStickyBit) != 0 && (parent.st_mode & S_IWOTH) != 0;
  return !shared || status.st_uid == geteuid() || status.st_uid == parent.st_uid;
}

// Follows the links that `current` names, in place, as far as they lead:
// 0, or the code of why the next was not followed.
int followLinks(std::string& current) {
  const SystemCalls& calls = systemCalls();
  // The system's own limit on links followed in one lookup.
  const int kMaxLinks = systemLinkLimit();
  for (int hops = 0;; ++hops) {
    struct stat status;
    if (calls.fstatat(AT_FDCWD, current.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(status.st_mode)) {
      return 0;
    }
    if (hops == kMaxLinks) return ELOOP;
    if (!mayFollow(status, directoryOf(current))) return EACCES;
    std::vector<char> link(static_cast<size_t>(status.st_size) + 2);
    const ssize_t length = calls.readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    // Changed while being read: it is not the link that was checked.
    if (length == 0 || static_cast<size_t>(length) >= link.size()) return EAGAIN;
    const std::string next(link.data(), static_cast<size_t>(length));
    if (next[0] == '/' || current.find('/') == std::string::npos) {
      current = next;
    } else {
      current = directoryOf(current) + "/" + next;
    }
  }
}

}  // namespace

UniqueFd openDirectory(const std::string& path, bool* readable) {
  const SystemCalls& calls = systemCalls();
  UniqueFd directory(calls.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (readable != nullptr) *readable = directory.valid();
#ifdef O_PATH
  if (!directory.valid() && errno == EACCES) {
    directory.reset(calls.openat(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  }
#endif
  return directory;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool namesDirectory(const std::string& name) { return name.empty() || name == "." || name == ".."; }

std::string resolveLinks(const std::string& path, int& error) {
  std::string current = path;
  error = followLinks(current);
  // Links in the directory parts count against the same limit when the
  // kernel follows the whole path at once.
  struct stat status;
  if (error == 0 && current != path &&
      systemCalls().fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0 && errno == ELOOP) {
    error = ELOOP;
  }
  return current;
}

int linkLimit(bool onLinux, long symloopMax, long maxSymlinks) {
  if (onLinux) return 40;
  const long known = symloopMax > 0 ? symloopMax : maxSymlinks;
  return known > 0 ? static_cast<int>(std::min(known, 1L << 16)) : 40;
}

int systemLinkLimit() {
#ifdef __linux__
  const bool onLinux = true;
#else
  const bool onLinux = false;
#endif
  long symloopMax = -1;
#ifdef SYMLOOP_MAX
  symloopMax = SYMLOOP_MAX;
#elif defined(_SC_SYMLOOP_MAX)
  symloopMax = sysconf(_SC_SYMLOOP_MAX);
#endif
#ifdef MAXSYMLINKS
  const long maxSymlinks = MAXSYMLINKS;
#else
  const long maxSymlinks = -1;
#endif
  return linkLimit(onLinux, symloopMax, maxSymlinks);
}

bool sameFile(const std::string& one, const std::string& other) {
  const SystemCalls& calls = systemCalls();
  struct stat a, b;
  if (calls.fstatat(AT_FDCWD, one.c_str(), &a, 0) == 0) {
    return calls.fstatat(AT_FDCWD, other.c_str(), &b, 0) == 0 && identityOf(a) == identityOf(b);
  }
  if (errno != ENOENT || baseNameOf(one) != baseNameOf(other)) return false;
  return calls.fstatat(AT_FDCWD, other.c_str(), &b, 0) != 0 && errno == ENOENT &&
         calls.fstatat(AT_FDCWD, directoryOf(one).c_str(), &a, 0) == 0 &&
         calls.fstatat(AT_FDCWD, directoryOf(other).c_str(), &b, 0) == 0 &&
         identityOf(a) == identityOf(b);
}

bool pathExists(const std::string& path) {
  struct stat status;
  return systemCalls().fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace numra
