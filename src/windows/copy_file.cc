// The build's copy of a header (--copy-to), on Windows: written beside
// itself and moved into place, and only when it differs.
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "windows/atomic_file.h"
#include "windows/copy_file.h"
#include "windows/errors.h"
#include "windows/paths.h"
#include "windows/system_calls.h"
#include "windows/unique_handle.h"
#include "version_header.h"

namespace numra {

namespace {

// How long a copy that a compiler or a scanner holds open is waited for.
constexpr std::chrono::milliseconds kHeldOpen{5000};

// Which file a path named when it was looked at: nothing, or one file.
using FileId = std::optional<FILE_ID_INFO>;

// Whether `one` and `other` name one file, or both nothing.
bool sameId(const FileId& one, const FileId& other) {
  return one && other ? sameFileId(*one, *other) : one.has_value() == other.has_value();
}

// Which file `full` names now; false where that cannot be told.
bool identify(const std::wstring& full, FileId& id) {
  FILE_ID_INFO found = {};
  const DWORD error = fileIdAt(full, found);
  id = error == ERROR_SUCCESS ? std::make_optional(found) : std::nullopt;
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Why no copy of the header text `text` may be put at `full`: what stands
// there is a directory, or no copy that numra made (a link, a file that
// cannot be read); nothing where it may. `same` says whether it holds that
// copy already; `judged`, when given, learns which file it was.
CopyOutcome judge(const std::wstring& full, const std::string& text, bool& same, FileId* judged = nullptr) {
  same = false;
  DWORD attributes = 0;
  // Nothing there, or the move says why.
  if (systemCalls().getFileAttributes(full.c_str(), attributes) != ERROR_SUCCESS) return {};
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY) {
    return {-EISDIR, false, {}, {}};  // as the C library words it
  }
  // Not a copy numra made: left alone.
  const CopyOutcome foreign{ERROR_FILE_EXISTS, true, {}, {}};
  // A link is someone else's.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return foreign;
  UniqueHandle file;
  if (openShared(full, GENERIC_READ, file) != ERROR_SUCCESS) return foreign;
  if (judged != nullptr && fileIdOf(file.get(), judged->emplace()) != ERROR_SUCCESS) return foreign;
  std::string contents;
  char block[4096];
  // Read whole, whatever the header's frame makes its size.
  for (size_t got = 0;; contents.append(block, got)) {
    if (readSome(file.get(), block, sizeof block, got) != ERROR_SUCCESS) return foreign;
    if (got == 0) break;
  }
  const CopyVerdict verdict = judgeCopy(contents, copyOf(text), text);
  same = verdict == CopyVerdict::Same;
  return verdict == CopyVerdict::Foreign ? foreign : CopyOutcome{};
}

}  // namespace

CopyOutcome checkCopyAt(const std::string& path, const std::string& text) {
  std::wstring full;
  // A path that cannot be looked at is reported when the copy is written.
  if (toSystemPath(path, full) != ERROR_SUCCESS) return {};
  // A missing directory is known before the header changes.
  DWORD attributes = 0;
  const DWORD looked = systemCalls().getFileAttributes(full.c_str(), attributes);
  if (looked == ERROR_PATH_NOT_FOUND || looked == ERROR_DIRECTORY) {
    return {static_cast<int>(looked), false, {}, {}};
  }
  bool same = false;
  return judge(full, text, same);
}

// Here the judgement and the move are two steps: the judged file's identity
// is checked once more just before the move, and a file swapped in within
// that moment would still be replaced unjudged.
CopyOutcome writeCopyAt(const std::string& path, const std::string& text) {
  std::wstring full;
  DWORD error = toSystemPath(path, full);
  if (error != ERROR_SUCCESS) return {static_cast<int>(error), false, {}, {}};
  FileId judged;
  bool same = false;
  const CopyOutcome refused = judge(full, text, same, &judged);
  if (refused.error != 0 || same) return refused;
  AtomicFile temporary(NumraFile::Copy, full, path);
  const WinStep made = temporary.create(GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
  if (made.outcome.result != StepResult::Done) {
    return {static_cast<int>(made.outcome.error), false, made.inTheWay, {}};
  }
  // Not flushed: a build can make the copy again.
  error = temporary.write(copyOf(text));
  const DWORD closed = temporary.close();
  if (error == ERROR_SUCCESS) error = closed;
  FileId now;
  if (error == ERROR_SUCCESS && identify(full, now) && !sameId(now, judged)) {
    // Swapped for a file that was never judged, or one appeared: left alone.
    return {ERROR_FILE_EXISTS, true, {}, {}};
  }
  // A file held open elsewhere is refused as access.
  if (error == ERROR_SUCCESS) {
    error = retried(kHeldOpen, [&] { return temporary.moveOver(full, MOVEFILE_REPLACE_EXISTING); },
                    [](DWORD code) { return isSharingViolation(code) || code == ERROR_ACCESS_DENIED; });
  }
  return {static_cast<int>(error), false, {}, {}};
}

}  // namespace numra
