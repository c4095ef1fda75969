// Scratch directories and whole-file helpers shared by the tests.
#ifndef NUMRA_TESTS_TEMP_DIR_H_
#define NUMRA_TESTS_TEMP_DIR_H_

#include <cstdio>
#include <string>
#include <vector>

namespace numra_test {

#ifdef _WIN32
/// `text`, UTF-8, as the wide string the Windows API takes.
std::wstring wide(const std::string& text);
#endif

/// The temporary directory tests work in: $TMPDIR, or /tmp (on Windows,
/// the user's temporary directory).
std::string scratchRoot();

/// A fresh directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's absolute path.
  const std::string& path() const { return path_; }
  /// `name` inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  /// The number of entries in `path`, without "." and "..", or -1 where
  /// it cannot be read to the end.
  static int countEntries(const std::string& path);
  /// The names in the directory, sorted, without "." and "..", and on
  /// Windows without the lock file that stays beside headers there. Throws
  /// where the directory cannot be read to the end, rather than give a
  /// short list that a test could take for a clean directory.
  std::vector<std::string> list(const std::string& subdirectory = "") const;

 private:
  std::string path_;
};

/// Reads a whole file; "<missing>" when it cannot be opened.
std::string readFile(const std::string& path);
/// Writes a whole file.
void writeFile(const std::string& path, const std::string& contents);

/// The header numra writes for these numbers, with this platform's line
/// ends ("\r\n" on Windows).
std::string versionHeader(int major, int minor, int build);

/// The formats of the names of numra's files, as numra(1) gives them, for
/// numraFileName().
inline constexpr char kTemporaryName[] = ".numra-%016llx.tmp";
inline constexpr char kSpareName[] = ".numra-%016llx.new";
inline constexpr char kCopyTemporaryName[] = ".numra-copy-%016llx.tmp";

/// The name of numra's file of the format `kind` beside the file named
/// `beside`: the hash that numra(1) describes, worked out here anew.
inline std::string numraFileName(const char* kind, const std::string& beside) {
  unsigned long long hash = 0xcbf29ce484222325ull;
  for (const char c : beside) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  char name[40];
  std::snprintf(name, sizeof name, kind, hash);
  return name;
}

}  // namespace numra_test

#endif  // NUMRA_TESTS_TEMP_DIR_H_
