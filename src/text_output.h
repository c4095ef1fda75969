// Where the text that numra prints goes: the console or, in tests, a string.
#ifndef NUMRA_TEXT_OUTPUT_H_
#define NUMRA_TEXT_OUTPUT_H_

#include <cstddef>
#include <string>

namespace numra {

/// A buffered text sink that keeps the system's code of its first failed
/// write; after a failure it takes everything and writes nothing more.
/// Nothing leaves the buffer before flush() unless the buffer is full.
class TextOutput {
 public:
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  virtual ~TextOutput() = default;

  /// Appends `size` bytes of `data`.
  void write(const char* data, size_t size);

  TextOutput& operator<<(const char* text);
  TextOutput& operator<<(const std::string& text);
  TextOutput& operator<<(char c);
  TextOutput& operator<<(int number) { return *this << static_cast<long long>(number); }
  TextOutput& operator<<(long number) { return *this << static_cast<long long>(number); }
  TextOutput& operator<<(long long number);
  TextOutput& operator<<(unsigned number) { return *this << static_cast<unsigned long long>(number); }
  TextOutput& operator<<(unsigned long number) {
    return *this << static_cast<unsigned long long>(number);
  }
  TextOutput& operator<<(unsigned long long number);

  /// Writes out what is buffered; false once any write has failed.
  bool flush();

  /// True once a write failed.
  bool failed() const { return error_ != 0; }

  /// The system's code for the first failed write, or 0.
  int error() const { return error_; }

 protected:
  /// Writes all of `data`: 0, or the system's code for why it could not.
  virtual int put(const char* data, size_t size) = 0;

 private:
  char buffer_[1024];
  size_t used_ = 0;
  int error_ = 0;
};

/// Collects the text in a string; with `room`, fails with the error code
/// `failWith` (a full device's, say) once that many bytes were taken.
class StringOutput : public TextOutput {
 public:
  StringOutput() = default;
  StringOutput(size_t room, int failWith) : room_(room), failWith_(failWith) {}

  /// What was written out so far, after a flush().
  const std::string& str() {
    flush();
    return text_;
  }

  /// Forgets what was written.
  void clear() {
    flush();
    text_.clear();
  }

 protected:
  int put(const char* data, size_t size) override;

 private:
  size_t room_ = static_cast<size_t>(-1);
  int failWith_ = 0;
  std::string text_;
};

}  // namespace numra

#endif  // NUMRA_TEXT_OUTPUT_H_
