#include "posix/placeholder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "numra_files.h"
#include "posix/critical_section.h"
#include "posix/errors.h"
#include "posix/file_identity.h"
#include "posix/system_calls.h"

namespace numra {

namespace {

// What a failed record lock on the file just made means.
Outcome<HeaderLock> lockRefused() {
  return failure(lockUnsupported(errno) ? HeaderLock::Unsupported : HeaderLock::Failed);
}

// What a failed creation of the header in place means.
Outcome<HeaderLock> creationRefused() {
  if (errno == EEXIST) return {HeaderLock::Retry};
  if (notPermitted(errno)) return {HeaderLock::NothingToLock};
  return failure(HeaderLock::Failed);
}

}  // namespace

Outcome<HeaderLock> Placeholder::make(int directory, const std::string& name, bool directoryLocked,
                                      UniqueFd& header) {
  // The names change hands here: a signal waits until each is recorded.
  const CriticalSection hold;
  bool inTheWay = false;
  UniqueFd fd(file_.replaceLeftover(directory, numraFileName(NumraFile::Spare, name),
                                    O_RDWR | O_CLOEXEC, 0666, inTheWay));
  if (!fd.valid()) {
    if (inTheWay) return failure(HeaderLock::InTheWay);
    // Another first run made the name its own meanwhile.
    return creationRefused();
  }
  // Held already: another first run has made the name its own.
  if (systemCalls().recordLock(fd.get(), F_WRLCK) != 0) {
    if (!heldElsewhere(errno)) return removed(lockRefused());
    file_.forget();
    return {HeaderLock::Retry};
  }
  const Outcome<HeaderLock> linked = linkIntoPlace(directory, name, fd);
  if (linked.result != HeaderLock::Locked) return linked;
  struct stat status;
  if (systemCalls().fstat(fd.get(), &status) != 0) return removed(failure(HeaderLock::Failed));
  file_.holds(identityOf(status));
  // Without the directory's lock, another first run may have made the spare
  // name its own meanwhile, and the link put its file in place.
  if (!directoryLocked && !namesFile(directory, name.c_str(), file_.identity())) {
    file_.forget();
    return {HeaderLock::Retry};
  }
  header = std::move(fd);
  return {HeaderLock::Locked};
}

Outcome<HeaderLock> Placeholder::linkIntoPlace(int directory, const std::string& name,
                                               UniqueFd& header) {
  const SystemCalls& calls = systemCalls();
  const std::string spare = file_.name();
  if (calls.linkat(directory, spare.c_str(), directory, name.c_str(), 0) != 0) {
    const Outcome<HeaderLock> linked = removed(failure(HeaderLock::Failed));
    const int error = linked.error;
    if (error == EEXIST || error == ENOENT) return {HeaderLock::Retry};
    if (error != EPERM && error != EMLINK && !notSupported(error)) return linked;
    return makeInPlace(directory, name, header);
  }
  // From here on the header's name is the one to remove on failure.
  file_.renamed(name);
  if (calls.unlinkat(directory, spare.c_str(), 0) != 0 && errno != ENOENT) {
    // A spare that stays would be a second name of the header: the run
    // fails, takes back the link, and removes the spare if it now can.
    const Outcome<HeaderLock> outcome = removed(failure(HeaderLock::Failed));
    calls.unlinkat(directory, spare.c_str(), 0);
    return outcome;
  }
  return {HeaderLock::Locked};
}

Outcome<HeaderLock> Placeholder::makeInPlace(int directory, const std::string& name,
                                             UniqueFd& header) {
  header.reset(file_.create(directory, name, O_RDWR | O_CLOEXEC, 0666));
  if (!header.valid()) return creationRefused();
  if (systemCalls().recordLock(header.get(), F_WRLCK) != 0) return removed(lockRefused());
  return {HeaderLock::Locked};
}

Outcome<HeaderLock> Placeholder::removed(const Outcome<HeaderLock>& outcome) {
  file_.removeName();
  return outcome;
}

void Placeholder::release() {
  if (!made()) return;
  // Never written: the header was missing, and is again.
  struct stat now;
  if (namesFile(file_.directory(), file_.name().c_str(), file_.identity(), &now) &&
      now.st_size == 0) {
    file_.removeName();
  }
  file_.forget();
}

void removeSpareLink(int directory, const std::string& name, const struct stat& status) {
  const std::string spare = numraFileName(NumraFile::Spare, name);
  if (namesFile(directory, spare.c_str(), identityOf(status))) {
    systemCalls().unlinkat(directory, spare.c_str(), 0);
  }
}

}  // namespace numra
