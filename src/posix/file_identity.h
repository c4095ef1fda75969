// Which file a name holds, as one run looks at it: the one test on POSIX
// systems of whether two looks saw the same file.
#ifndef NUMRA_POSIX_FILE_IDENTITY_H_
#define NUMRA_POSIX_FILE_IDENTITY_H_

#include <fcntl.h>
#include <sys/stat.h>

#include "posix/system_calls.h"

namespace numra {

/// Which file a name held when it was looked at.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  /// True when both name the same file.
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

/// The identity of the file that `status` describes.
inline FileIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

/// Whether `name` in `directory` names the file `identity` now, a link
/// itself and not what it names; `now`, when given, gets what it names.
inline bool namesFile(int directory, const char* name, const FileIdentity& identity,
                      struct stat* now = nullptr) {
  struct stat status;
  if (now == nullptr) now = &status;
  return systemCalls().fstatat(directory, name, now, AT_SYMLINK_NOFOLLOW) == 0 &&
         identityOf(*now) == identity;
}

}  // namespace numra

#endif  // NUMRA_POSIX_FILE_IDENTITY_H_
