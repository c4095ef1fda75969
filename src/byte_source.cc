/*
 * Hands out a string piecewise, at_ marking how far reads have come.
 */
#include "byte_source.h"

#include <algorithm>
#include <cstring>

namespace numra {

std::ptrdiff_t StringSource::read(char* data, size_t size) {
  const size_t count = std::min({text_.size() - at_, size, chunk_});
  // With size and chunk_ at least 1, count is 0 only once the text is used up.
  if (count == 0 && failWith_ != 0) {
    error_ = failWith_;
    return -1;
  }
  std::memcpy(data, text_.data() + at_, count);
  at_ += count;
  return static_cast<std::ptrdiff_t>(count);
}

}  // namespace numra
