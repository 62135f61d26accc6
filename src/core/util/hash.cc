#include "core/util/hash.hpp"

#include <atomic>
#include <cerrno>
#include <random>

#include <sys/random.h>

namespace vormid {
namespace {

struct Keys {
  std::uint64_t k0;
  std::uint64_t k1;
};

inline std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

Keys draw_os_keys() {
  std::uint64_t words[2] = {0, 0};
  auto* out = reinterpret_cast<unsigned char*>(words);
  std::size_t got = 0;
  while (got < sizeof(words)) {
    const ssize_t n = getrandom(out + got, sizeof(words) - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (got < sizeof(words)) {
    std::random_device rd;  // the operating system's entropy source by another road
    words[0] = (std::uint64_t{rd()} << 32) ^ rd();
    words[1] = (std::uint64_t{rd()} << 32) ^ rd();
  }
  return Keys{words[0], words[1]};
}

const Keys& process_keys() {
  static const Keys keys = draw_os_keys();
  return keys;
}

}  // namespace

KeyedHash::KeyedHash() : k0_(process_keys().k0), k1_(process_keys().k1) {}

KeyedHash KeyedHash::own_keys() {
  // Derived from the process keys and a counter through a bijective mixer, so no two
  // hashers made here share keys with each other or with the process pair.
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  const Keys& base = process_keys();
  return KeyedHash(splitmix64(base.k0 ^ splitmix64(n)),
                   splitmix64(base.k1 + n * hash_detail::kP2));
}

}  // namespace vormid
