// Numra's own files beside the header and its copy, from their making to
// their place.
#include "windows/atomic_file.h"

#include <algorithm>

#include "windows/paths.h"
#include "windows/system_calls.h"
#include "windows/wide_text.h"

namespace numra {

namespace {

// Whether `error` says that a file stands under the name.
bool exists(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// CreateFileW(CREATE_NEW) into `file`: 0, or the code of the failure.
DWORD createNew(const std::wstring& path, DWORD access, DWORD share, DWORD flags, UniqueHandle& file) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = systemCalls().createFile(path.c_str(), access, share, CREATE_NEW, flags, handle);
  if (error == ERROR_SUCCESS) file.reset(handle);
  return error;
}

// Creates the file at `path` as CreateFileW(CREATE_NEW) does, after
// removing the file that a killed run left there, which is never opened:
// only a run that holds the lock for that name makes it. Done with `file`
// open; InTheWay when the name stands and cannot be removed; else Failed
// (ERROR_FILE_EXISTS when it was removed and made again by another at once).
WinOutcome<StepResult> createInPlaceOfLeftover(const std::wstring& path, DWORD access, DWORD share, DWORD flags,
                                               UniqueHandle& file) {
  DWORD error = createNew(path, access, share, flags, file);
  if (exists(error)) {
    error = systemCalls().deleteFile(path.c_str());
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return {StepResult::InTheWay, error};
    // Made again meanwhile: the caller fails with that.
    error = createNew(path, access, share, flags, file);
  }
  return {error == ERROR_SUCCESS ? StepResult::Done : StepResult::Failed, error};
}

}  // namespace

std::wstring numraFilePath(NumraFile kind, const std::wstring& full) {
  const std::wstring directory = directoryOf(full);
  const size_t start = directory.size() + 1;
  std::wstring name;
  toWide(numraFileName(kind, toUtf8(full.substr(std::min(start, full.size())))), name);
  return directory + L"\\" + name;
}

AtomicFile::AtomicFile(NumraFile kind, const std::wstring& beside, const std::string& shownBeside)
    : path_(numraFilePath(kind, beside)) {
  // Named for messages as the user's path to the file beside it would name it.
  shown_ = shownBeside.substr(0, nameStart(shownBeside)) + toUtf8(path_.substr(directoryOf(path_).size() + 1));
}

WinStep AtomicFile::create(DWORD access, DWORD flags) {
  discard();
  if (!pending_.set(path_)) return {{StepResult::Failed, ERROR_OPERATION_ABORTED}, {}};
  if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = systemCalls().createFile(path_.c_str(), access, FILE_SHARE_DELETE, CREATE_NEW, flags, handle);
    pending_.clear();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) error = ERROR_SUCCESS;
    if (error == ERROR_SUCCESS && handle != INVALID_HANDLE_VALUE) systemCalls().closeHandle(handle);
    return {{error == ERROR_SUCCESS ? StepResult::Done : StepResult::Failed, error}, {}};
  }
  const WinOutcome<StepResult> made = createInPlaceOfLeftover(path_, access, FILE_SHARE_DELETE, flags, file_);
  if (made.result != StepResult::Done) {
    pending_.clear();
    return {made, made.result == StepResult::InTheWay ? shown_ : std::string()};
  }
  named_ = true;
  return {made, {}};
}

DWORD AtomicFile::writeFrom(HANDLE source, std::uint64_t kept, const std::string& text) {
  if (!file_.valid()) return ERROR_INVALID_HANDLE;
  // The kept bytes go out in blocks with the text after them, so that a
  // small header is one write.
  constexpr size_t kBlock = 64 * 1024;
  DWORD error = ERROR_SUCCESS;
  std::string pending;
  for (std::uint64_t at = 0; at < kept && error == ERROR_SUCCESS;) {
    const size_t start = pending.size();
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(kBlock, kept - at));
    pending.resize(start + want);
    size_t got = 0;
    error = readFileAt(source, at, &pending[start], want, got);
    pending.resize(start + got);
    // The header grew no shorter under the lock: a short read is a fault.
    if (error == ERROR_SUCCESS && got == 0) error = ERROR_HANDLE_EOF;
    at += got;
    if (error == ERROR_SUCCESS && at < kept) {
      error = writeAll(file_.get(), pending);
      pending.clear();
    }
  }
  pending += text;
  if (error == ERROR_SUCCESS) error = writeAll(file_.get(), pending);
  return error;
}

DWORD AtomicFile::moveOver(const std::wstring& target, DWORD flags) {
  return givenUp(systemCalls().moveFile(path_.c_str(), target.c_str(), flags));
}

DWORD AtomicFile::renameOver(const std::wstring& target) {
  return givenUp(systemCalls().renameByHandle(file_.get(), target.c_str()));
}

DWORD AtomicFile::replace(const std::wstring& target) {
  return givenUp(systemCalls().replaceFile(target.c_str(), path_.c_str()));
}

DWORD AtomicFile::givenUp(DWORD error) {
  if (error != ERROR_SUCCESS) return error;
  pending_.clear();
  named_ = false;
  return error;
}

void AtomicFile::discard() {
  file_.reset();
  if (!named_) return;
  // A removal that fails gives the name up all the same.
  systemCalls().deleteFile(path_.c_str());
  givenUp(ERROR_SUCCESS);
}

}  // namespace numra
