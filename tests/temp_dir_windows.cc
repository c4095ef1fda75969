// Scratch directories and whole-file helpers on Windows, with UTF-8 paths.
#include "temp_dir.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace numra_test {

std::wstring wide(const std::string& text) {
  // A length of zero makes the conversion fail, so empty text is answered here.
  if (text.empty()) return std::wstring();
  // The first call only measures the result, and the second fills a string of that size. With an
  // explicit input length no terminator is counted.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
  return result;
}

namespace {

// Makes directory names unique within the process, and atomically so; the process id in the name
// separates processes.
std::atomic<int> counter{0};

std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length, nullptr,
                      nullptr);
  return result;
}

// Read-only files, and paths longer than MAX_PATH, are removed too.
void removeTree(const std::wstring& path) {
  // The prefix lifts the MAX_PATH limit, but Windows then takes the path literally, so it must be
  // absolute and use backslashes. Recursive calls pass a path that already has the prefix.
  const std::wstring full = path.compare(0, 4, L"\\\\?\\") == 0 ? path : L"\\\\?\\" + path;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((full + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Following these two entries would recurse into the same directory or climb out of the
      // tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = full + L"\\" + name;
      // DeleteFileW refuses read-only files, so the attribute is cleared first.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry));
    // An open search handle would keep the directory from being removed below.
    FindClose(find);
  }
  RemoveDirectoryW(full.c_str());
}

}  // namespace

std::string scratchRoot() {
  wchar_t buffer[MAX_PATH + 2];
  // The length excludes the terminator. The path ends in a backslash, which is stripped because
  // TempDir adds its own.
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  std::wstring path(buffer, length);
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return narrow(path);
}

std::string versionHeader(int major, int minor, int build) {
  return "#ifndef _VERSION_\r\n#define _VERSION_\r\n\r\n#define VERSION_MAJOR\t" +
         std::to_string(major) + "\r\n#define VERSION_MINOR\t" + std::to_string(minor) +
         "\r\n#define VERSION_BUILD\t" + std::to_string(build) +
         "\r\n\r\n#endif /* _VERSION_ */\r\n";
}

TempDir::TempDir() {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Process 4120 would try names ending in 4120-0, then 4120-1. The counter moves on even when a
    // name is taken.
    const std::string candidate = scratchRoot() + "\\numra-test-" + std::to_string(GetCurrentProcessId()) +
                                  "-" + std::to_string(counter++);
    if (CreateDirectoryW(wide(candidate).c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    // Only a name already in use, perhaps left by an earlier process with the same id, is worth
    // another try. Other errors would repeat.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() { removeTree(wide(path_)); }

std::vector<std::string> TempDir::list(const std::string& subdirectory) const {
  std::vector<std::string> names;
  const std::string directory = subdirectory.empty() ? path_ : file(subdirectory);
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(wide(directory + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot list " + directory);
  do {
    const std::string name = narrow(entry.cFileName);
    if (name != "." && name != ".." && name != ".numra.lock") names.push_back(name);
  } while (FindNextFileW(find, &entry));
  // Read before FindClose, which could change it. FindNextFileW returns false both at the end and
  // on failure, and only this code tells a complete list from a short one.
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) throw std::runtime_error("cannot list " + directory + " to the end");
  std::sort(names.begin(), names.end());
  return names;
}

// Shares deletion, as a reader must that does not want to stop numra, or
// anyone, from replacing the file while it reads.
std::string readFile(const std::string& path) {
  HANDLE in = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that exists but cannot be opened gives this marker too.
  if (in == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(in);
  return text;
}

void writeFile(const std::string& path, const std::string& contents) {
  // Binary mode keeps "\n" from becoming "\r\n", so the headers from versionHeader() are written
  // byte for byte.
  std::FILE* out = _wfopen(wide(path).c_str(), L"wb");
  // A file that cannot be opened is not reported; a test notices only when it reads the file back.
  if (out == nullptr) return;
  std::fwrite(contents.data(), 1, contents.size(), out);
  std::fclose(out);
}

}  // namespace numra_test
