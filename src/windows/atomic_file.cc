#include "windows/atomic_file.h"

#include "windows/critical_section.h"
#include "windows/system_calls.h"

namespace numra {

namespace {

// How many names one file tries before it gives up.
constexpr int kMostNames = 100;

bool isHex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A value for a name that no run here is likely to pick at the same time.
unsigned nameSeed() {
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  return static_cast<unsigned>(now.QuadPart) * 2654435761u ^ static_cast<unsigned>(GetCurrentProcessId());
}

}  // namespace

std::wstring numraFileName(NumraFile kind, unsigned value) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring name = kind == NumraFile::Copy ? L".numra-copy-" : L".numra-win-";
  for (int shift = 28; shift >= 0; shift -= 4) name += digits[(value >> shift) & 0xf];
  return name + L".tmp";
}

bool isLeftoverName(const std::wstring& name) {
  const std::wstring ending = L".tmp";
  if (name.size() < 11 || name.compare(name.size() - ending.size(), ending.size(), ending) != 0) return false;
  const std::wstring middle = name.substr(0, name.size() - ending.size());
  if (middle.compare(0, 11, L".numra-win-") == 0) {
    if (middle.size() != 19) return false;
    for (size_t i = 11; i < middle.size(); ++i) {
      if (!isHex(middle[i])) return false;
    }
    return true;
  }
  if (middle.compare(0, 7, L".numra-") != 0) return false;
  const size_t dash = middle.find(L'-', 7);
  if (dash == std::wstring::npos || dash == 7 || dash + 1 == middle.size()) return false;
  for (size_t i = 7; i < middle.size(); ++i) {
    if (i != dash && !isDigit(middle[i])) return false;
  }
  return true;
}

std::string withCrlf(const std::string& text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

DWORD AtomicFile::create(const std::wstring& directory, NumraFile kind, DWORD access, DWORD flags) {
  discard();
  unsigned value = nameSeed();
  for (int attempt = 0; attempt < kMostNames; ++attempt, value = value * 1103515245u + 12345u) {
    const std::wstring path = directory + L"\\" + numraFileName(kind, value);
    if (!setPendingFile(path)) return ERROR_OPERATION_ABORTED;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error =
        systemCalls().createFile(path.c_str(), access, FILE_SHARE_DELETE, CREATE_NEW, flags, handle);
    if (error != ERROR_SUCCESS) {
      clearPendingFile();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) {
      CloseHandle(handle);
      clearPendingFile();
      return ERROR_SUCCESS;
    }
    file_.reset(handle);
    path_ = path;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_EXISTS;
}

DWORD AtomicFile::write(const std::string& text, Durability durability) {
  if (!file_.valid()) return ERROR_INVALID_HANDLE;
  DWORD error = writeAll(file_.get(), withCrlf(text));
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
  DeleteFileW(path_.c_str());
  forget();
}

}  // namespace numra
