/*
 * Builds a fixed-length name from a hash of a neighbouring file's name, and recognises such names
 * by shape alone, without recomputing the hash. Prefixes, digit counts and endings must therefore
 * agree between the two functions.
 */
#include "numra_files.h"

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace numra {

std::string numraFileName(NumraFile kind, const std::string& beside) {
  uint64_t hash = 0xcbf29ce484222325ull;
  // The cast keeps bytes above 0x7f from sign-extending, so the name doesn't depend on whether
  // char is signed.
  for (const char c : beside) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  std::string name = kind == NumraFile::Copy ? ".numra-copy-" : ".numra-";
  // Highest four bits first, leading zeros kept: always sixteen digits.
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(hash >> shift) & 0xf];
  name += kind == NumraFile::Spare ? ".new" : ".tmp";
  return name;
}

namespace {

bool startsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Whether `name` from `at` on is 8 or 16 hex digits, then one of `ends`.
bool hexThen(const std::string& name, size_t at, std::initializer_list<const char*> ends) {
  size_t digits = 0;
  while (at + digits < name.size() && std::isxdigit(static_cast<unsigned char>(name[at + digits]))) {
    ++digits;
  }
  // All digits are counted first, so nine fail instead of matching as eight.
  if (digits != 8 && digits != 16) return false;
  for (const char* end : ends) {
    if (name.compare(at + digits, std::string::npos, end) == 0) return true;
  }
  return false;
}

}  // namespace

bool isNumraFileName(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\");
#else
  const size_t slash = path.rfind('/');
#endif
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
#ifdef _WIN32
  // Names differ there only in more than case.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  if (name == ".numra.lock" || name == ".numra-posix.lock") return true;
  // 12 and 7 are the prefix lengths; ".numra-" also begins a copy's name, whose "copy-" would fail
  // as hex.
  if (startsWith(name, 0, ".numra-copy-")) return hexThen(name, 12, {".tmp"});
  return startsWith(name, 0, ".numra-") && hexThen(name, 7, {".tmp", ".new"});
}

}  // namespace numra
