#include "posix/temporary_file.h"

#include <errno.h>
#include <fcntl.h>

#include "posix/system_calls.h"

namespace numra {

bool removeLeftover(int directory, const std::string& name, bool& inTheWay) {
  if (systemCalls().unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  // A directory that refuses every change refuses the new file as well.
  inTheWay = errno != EACCES && errno != EROFS;
  return false;
}

int TemporaryFile::create(int directory, const std::string& name, int flags, unsigned mode) {
  forget();
  const int fd = createPendingFile(which_, directory, name, flags | O_CREAT | O_EXCL, mode);
  if (fd >= 0) {
    directory_ = directory;
    name_ = name;
  }
  return fd;
}

int TemporaryFile::replaceLeftover(int directory, const std::string& name, int flags, unsigned mode,
                                   bool& inTheWay) {
  inTheWay = false;
  const int fd = create(directory, name, flags, mode);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (!removeLeftover(directory, name, inTheWay)) return -1;
  // Made again meanwhile (by a first run that holds no lock yet, say): the
  // caller retries or fails with EEXIST.
  return create(directory, name, flags, mode);
}

void TemporaryFile::renamed(const std::string& name) {
  name_ = name;
  setPendingFile(which_, directory_, name_);
}

void TemporaryFile::remove() {
  if (name_.empty()) return;
  // Removed only where it is still the file this run made.
  if (namesFile(directory_, name_.c_str(), identity_)) {
    systemCalls().unlinkat(directory_, name_.c_str(), 0);
  }
  forget();
}

int TemporaryFile::removeName() {
  if (name_.empty()) return 0;
  const int error =
      systemCalls().unlinkat(directory_, name_.c_str(), 0) != 0 && errno != ENOENT ? errno : 0;
  forget();
  return error;
}

void TemporaryFile::forget() {
  if (name_.empty()) return;
  clearPendingFile(which_);
  name_.clear();
  identity_ = {};
}

}  // namespace numra
