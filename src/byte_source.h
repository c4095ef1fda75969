// Where the bytes that numra reads come from: the header, the console's
// answers or, in tests, a string.
#ifndef NUMRA_BYTE_SOURCE_H_
#define NUMRA_BYTE_SOURCE_H_

#include <cstddef>
#include <string>

namespace numra {

/// A forward-only supply of bytes that tells its end from an error.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  /// Reads at most `size` (at least 1) bytes into `data`: the number read,
  /// 0 at the end, or -1 after an error, which error() then holds.
  virtual std::ptrdiff_t read(char* data, size_t size) = 0;

  /// The system's code for the error that stopped reading, or 0.
  int error() const { return error_; }

 protected:
  int error_ = 0;
};

/// The bytes of a string, at most `chunk` of them per read, then the end or,
/// with `failWith` not 0, an error with that code.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text = "", size_t chunk = static_cast<size_t>(-1),
                        int failWith = 0)
      : text_(std::move(text)), chunk_(chunk), failWith_(failWith) {}

  std::ptrdiff_t read(char* data, size_t size) override;

 private:
  std::string text_;
  size_t chunk_;
  int failWith_;
  size_t at_ = 0;
};

}  // namespace numra

#endif  // NUMRA_BYTE_SOURCE_H_
