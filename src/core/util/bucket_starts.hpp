// The prefix step of a parallel, stable counting scatter.
//
// Work split into fixed chunks counts, per chunk, how many of its items fall into
// each bucket (counts[c * buckets + b]). This turns those counts, in place, into the
// position where chunk c writes its first item of bucket b: buckets in order, and
// within a bucket the chunks in order, so scattering each chunk's items in their own
// order gives the stable result whatever the number of workers. Pure; no allocation
// but the returned vector.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vormid {

// Returns the start of every bucket, plus the total as a last entry.
template <class Count>
std::vector<Count> counts_to_bucket_starts(std::span<Count> counts, std::size_t chunks,
                                           std::size_t buckets) {
  std::vector<Count> bucket_start(buckets + 1, 0);
  Count running = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_start[b] = running;
    for (std::size_t c = 0; c < chunks; ++c) {
      const Count k = counts[c * buckets + b];
      counts[c * buckets + b] = running;
      running += k;
    }
  }
  bucket_start[buckets] = running;
  return bucket_start;
}

}  // namespace vormid
