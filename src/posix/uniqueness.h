// The numbers that tell this process and its files from those of other runs.
#ifndef NUMRA_POSIX_UNIQUENESS_H_
#define NUMRA_POSIX_UNIQUENESS_H_

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace numra {

/// Tells this process's waits from those of other runs.
inline unsigned processSeed() { return static_cast<unsigned>(getpid()); }

/// A number for a file's name that no other run uses at the same moment:
/// the process ID, mixed with the clock and `attempt`.
inline unsigned uniqueNumber(unsigned attempt) {
  const auto ticks = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long mixed =
      (static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ull) ^ (ticks >> 10) ^
      (attempt * 0xBF58476D1CE4E5B9ull);
  return static_cast<unsigned>(mixed ^ (mixed >> 32));
}

/// The files that numra makes beside the header or its copy.
enum class NumraFile {
  Temporary,  ///< a new header, until it is renamed into place
  Spare,      ///< a first run's header, until it is linked into place
  Copy,       ///< a new copy, until it is moved into place
};

/// The one scheme for the names of numra's own files, for try `attempt`:
/// ".numra-", eight hex digits, then ".tmp", or ".new" for a spare; a copy's
/// starts ".numra-copy-", so that no leftover cleanup of the header's takes
/// it for one of its own files. Fixed in length, whatever the header's name.
inline std::string numraFileName(NumraFile kind, unsigned attempt) {
  char name[32];
  std::snprintf(name, sizeof name,
                kind == NumraFile::Copy    ? ".numra-copy-%08x.tmp"
                : kind == NumraFile::Spare ? ".numra-%08x.new"
                                           : ".numra-%08x.tmp",
                uniqueNumber(attempt));
  return name;
}

/// Whether `name` is the name of a temporary file or a spare header.
inline bool isNumraFileName(const char* name) {
  if (std::strncmp(name, ".numra-", 7) != 0) return false;
  for (int i = 7; i < 15; ++i) {
    if (name[i] == '\0' || std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
  }
  return std::strcmp(name + 15, ".tmp") == 0 || std::strcmp(name + 15, ".new") == 0;
}

}  // namespace numra

#endif  // NUMRA_POSIX_UNIQUENESS_H_
