// The build's copy of a header (--copy-to), on POSIX systems: written
// beside itself and moved into place, only when it differs, and only over
// the file that was judged to be a copy.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "posix/atomic_file.h"
#include "posix/copy_file.h"
#include "posix/critical_section.h"
#include "posix/file_identity.h"
#include "posix/paths.h"
#include "posix/system_calls.h"
#include "posix/unique_fd.h"
#include "process.h"
#include "version_header.h"

namespace numra {

namespace {

// How often a path that changes under the run is judged again.
constexpr int kMostJudgements = 4;

// What stands at the copy's place now, and which file it is.
struct Judged {
  // Unknown: the path cannot be looked at; the move into place says why.
  enum Kind { Absent, Unknown, Same, Replaceable, Foreign, Directory } kind;
  FileIdentity identity;
};

// Opens `name` in `directory` for reading, a link not followed and a FIFO
// not waited on, where it is still the file `identity`; else invalid.
UniqueFd openIfStill(int directory, const std::string& name, const FileIdentity& identity) {
  const SystemCalls& calls = systemCalls();
  UniqueFd file(calls.openat(directory, name.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0));
  struct stat opened;
  if (file.valid() &&
      (calls.fstat(file.get(), &opened) != 0 || !(identityOf(opened) == identity))) {
    file.reset();
  }
  return file;
}

// Reads the file at `name` once and judges it against the copy of `text`.
Judged judge(int directory, const std::string& name, const std::string& text) {
  const SystemCalls& calls = systemCalls();
  struct stat status;
  if (calls.fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return {errno == ENOENT ? Judged::Absent : Judged::Unknown, {}};
  }
  if (S_ISDIR(status.st_mode)) return {Judged::Directory, {}};
  // A link or a device is someone else's.
  if (!S_ISREG(status.st_mode)) {
    return {Judged::Foreign, {}};
  }
  // What was read must be the file that the path named.
  const FileIdentity identity = identityOf(status);
  UniqueFd file = openIfStill(directory, name, identity);
  if (!file.valid()) return {Judged::Foreign, {}};
  std::string contents;
  char block[4096];
  // Read whole, whatever the header's frame makes its size.
  for (;;) {
    int error = 0;
    const std::ptrdiff_t got = readDescriptor(file.get(), block, sizeof block, error);
    if (got < 0) return {Judged::Foreign, {}};
    if (got == 0) break;
    contents.append(block, static_cast<size_t>(got));
  }
  switch (judgeCopy(contents, copyOf(text), text)) {
    case CopyVerdict::Same: return {Judged::Same, identity};
    case CopyVerdict::Replaceable: return {Judged::Replaceable, identity};
    case CopyVerdict::Foreign: break;
  }
  return {Judged::Foreign, identity};
}

bool unsupportedFlags(int error) { return error == ENOSYS || error == EINVAL || error == ENOTSUP; }

enum class Moved { Done, Again, Failed, Unsupported };

// Exchanges the new copy with the judged file at `name`. What comes out
// must be the judged file, which is then removed; anything else is put back,
// and the path is judged again.
Moved exchange(int directory, const std::string& name, AtomicFile& copy,
               const FileIdentity& judged, UniqueFd& judgedLock, int& error) {
  const FileIdentity made = copy.identity();
  // The judged file comes out under the temporary name, unlocked: a read
  // lock on it, kept until it is removed, tells another run that it is
  // no killed run's file while this run checks what came out.
  judgedLock = openIfStill(directory, name, judged);
  if (judgedLock.valid() && systemCalls().recordLock(judgedLock.get(), F_RDLCK) != 0) {
    judgedLock.reset();
  }
  // Until it is known what the temporary name holds, no signal's cleanup
  // may remove it.
  const CriticalSection hold;
  error = copy.moveOver(name, kRenameExchange);
  if (error != 0) {
    if (unsupportedFlags(error)) return Moved::Unsupported;
    // The file was removed meanwhile: judged again, as nothing there.
    return error == ENOENT ? Moved::Again : Moved::Failed;
  }
  if (namesFile(directory, copy.name().c_str(), judged)) {
    copy.holds(judged);
    return Moved::Done;  // the old copy goes with the temporary name
  }
  // Swapped during the run for a file that was never judged: put it back.
  for (int tries = 0; tries < kMostJudgements; ++tries) {
    if (copy.moveOver(name, kRenameExchange) != 0) break;
    if (namesFile(directory, copy.name().c_str(), made)) return Moved::Again;
    if (namesFile(directory, copy.name().c_str(), judged)) {
      // The judged copy goes, and the next move needs a new copy.
      copy.holds(judged);
      copy.discard();
      return Moved::Again;
    }
  }
  // What the temporary name holds now is not this run's to remove.
  copy.forget();
  error = EBUSY;
  return Moved::Failed;
}

}  // namespace

// What stands at `path` decides before the header changes: a copy that
// cannot be written there ends the run with the header as it was, so that
// a retry raises it only once.
CopyOutcome CopyWriter::prepare(const std::string& path, const std::string& text,
                                bool checkOnly, std::chrono::milliseconds timeout) {
  made_.discard();
  path_ = path;
  timeout_ = timeout;
  const std::string name = baseNameOf(path);
  if (name.empty()) return {EISDIR, false, {}, {}};
  UniqueFd opened = openDirectory(directoryOf(path));
  if (!opened.valid()) return {errno, false, {}, {}};
  directory_ = std::move(opened);
  name_ = name;
  const int directory = directory_.get();
  const SystemCalls& calls = systemCalls();
  switch (judge(directory, name_, text).kind) {
    // A path that cannot be looked at: judge() returns straight from the
    // failed look, its errno kept.
    case Judged::Unknown: return {errno, false, {}, {}};
    case Judged::Foreign: return {EEXIST, true, {}, {}};
    case Judged::Directory: return {EISDIR, false, {}, {}};
    default: break;
  }
  if (!checkOnly) return make(text);
  // A dry run changes nothing: it asks what the new copy would meet.
  if (calls.faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) return {errno, false, {}, {}};
  // A killed run's file that the run could not remove: in a sticky
  // directory, one that is neither the user's nor in the user's directory.
  const std::string temporary = numraFileName(NumraFile::Copy, name_);
  struct stat left, here;
  if (calls.fstatat(directory, temporary.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
      calls.fstat(directory, &here) == 0 && (here.st_mode & kStickyBit) != 0) {
    const uid_t user = geteuid();
    if (user != 0 && left.st_uid != user && here.st_uid != user) {
      return {EPERM, false, path.substr(0, path.size() - name_.size()) + temporary, {}};
    }
  }
  return {};
}

CopyOutcome CopyWriter::make(const std::string& text) {
  bool inTheWay = false;
  bool timedOut = false;
  const std::string temporary =
      path_.substr(0, path_.size() - name_.size()) + numraFileName(NumraFile::Copy, name_);
  int error = made_.createLocked(directory_.get(), name_, 0666,
                                 std::chrono::steady_clock::now() + timeout_, inTheWay, timedOut);
  if (inTheWay) return {error, false, temporary, {}};
  if (timedOut) return {error, false, {}, temporary};
  // The copy is written whole and kept open, so that its lock stays.
  if (error == 0 && !writeAll(made_.fd(), copyOf(text))) error = errno;
  if (error != 0) {
    made_.discard();
    return {error, false, {}, {}};
  }
  return {};
}

CopyOutcome CopyWriter::write(const std::string& path, const std::string& text) {
  if (path != path_ || !directory_.valid()) {
    const CopyOutcome prepared = prepare(path, text, false, timeout_);
    if (prepared.error != 0) return prepared;
  }
  const SystemCalls& calls = systemCalls();
  const int directory = directory_.get();
  bool flagsWork = true;
  for (int judgement = 0; judgement < kMostJudgements; ++judgement) {
    const Judged judged = judge(directory, name_, text);
    if (judged.kind == Judged::Same) return {};
    if (judged.kind == Judged::Foreign) return {EEXIST, true, {}, {}};
    if (judged.kind == Judged::Directory) return {EISDIR, false, {}, {}};
    if (made_.name().empty()) {
      const CopyOutcome made = make(text);
      if (made.error != 0) return made;
    }
    int error = 0;
    if (flagsWork && judged.kind == Judged::Absent) {
      error = made_.moveOver(name_, kRenameNoReplace);
      if (error == 0) return {};
      if (error == EEXIST) continue;  // a file that appeared meanwhile is judged
      if (!unsupportedFlags(error)) return {error, false, {}, {}};
      flagsWork = false;
    } else if (flagsWork && judged.kind == Judged::Replaceable) {
      switch (exchange(directory, name_, made_, judged.identity, judgedLock_, error)) {
        case Moved::Done: return {};
        case Moved::Again: continue;
        case Moved::Failed: return {error, false, {}, {}};
        case Moved::Unsupported: flagsWork = false; break;
      }
    }
    // Without an atomic exchange: the identity is checked once more, as
    // late as can be, and a swap in the moment before the rename remains.
    if (judged.kind == Judged::Replaceable &&
        !namesFile(directory, name_.c_str(), judged.identity)) {
      continue;
    }
    struct stat status;
    if (judged.kind == Judged::Absent &&
        calls.fstatat(directory, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      continue;
    }
    error = made_.moveOver(name_);
    return {error, false, {}, {}};
  }
  return {EEXIST, true, {}, {}};
}

}  // namespace numra
