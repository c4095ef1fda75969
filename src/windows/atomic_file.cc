#include "windows/atomic_file.h"

#include <algorithm>

#include "windows/critical_section.h"
#include "windows/leftovers.h"
#include "windows/system_calls.h"

namespace numra {

DWORD readFileAt(HANDLE file, std::uint64_t offset, char* data, size_t size, size_t& got) {
  // The most that one ReadFile is asked for.
  constexpr size_t kMostPerRead = 1u << 30;
  const SystemCalls& calls = systemCalls();
  got = 0;
  if (const DWORD error = calls.setFilePointer(file, offset)) return error;
  while (got < size) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(size - got, kMostPerRead));
    if (const DWORD error = calls.readFile(file, data + got, wanted, read)) return error;
    if (read == 0) break;
    got += read;
  }
  return ERROR_SUCCESS;
}

DWORD AtomicFile::create(const std::wstring& beside, NumraFile kind, DWORD access, DWORD flags,
                         bool& inTheWay) {
  discard();
  inTheWay = false;
  const std::wstring path = numraFilePath(kind, beside);
  if (!setPendingFile(path)) return ERROR_OPERATION_ABORTED;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) {
    const DWORD error =
        systemCalls().createFile(path.c_str(), access, FILE_SHARE_DELETE, CREATE_NEW, flags, handle);
    clearPendingFile();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return ERROR_SUCCESS;
    if (error == ERROR_SUCCESS) systemCalls().closeHandle(handle);
    return error;
  }
  const DWORD error = createOwnFile(path, access, FILE_SHARE_DELETE, flags, handle, inTheWay);
  if (error != ERROR_SUCCESS) {
    clearPendingFile();
    return error;
  }
  file_.reset(handle);
  path_ = path;
  return ERROR_SUCCESS;
}

DWORD AtomicFile::writeFrom(HANDLE source, std::uint64_t kept, const std::string& text,
                            Durability durability) {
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
  if (error == ERROR_SUCCESS && durability == Durability::Durable) {
    error = systemCalls().flushFileBuffers(file_.get());
  }
  return error;
}

DWORD AtomicFile::close() {
  if (!file_.valid()) return ERROR_SUCCESS;
  return systemCalls().closeHandle(file_.release());
}

DWORD AtomicFile::moveOver(const std::wstring& target, DWORD flags) {
  const DWORD error = systemCalls().moveFile(path_.c_str(), target.c_str(), flags);
  if (error == ERROR_SUCCESS) forget();
  return error;
}

void AtomicFile::forget() {
  if (path_.empty()) return;
  clearPendingFile();
  path_.clear();
}

void AtomicFile::discard() {
  file_.reset();
  if (path_.empty()) return;
  systemCalls().deleteFile(path_.c_str());
  forget();
}

DWORD InPlaceFile::open(const std::wstring& full, std::chrono::milliseconds timeout) {
  return openSharedWaiting(full, GENERIC_READ | GENERIC_WRITE, file_, timeout);
}

DWORD InPlaceFile::close() {
  if (!file_.valid()) return ERROR_SUCCESS;
  return systemCalls().closeHandle(file_.release());
}

int InPlaceFile::size(std::uint64_t& bytes) {
  ULONGLONG size = 0;
  const DWORD error = systemCalls().fileSize(file_.get(), size);
  bytes = size;
  return static_cast<int>(error);
}

int InPlaceFile::readAt(std::uint64_t offset, char* data, size_t size, size_t& got) {
  return static_cast<int>(readFileAt(file_.get(), offset, data, size, got));
}

int InPlaceFile::writeAt(std::uint64_t offset, const std::string& bytes, size_t& done) {
  done = 0;
  if (const DWORD error = systemCalls().setFilePointer(file_.get(), offset)) {
    return static_cast<int>(error);
  }
  return static_cast<int>(writeAll(file_.get(), bytes, &done));
}

int InPlaceFile::truncate(std::uint64_t bytes) {
  return static_cast<int>(systemCalls().setFileSize(file_.get(), bytes));
}

int InPlaceFile::flush() { return static_cast<int>(systemCalls().flushFileBuffers(file_.get())); }

}  // namespace numra
