// Paths between the user's UTF-8 and the system's wide, prefixed form.
#include "path_exists.h"
#include "windows/paths.h"

#include "windows/system_calls.h"
#include "windows/unique_handle.h"
#include "windows/wide_text.h"

namespace numra {

namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

// Calls `fill(buffer, size, length)`, which reports the length it wrote or
// the size it needs, with larger buffers until what it writes fits.
template <typename Fill>
DWORD fillWide(std::wstring& text, Fill fill) {
  text.assign(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = 0;
    const DWORD error = fill(&text[0], static_cast<DWORD>(text.size()), length);
    if (error != ERROR_SUCCESS) return error;
    const bool fits = length < text.size();
    text.resize(length);
    if (fits) return ERROR_SUCCESS;
  }
}

}  // namespace

DWORD toSystemPath(const std::string& path, std::wstring& full) {
  std::wstring wide;
  if (path.empty() || !toWide(path, wide)) return ERROR_INVALID_NAME;
  // The prefix says: no "." or "..", no '/' for '\\', no trailing dots or
  // blanks dropped. The user asked for this very name.
  if (startsWith(wide, L"\\\\?\\")) {
    full = wide;
    return ERROR_SUCCESS;
  }
  // Also turns '/' into '\' and resolves "." and "..", which the prefix
  // would otherwise take literally.
  std::wstring absolute;
  const DWORD error = fillWide(absolute, [&](wchar_t* buffer, DWORD size, DWORD& length) {
    return systemCalls().getFullPathName(wide.c_str(), buffer, size, length);
  });
  if (error != ERROR_SUCCESS) return error;
  if (startsWith(absolute, L"\\\\?\\") || startsWith(absolute, L"\\\\.\\")) {
    full = absolute;
  } else if (startsWith(absolute, L"\\\\")) {
    full = L"\\\\?\\UNC\\" + absolute.substr(2);
  } else {
    full = L"\\\\?\\" + absolute;
  }
  return ERROR_SUCCESS;
}

std::wstring followLinks(const std::wstring& full) {
  DWORD attributes = 0;
  if (systemCalls().getFileAttributes(full.c_str(), attributes) != ERROR_SUCCESS ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return full;
  }
  UniqueHandle file;
  if (openShared(full, FILE_READ_ATTRIBUTES, file, FILE_FLAG_BACKUP_SEMANTICS) != ERROR_SUCCESS) return full;
  std::wstring target;
  const DWORD error = fillWide(target, [&](wchar_t* buffer, DWORD size, DWORD& length) {
    return systemCalls().finalPathName(file.get(), buffer, size, length);
  });
  return error == ERROR_SUCCESS && startsWith(target, L"\\\\?\\") ? target : full;
}

bool isMissing(DWORD error, const std::wstring& full) {
  if (error == ERROR_FILE_NOT_FOUND) return true;
  if (error != ERROR_PATH_NOT_FOUND) return false;
  // A drive that is not there, or a share that went away for a moment,
  // can say the same: only a directory that exists above the gap makes it
  // a missing path.
  std::wstring above = full;
  for (;;) {
    const size_t cut = above.rfind(L'\\');
    if (cut == std::wstring::npos || cut <= 4) return false;
    above.resize(cut);
    DWORD attributes = 0;
    const DWORD found = systemCalls().getFileAttributes((above + L"\\").c_str(), attributes);
    if (found == ERROR_SUCCESS) return true;
    if (found != ERROR_FILE_NOT_FOUND && found != ERROR_PATH_NOT_FOUND) return false;
  }
}

std::wstring directoryOf(const std::wstring& full) { return full.substr(0, full.rfind(L'\\')); }

size_t nameStart(const std::string& path) {
  const size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

bool sameFile(const std::string& one, const std::string& other) {
  std::wstring first, second;
  if (toSystemPath(one, first) != ERROR_SUCCESS || toSystemPath(other, second) != ERROR_SUCCESS) {
    return false;
  }
  FILE_ID_INFO x = {}, y = {};
  const DWORD opened = fileIdAt(first, x);
  if (opened != ERROR_SUCCESS || fileIdAt(second, y) != ERROR_SUCCESS) {
    // Not there yet: the full paths tell, as the file system compares names.
    return isMissing(opened, first) && _wcsicmp(first.c_str(), second.c_str()) == 0;
  }
  return sameFileId(x, y);
}

bool pathExists(const std::string& path) {
  std::wstring full;
  if (toSystemPath(path, full) != ERROR_SUCCESS) return false;
  DWORD attributes = 0;
  const DWORD error = systemCalls().getFileAttributes(full.c_str(), attributes);
  return error == ERROR_SUCCESS || (!isMissing(error, full) && error != ERROR_INVALID_NAME);
}

}  // namespace numra
