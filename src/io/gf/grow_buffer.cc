/*
 * Implements growth and hand-off for the .gf column buffers. grow() keeps a buffer on the heap
 * with realloc while the needed capacity is below kMapThreshold. Once it reaches that size, grow()
 * copies the bytes once into an anonymous mapping, which later grows with mremap. finish() trims a
 * mapping to whole pages and wraps the bytes in an Arrow Buffer subclass that unmaps or frees them
 * on destruction, so ownership passes to Arrow and the builder goes back to empty. BitBuffer packs
 * bits into a GrowBuffer and counts false bits as it goes.
 */
#include "io/gf/grow_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <arrow/buffer.h>

#include "core/allocation_failure.hpp"

namespace vormid::io::gf {
namespace {

constexpr std::string_view kWhat = ".gf column buffer";

// Read once and cached in a function-local static, whose initialisation the language makes
// thread-safe.
std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Rounds up to a multiple of the page size: with 4096-byte pages, 5000 becomes 8192 and 8192 stays
// 8192.
std::size_t round_to_pages(std::size_t n) {
  const std::size_t page = page_size();
  return (n + page - 1) / page * page;
}

// Bytes of an anonymous mapping, unmapped with the buffer.
class MappedBuffer final : public arrow::Buffer {
 public:
  MappedBuffer(std::uint8_t* data, std::size_t size, std::size_t mapped)
      : arrow::Buffer(data, static_cast<std::int64_t>(size)), mapped_(mapped) {}
  // munmap needs the mapped length, which may exceed the Buffer's size, so it is kept apart from
  // size().
  ~MappedBuffer() override { ::munmap(const_cast<std::uint8_t*>(data_), mapped_); }

 private:
  std::size_t mapped_;
};

// Bytes from malloc, freed with the buffer.
class HeapBuffer final : public arrow::Buffer {
 public:
  HeapBuffer(std::uint8_t* data, std::size_t size)
      : arrow::Buffer(data, static_cast<std::int64_t>(size)) {}
  ~HeapBuffer() override { std::free(const_cast<std::uint8_t*>(data_)); }
};

}  // namespace

void GrowBuffer::grow(std::size_t extra) {
  const std::size_t need = size_ + extra;
  // At least the bytes needed, at least double the current capacity so that appends cost amortised
  // constant time, and at least 256 bytes. E.g. size 300, cap 300, extra 8: need is 308 and
  // doubling gives 600.
  std::size_t cap = std::max({need, cap_ * 2, std::size_t{256}});
  if (cap < kMapThreshold) {
    void* p = std::realloc(data_, cap);
    if (p == nullptr) throw_out_of_memory(kWhat, cap);
    data_ = static_cast<std::uint8_t*>(p);
    cap_ = cap;
    return;
  }
  cap = round_to_pages(cap);
  if (mapped_) {
    void* p = ::mremap(data_, cap_, cap, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw_out_of_memory(kWhat, cap);
    data_ = static_cast<std::uint8_t*>(p);
    cap_ = cap;
    return;
  }
  // The single heap-to-mapping copy, made when the capacity first reaches kMapThreshold; after
  // this, growth goes through the mremap branch above.
  void* p = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw_out_of_memory(kWhat, cap);
  ::madvise(p, cap, MADV_HUGEPAGE);  // fewer page faults; a hint only
  if (size_ > 0) std::memcpy(p, data_, size_);
  std::free(data_);
  data_ = static_cast<std::uint8_t*>(p);
  cap_ = cap;
  mapped_ = true;
}

void GrowBuffer::release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_) {
    ::munmap(data_, cap_);
  } else {
    std::free(data_);
  }
}

std::shared_ptr<arrow::Buffer> GrowBuffer::finish() {
  // grow(1) allocates at least 256 heap bytes, giving a zero-size Buffer a non-null address.
  if (data_ == nullptr) grow(1);  // an empty buffer still has an address
  std::shared_ptr<arrow::Buffer> out;
  if (mapped_) {
    // Give back the unused tail of the mapping, in place.
    const std::size_t keep = std::max(round_to_pages(size_), page_size());
    if (keep < cap_) {
      // Flag 0 forbids moving, so data_ stays valid. If the call fails, cap_ keeps the old length,
      // which is what the Buffer must later unmap.
      void* p = ::mremap(data_, cap_, keep, 0);
      if (p != MAP_FAILED) cap_ = keep;
    }
    out = std::make_shared<MappedBuffer>(data_, size_, cap_);
  } else {
    out = std::make_shared<HeapBuffer>(data_, size_);
  }
  // The Buffer now owns the memory, and clearing the fields stops the destructor's release() from
  // freeing it a second time.
  data_ = nullptr;
  size_ = cap_ = 0;
  mapped_ = false;
  return out;
}

void BitBuffer::push_n(std::int64_t count, bool bit) {
  if (count <= 0) return;
  // Bits up to the next byte boundary, then whole bytes, then the rest.
  while (count > 0 && (bits_ & 7) != 0) {
    push(bit);
    --count;
  }
  // E.g. 3 bits already pushed, push_n(20, true): the loop above adds 5 bits to reach bit 8, then
  // 15 / 8 = 1 whole byte is written, then 7 single bits follow.
  const std::int64_t whole = count / 8;
  bytes_.push_n<std::uint8_t>(static_cast<std::size_t>(whole), bit ? 0xFF : 0x00);
  bits_ += whole * 8;
  if (!bit) false_count_ += whole * 8;
  for (std::int64_t i = whole * 8; i < count; ++i) push(bit);
}

std::shared_ptr<arrow::Buffer> BitBuffer::finish() {
  auto out = bytes_.finish();
  bits_ = false_count_ = 0;
  return out;
}

}  // namespace vormid::io::gf
