#include "posix/leftovers.h"

#include <errno.h>
#include <fcntl.h>

#include "posix/system_calls.h"

namespace numra {

int createOwnFile(PendingFile which, int directory, const std::string& name, int flags,
                  unsigned mode, bool& inTheWay) {
  inTheWay = false;
  flags |= O_CREAT | O_EXCL;
  int fd = createPendingFile(which, directory, name, flags, mode);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (systemCalls().unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
    // A directory that refuses every change refuses the new file as well.
    inTheWay = errno != EACCES && errno != EROFS;
    return -1;
  }
  // Made again meanwhile (by a first run that holds no lock yet, say): the
  // caller retries or fails with EEXIST.
  return createPendingFile(which, directory, name, flags, mode);
}

}  // namespace numra
