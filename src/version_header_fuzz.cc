// libFuzzer entry: the header reader and its check on arbitrary bytes must
// neither crash nor hang, and their answer must not depend on the block sizes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "version_header.h"

namespace {

// Flattens everything one pass reports, the check's verdict and definitions as well as the fields
// and numbers, so that a single string comparison covers all of it.
std::string scan(const std::string& text, size_t blockSize, size_t firstBlockSize) {
  numra::StringSource in(text);
  numra::HeaderReader reader(in, blockSize, firstBlockSize);
  numra::VersionNumber v;
  const numra::FieldsFound found = numra::readVersion(reader, v);
  // readVersion() may stop well before the end, and how far the last block reached depends on its
  // size. Reading the rest first gives the check the same text in every run.
  reader.readToEnd();
  const numra::HeaderCheck& check = reader.check();
  std::string verdict = std::to_string(check.definesAnyName()) + std::to_string(check.foreignLine()) +
                        std::to_string(static_cast<int>(check.refusal().kind)) + "@" +
                        std::to_string(check.refusal().line) + check.refusal().name + check.prefix();
  for (int field = 0; field < 3; ++field) {
    const numra::FieldDefinition& d = check.definition(field);
    if (d.found) verdict += d.name + std::to_string(d.value) + "@" + std::to_string(d.line);
  }
  return verdict + std::string(found.major ? "M" : "-") + (found.minor ? "m" : "-") +
         (found.build ? "B" : "-") + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.build);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string whole = scan(text, 1 << 16, 1 << 16);
  // 16 is the smallest block the reader takes, 23 shifts the block edges to odd offsets, and the
  // last run grows its buffer from 16 bytes.
  if (scan(text, 16, 16) != whole || scan(text, 23, 23) != whole || scan(text, 1 << 16, 16) != whole) {
    std::abort();
  }
  return 0;
}
