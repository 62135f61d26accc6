// Growable buffers for the column builders of the .gf reader.
//
// A column of a large file grows to hundreds of megabytes. Grown by reallocation, it
// would be copied at every doubling and touch twice its size in fresh pages (and
// fresh pages are expensive: the kernel clears each one). So a buffer starts on the
// heap and, past kMapThreshold bytes, moves once to an anonymous mapping that then
// grows in place with mremap, which moves page tables and never copies bytes. The
// mapping count stays small: only buffers past the threshold have one.
//
// `finish` hands the bytes to Arrow as a Buffer that owns them (unmapping or freeing
// them when released) and leaves the builder empty. Belongs to one thread at a time;
// the finished Buffer is immutable and may be shared freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace arrow {
class Buffer;
}

namespace vormid::io::gf {

class GrowBuffer {
 public:
  static constexpr std::size_t kMapThreshold = std::size_t{1} << 20;

  GrowBuffer() noexcept = default;
  ~GrowBuffer() { release(); }
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;

  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }

  void append(const void* bytes, std::size_t n) {
    if (cap_ - size_ < n) [[unlikely]] grow(n);
    if (n > 0) std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }

  template <class T>
  void push(T value) {
    if (cap_ - size_ < sizeof(T)) [[unlikely]] grow(sizeof(T));
    std::memcpy(data_ + size_, &value, sizeof(T));
    size_ += sizeof(T);
  }

  // `count` copies of `value`.
  template <class T>
  void push_n(std::size_t count, T value) {
    const std::size_t n = count * sizeof(T);
    if (cap_ - size_ < n) grow(n);
    T* out = reinterpret_cast<T*>(data_ + size_);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i, &value, sizeof(T));
    size_ += n;
  }

  // The bytes as an Arrow Buffer of exactly size() bytes; the builder is left empty.
  // Throws AllocationFailure ".gf column buffer allocation failed: out of memory for {}
  // bytes" when memory runs out.
  std::shared_ptr<arrow::Buffer> finish();

  // Empty again, memory released.
  void reset() {
    release();
    data_ = nullptr;
    size_ = cap_ = 0;
    mapped_ = false;
  }

 private:
  void grow(std::size_t extra);
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
  bool mapped_ = false;
};

// A growable bitmap (validity or Boolean values), least significant bit first.
class BitBuffer {
 public:
  std::int64_t length() const { return bits_; }
  std::int64_t false_count() const { return false_count_; }

  void push(bool bit) {
    if ((bits_ & 7) == 0) bytes_.push<std::uint8_t>(0);
    if (bit) {
      bytes_.data()[bits_ >> 3] |= static_cast<std::uint8_t>(1u << (bits_ & 7));
    } else {
      ++false_count_;
    }
    ++bits_;
  }

  void push_n(std::int64_t count, bool bit);

  // The bitmap as an Arrow Buffer; the builder is left empty.
  std::shared_ptr<arrow::Buffer> finish();
  void reset() {
    bytes_.reset();
    bits_ = false_count_ = 0;
  }

 private:
  GrowBuffer bytes_;
  std::int64_t bits_ = 0;
  std::int64_t false_count_ = 0;
};

}  // namespace vormid::io::gf
