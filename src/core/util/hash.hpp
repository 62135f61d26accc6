// Keyed hashing for the process's hash maps and sets.
//
// Every map built with a default `KeyedHash` hashes with keys drawn from the operating
// system once per process, so iteration order is stable within a process and differs
// between processes. A map that must not share the process keys (the schema's maps,
// the partitioner's working sets) takes `KeyedHash::own_keys()` instead: each call
// gives a fresh pair of keys, and a copy of a map keeps its hasher's keys.
//
// The hash is transparent over text: a map keyed by std::string can be probed with a
// std::string_view (and with a const char*) without building a string. Integer keys
// hash through the same keys.
//
// Thread-safety: a hasher is an immutable pair of words; the process keys are drawn
// once under a thread-safe static. Nothing here throws except that drawing the
// process keys may throw std::system_error when the operating system has no entropy
// source at all.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

namespace vormid {

namespace hash_detail {

// The high and low halves of the full product, folded: every input bit reaches many
// output bits at the cost of one multiplication.
inline std::uint64_t fold_mul(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

inline std::uint64_t load64(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t load32(const char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline constexpr std::uint64_t kP0 = 0xa0761d6478bd642fULL;
inline constexpr std::uint64_t kP1 = 0xe7037ed1a0b428dbULL;
inline constexpr std::uint64_t kP2 = 0x8ebc6af09c88c6e3ULL;

}  // namespace hash_detail

class KeyedHash {
 public:
  using is_transparent = void;

  // Hashes with the process-wide keys.
  KeyedHash();

  // A hasher with keys of its own: derived from the process keys and a per-call
  // counter through a bijective mixer, so no two calls in a process give the same keys.
  static KeyedHash own_keys();

  std::size_t operator()(std::string_view s) const noexcept {
    return hash_bytes(s.data(), s.size());
  }
  std::size_t operator()(const std::string& s) const noexcept {
    return hash_bytes(s.data(), s.size());
  }
  std::size_t operator()(const char* s) const noexcept { return (*this)(std::string_view(s)); }

  template <std::integral T>
  std::size_t operator()(T v) const noexcept {
    return hash_word(static_cast<std::uint64_t>(v));
  }

  // Inline: the frames hash every endpoint of every edge.
  std::size_t hash_bytes(const char* p, std::size_t n) const noexcept {
    using namespace hash_detail;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t seed = k0_ ^ fold_mul(n ^ kP0, k1_ ^ kP1);
    if (n <= 16) {
      // Two overlapping loads cover every byte of a short text.
      if (n >= 8) {
        a = load64(p);
        b = load64(p + n - 8);
      } else if (n >= 4) {
        a = load32(p);
        b = load32(p + n - 4);
      } else if (n > 0) {
        a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
            (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
            std::uint64_t{static_cast<unsigned char>(p[n - 1])};
      }
    } else {
      std::size_t left = n;
      while (left > 16) {
        seed = fold_mul(load64(p) ^ k1_ ^ kP1, load64(p + 8) ^ seed);
        p += 16;
        left -= 16;
      }
      // The last 16 bytes, overlapping the previous block when the length is not a
      // multiple of 16 (the text is longer than 16, so the bytes are there).
      a = load64(p + left - 16);
      b = load64(p + left - 8);
    }
    return static_cast<std::size_t>(fold_mul(fold_mul(a ^ k1_, b ^ seed) ^ kP2, k0_ ^ n));
  }

  std::size_t hash_word(std::uint64_t v) const noexcept {
    using namespace hash_detail;
    return static_cast<std::size_t>(fold_mul(fold_mul(v ^ k0_, k1_ ^ kP0) ^ kP2, k0_ ^ kP1));
  }

  bool operator==(const KeyedHash&) const = default;

 private:
  KeyedHash(std::uint64_t k0, std::uint64_t k1) noexcept : k0_(k0), k1_(k1) {}
  std::uint64_t k0_;
  std::uint64_t k1_;
};

// Open-addressing map and set with keyed hashing and transparent equality.
// Keys of type std::string_view must point into storage that outlives the map (the
// frames keep the owning Arrow array beside the map).
template <class K, class V>
using HashMap = boost::unordered_flat_map<K, V, KeyedHash, std::equal_to<>>;

template <class K>
using HashSet = boost::unordered_flat_set<K, KeyedHash, std::equal_to<>>;

// An empty map or set (room for `capacity` entries) whose hasher has keys of its own.
template <class Map>
Map new_with_own_keys(std::size_t capacity = 0) {
  return Map(capacity, KeyedHash::own_keys());
}

}  // namespace vormid
