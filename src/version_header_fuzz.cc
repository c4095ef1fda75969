// libFuzzer entry: the header reader on arbitrary bytes must neither crash
// nor hang, and its answer must not depend on the block size.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "version_header.h"

namespace {

std::string scan(const std::string& text, size_t blockSize) {
  std::istringstream in(text);
  numra::HeaderReader reader(in, blockSize);
  numra::VersionNumber v;
  std::string found;
  const bool major = reader.readVersionField(v.major, numra::VersionField::Major);
  found += major ? 'M' : '-';
  found += major && reader.readVersionField(v.minor, numra::VersionField::Minor) ? 'm' : '-';
  found += reader.readVersionField(v.build, numra::VersionField::Build) ? 'B' : '-';
  return found + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.build);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string whole = scan(text, 1 << 16);
  if (scan(text, 16) != whole || scan(text, 23) != whole) std::abort();
  return 0;
}
