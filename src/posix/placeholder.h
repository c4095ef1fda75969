// A first run's header: made empty, so that there is a header to lock,
// and removed again unless something was written to it.
#ifndef NUMRA_POSIX_PLACEHOLDER_H_
#define NUMRA_POSIX_PLACEHOLDER_H_

#include <sys/stat.h>

#include <string>

#include "header_file.h"
#include "posix/temporary_file.h"
#include "posix/unique_fd.h"

namespace numra {

/// What locking the header, or making it to lock, came to.
enum class HeaderLock { Locked, NothingToLock, Unsupported, Retry, TimedOut, InTheWay, Failed };

/// The empty header that a first run makes where the header is missing and
/// locks for as long as the run holds its lock. It reads as missing; a
/// signal that ends the run removes it, as release() does, unless the
/// header was written through replaceWith().
class Placeholder {
 public:
  Placeholder() = default;
  Placeholder(const Placeholder&) = delete;
  Placeholder& operator=(const Placeholder&) = delete;
  /// Removes the placeholder unless it was written.
  ~Placeholder() { release(); }

  /// Makes header `name` in `directory`, write-locked, as `header`: under
  /// the spare name, then linked into place, so that no other run finds it
  /// unlocked. Retry when another run made the header first; NothingToLock
  /// where the directory takes no new file; InTheWay when a killed run's
  /// spare cannot be removed. `directoryLocked` says whether this run
  /// holds the directory's flock, without which another first run may
  /// have made the spare name its own meanwhile.
  Outcome<HeaderLock> make(int directory, const std::string& name, bool directoryLocked,
                           UniqueFd& header);

  /// True while the header is the placeholder, made and never written.
  bool made() const { return !file_.name().empty(); }

  /// Installs the header by `commit`, which returns an Outcome<CommitResult>
  /// and holds signals only while the header changes: that hold stops a
  /// signal from removing the header's name once it may hold the new
  /// header (CriticalSection::changed()). The placeholder stays once
  /// anything was written, and is still removed by a signal where nothing
  /// was.
  template <typename Commit>
  auto replaceWith(Commit commit) -> decltype(commit()) {
    const auto outcome = commit();
    if (outcome.result != CommitResult::NotWritten) file_.forget();
    return outcome;
  }

  /// Removes the placeholder where the header's name still holds it empty,
  /// as the header was missing; called while the lock is still held.
  void release();

 private:
  // Creates the header in place where no hard link can be made (FAT); a
  // reader may then find it empty for the moment before it is locked.
  Outcome<HeaderLock> makeInPlace(int directory, const std::string& name, UniqueFd& header);
  // Removes the file made so far; `outcome`, which says why, as it was.
  Outcome<HeaderLock> removed(const Outcome<HeaderLock>& outcome);
  // Moves the made spare's name to the header's.
  Outcome<HeaderLock> linkIntoPlace(int directory, const std::string& name, UniqueFd& header);

  // Named only while the run makes the placeholder, and from then on
  // while it is made and never written.
  TemporaryFile file_{PendingFile::Placeholder};
};

/// Removes the spare name that a first run killed after linking it left
/// to the header `status` in `directory`, named `name`, which this run
/// holds exclusively.
void removeSpareLink(int directory, const std::string& name, const struct stat& status);

}  // namespace numra

#endif  // NUMRA_POSIX_PLACEHOLDER_H_
