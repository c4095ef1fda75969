#include "numra_files.h"

#include <cstdio>

namespace numra {

std::string numraFileName(NumraFile kind, const std::string& beside) {
  unsigned long long hash = 0xcbf29ce484222325ull;
  for (const char c : beside) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  char name[40];
  std::snprintf(name, sizeof name,
                kind == NumraFile::Copy    ? ".numra-copy-%016llx.tmp"
                : kind == NumraFile::Spare ? ".numra-%016llx.new"
                                           : ".numra-%016llx.tmp",
                hash);
  return name;
}

}  // namespace numra
