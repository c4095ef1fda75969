#include "console_input.h"

#include <cerrno>

namespace numra {

ConsoleInput::int_type ConsoleInput::underflow() {
  if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  size_t size = 0;
  while (size < sizeof line_) {
    errno = 0;
    const int c = std::getc(file_);
    if (c == EOF) {
      if (std::ferror(file_)) {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
      }
      break;
    }
    line_[size++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (size == 0) return traits_type::eof();
  setg(line_, line_, line_ + size);
  return traits_type::to_int_type(line_[0]);
}

bool consoleInputFailed(std::streambuf* in, int& error) {
  const auto* console = dynamic_cast<const ConsoleInput*>(in);
  if (console == nullptr || !console->failed()) return false;
  error = console->error();
  return true;
}

}  // namespace numra
