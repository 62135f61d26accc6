#include "core/algo/random.hpp"

#include <random>

namespace vormid::algo {

Rng::Rng() {
  std::random_device device;
  // splitmix64 over OS entropy, so that no state word is zero.
  std::uint64_t x = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  for (std::uint64_t& word : s_) {
    x += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    word = z ^ (z >> 31) ^ (static_cast<std::uint64_t>(device()) << 17);
  }
  if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
}

Rng& thread_rng() {
  thread_local Rng rng;
  return rng;
}

}  // namespace vormid::algo
