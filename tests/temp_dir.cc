/*
 * Gives the tests a private directory and simple whole-file reads and writes on POSIX systems. A
 * TempDir creates its directory under scratchRoot() and deletes the tree when destroyed, while
 * readNames does the listing for both list() and countEntries(). They differ on failure: list()
 * throws and countEntries() returns -1.
 */
#include "temp_dir.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace numra_test {

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);
  return remove(path);
}

// Adds the names in `path`, without "." and "..", to `names`; the error
// that stopped the listing, or 0.
int readNames(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return errno;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call, because the work on a name may set it.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  // Saved first, since closedir may change errno.
  const int error = errno;
  closedir(dir);
  return error;
}

}  // namespace

std::string scratchRoot() {
  const char* tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string versionHeader(int major, int minor, int build) {
  return "#ifndef _VERSION_\n#define _VERSION_\n\n#define VERSION_MAJOR\t" +
         std::to_string(major) + "\n#define VERSION_MINOR\t" + std::to_string(minor) +
         "\n#define VERSION_BUILD\t" + std::to_string(build) +
         "\n\n#endif /* _VERSION_ */\n";
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
  // afterwards.
  std::string pattern = scratchRoot() + "/numra-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Other users must reach it for the tests that drop root.
  chmod(pattern.c_str(), 0777);
  path_ = pattern;
}

// FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
// FTW_PHYS keeps the walk from following links out of the tree.
TempDir::~TempDir() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

int TempDir::countEntries(const std::string& path) {
  std::vector<std::string> names;
  return readNames(path, names) == 0 ? static_cast<int>(names.size()) : -1;
}

std::vector<std::string> TempDir::list(const std::string& subdirectory) const {
  const std::string path = subdirectory.empty() ? path_ : file(subdirectory);
  std::vector<std::string> names;
  if (const int error = readNames(path, names)) {
    throw std::runtime_error("cannot list " + path + ": " + strerror(error));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The marker lets a test tell an absent file from an empty one.
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

}  // namespace numra_test
