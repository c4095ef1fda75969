// Eight bytes at a time in a plain 64-bit word, with the first byte lowest
// on every machine, so that "this byte, then the next" is a shift by eight.
#ifndef NUMRA_SWAR_H_
#define NUMRA_SWAR_H_

#include <cstdint>
#include <cstring>

namespace numra {
namespace swar {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

/// The eight bytes at `p`, the first in the lowest byte.
inline uint64_t load(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = ((word & 0x00000000FFFFFFFFull) << 32) | (word >> 32);
  word = ((word & 0x0000FFFF0000FFFFull) << 16) | ((word >> 16) & 0x0000FFFF0000FFFFull);
  word = ((word & 0x00FF00FF00FF00FFull) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFull);
#endif
  return word;
}

/// 0x80 in each byte of `word` that equals `c`, 0 in every other: exact,
/// with no carry from one byte into the next.
inline uint64_t bytesEqual(uint64_t word, char c) {
  const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

/// How many bytes `marks` (from bytesEqual) marks.
inline unsigned countMarked(uint64_t marks) {
  return static_cast<unsigned>(((marks >> 7) * kOnes) >> 56);
}

}  // namespace swar
}  // namespace numra

#endif  // NUMRA_SWAR_H_
