/*
 * Derives a fixed-length name from a 64-bit hash, so equal inputs agree across runs.
 */
#include "numra_files.h"

#include <cstdint>

namespace numra {

std::string numraFileName(NumraFile kind, const std::string& beside) {
  uint64_t hash = 0xcbf29ce484222325ull;
  // Unsigned, so bytes above 127 hash alike whether char is signed or not.
  for (const char c : beside) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  std::string name;
  name.reserve(32);
  name = kind == NumraFile::Copy ? ".numra-copy-" : ".numra-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(hash >> shift) & 0xf];
  name += kind == NumraFile::Spare ? ".new" : ".tmp";
  return name;
}

}  // namespace numra
