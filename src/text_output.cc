/*
 * Gathers text in a fixed buffer and passes it to the virtual put() when the next piece does not
 * fit or flush() is called. The first error sticks and later writes return at once, so a caller
 * can print everything and check once, after a final flush().
 */
#include "text_output.h"

#include <cstring>

namespace numra {

void TextOutput::write(const char* data, size_t size) {
  if (error_ != 0) return;
  if (used_ + size > sizeof buffer_) {
    if (!flush()) return;
    // Larger than the whole buffer, so it goes straight out; the flush before it keeps the order.
    if (size > sizeof buffer_) {
      error_ = put(data, size);
      return;
    }
  }
  std::memcpy(buffer_ + used_, data, size);
  used_ += size;
}

TextOutput& TextOutput::operator<<(const char* text) {
  write(text, std::strlen(text));
  return *this;
}

TextOutput& TextOutput::operator<<(const std::string& text) {
  write(text.data(), text.size());
  return *this;
}

TextOutput& TextOutput::operator<<(char c) {
  write(&c, 1);
  return *this;
}

TextOutput& TextOutput::operator<<(long long number) {
  if (number < 0) {
    *this << '-';
    // Negating as unsigned also works for the lowest long long, whose signed negation would
    // overflow.
    return *this << (0ull - static_cast<unsigned long long>(number));
  }
  return *this << static_cast<unsigned long long>(number);
}

TextOutput& TextOutput::operator<<(unsigned long long number) {
  char digits[20];
  size_t count = 0;
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  write(digits + sizeof digits - count, count);
  return *this;
}

bool TextOutput::flush() {
  if (error_ == 0 && used_ > 0) error_ = put(buffer_, used_);
  used_ = 0;
  return error_ == 0;
}

int StringOutput::put(const char* data, size_t size) {
  // The text never outgrows room_, so the subtraction cannot wrap; what still fits is kept even
  // when the call fails.
  const size_t taken = size < room_ - text_.size() ? size : room_ - text_.size();
  text_.append(data, taken);
  return taken == size ? 0 : failWith_;
}

}  // namespace numra
