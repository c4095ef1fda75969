// The build's copy of a header (--copy-to), on POSIX systems: written
// beside itself and renamed into place, and only when it differs.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform.h"
#include "posix/signal_cleanup.h"
#include "posix/system_calls.h"
#include "posix/uniqueness.h"
#include "posix/unique_fd.h"
#include "version_header.h"

namespace numra {

namespace {

// What stands at the copy's place now.
enum class Existing { Same, Replaceable, Foreign, Directory };

// The most that a copy numra wrote can hold; anything longer is not one.
constexpr size_t kLargestCopy = 64 * 1024;

Existing existing(int directory, const std::string& name, const std::string& text) {
  const SystemCalls& calls = systemCalls();
  struct stat status;
  if (calls.fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return Existing::Replaceable;  // nothing there, or the rename says why
  }
  if (S_ISDIR(status.st_mode)) return Existing::Directory;
  // A link or a device is someone else's.
  if (!S_ISREG(status.st_mode) || status.st_size > static_cast<off_t>(kLargestCopy)) {
    return Existing::Foreign;
  }
  UniqueFd file(calls.openat(directory, name.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0));
  if (!file.valid()) return Existing::Foreign;
  std::string contents;
  char block[4096];
  while (contents.size() <= kLargestCopy) {
    const ssize_t got = calls.read(file.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Existing::Foreign;
    if (got == 0) break;
    contents.append(block, static_cast<size_t>(got));
  }
  if (contents == text) return Existing::Same;
  return contents.empty() || isCopyOf(contents, text) ? Existing::Replaceable : Existing::Foreign;
}

}  // namespace

int writeCopy(const std::string& path, const std::string& text) {
  const size_t slash = path.rfind('/');
  const std::string directoryPath =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return EISDIR;
  const SystemCalls& calls = systemCalls();
#ifdef O_PATH
  const int searchOnly = O_PATH;
#else
  const int searchOnly = O_RDONLY;
#endif
  UniqueFd directory(calls.openat(AT_FDCWD, directoryPath.c_str(),
                                  searchOnly | O_DIRECTORY | O_CLOEXEC, 0));
  if (!directory.valid()) return errno;
  switch (existing(directory.get(), name, text)) {
    case Existing::Same: return 0;
    case Existing::Foreign: return EEXIST;  // not a copy numra made: left alone
    case Existing::Directory: return EISDIR;
    case Existing::Replaceable: break;
  }

  // A name of its own, which no leftover cleanup of the header's takes for
  // one of its files.
  for (unsigned attempt = 0;; ++attempt) {
    char temporary[32];
    std::snprintf(temporary, sizeof temporary, ".numra-copy-%08x.tmp", uniqueNumber(attempt));
    const int fd = createPendingFile(PendingFile::Copy, directory.get(), temporary,
                                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST && attempt < 100) continue;
    if (fd < 0) return errno;
    int error = writeAll(fd, text) ? 0 : errno;
    if (calls.close(fd) != 0 && error == 0) error = errno;
    if (error == 0 &&
        calls.renameat(directory.get(), temporary, directory.get(), name.c_str()) != 0) {
      error = errno;
    }
    if (error != 0) calls.unlinkat(directory.get(), temporary, 0);
    clearPendingFile(PendingFile::Copy);
    return error;
  }
}

}  // namespace numra
