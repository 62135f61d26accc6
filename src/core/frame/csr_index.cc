#include "core/frame/csr_index.hpp"

#include <algorithm>
#include <atomic>
#include <bit>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/limits.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"

namespace vormid {
namespace {

void check_lengths(std::span<const std::uint32_t> src_rows,
                   std::span<const std::uint32_t> dst_rows) {
  if (src_rows.size() != dst_rows.size()) {
    internal_error("src_rows and dst_rows must have equal length");
  }
}

[[noreturn]] void node_out_of_range(std::uint32_t node, std::size_t node_count) {
  internal_error(fmt::format("index out of range: node {} is not below the node count {}",
                             node, node_count));
}

// Fails on the first entry of `nodes` (in order) that is not below `node_count`.
void check_nodes_below(std::span<const std::uint32_t> nodes, std::size_t node_count) {
  constexpr std::size_t kNoBad = ~std::size_t{0};
  std::atomic<std::size_t> first_bad{kNoBad};
  pool::parallel_for(0, nodes.size(), std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      if (nodes[i] >= node_count) {
        std::size_t seen = first_bad.load(std::memory_order_relaxed);
        while (i < seen && !first_bad.compare_exchange_weak(seen, i)) {
        }
        return;
      }
    }
  });
  if (first_bad.load() != kNoBad) node_out_of_range(nodes[first_bad.load()], node_count);
}

// offsets[k] = number of entries with key below k, k = 0 .. node_count.
ScatterBuffer<std::uint32_t> count_keys(std::span<const std::uint32_t> keys,
                                        std::size_t node_count) {
  ScatterBuffer<std::uint32_t> counts;
  counts.assign(node_count + 1, 0);
  for (const std::uint32_t k : keys) ++counts[k + 1];
  for (std::size_t i = 1; i <= node_count; ++i) counts[i] += counts[i - 1];
  return counts;
}

// An entry too wide to pack into 64 bits: (key << 32 | other) and the edge id.
struct WideEntry {
  std::uint64_t kv;
  std::uint32_t edge_id;
};

// Digits of 11 bits: 2^11 buckets of counts per slice stay in the first-level cache.
constexpr unsigned kDigitBits = 11;

// Groups of fewer entries than this are sorted in digits of kGroupDigitBits bits,
// whose counts cost less than the wider digits' for a few thousand entries.
constexpr std::size_t kWideDigitsFrom = std::size_t{1} << 16;
constexpr unsigned kGroupDigitBits = 8;

bool ordered_by_key_and_other(std::span<const std::uint32_t> keys,
                              std::span<const std::uint32_t> others) {
  for (std::size_t e = 1; e < keys.size(); ++e) {
    if (keys[e - 1] > keys[e] || (keys[e - 1] == keys[e] && others[e - 1] > others[e])) {
      return false;
    }
  }
  return true;
}

}  // namespace

CsrIndex CsrIndex::group_by(std::span<const std::uint32_t> keys,
                            std::span<const std::uint32_t> others, std::size_t node_count,
                            Road road) {
  check_lengths(keys, others);
  ensure_u32_count(keys.size(), "CSR index edge count");
  ensure_u32_count(node_count, "CSR index node count");
  check_nodes_below(keys, node_count);
  check_nodes_below(others, node_count);
  const std::size_t edge_count = keys.size();
  CsrIndex out;

  // Input already ordered by (key, other), as sorted edge lists are: the entries are
  // the input itself.
  if (ordered_by_key_and_other(keys, others)) {
    out.offsets_ = count_keys(keys, node_count);
    out.neighbors_.assign(others.begin(), others.end());
    out.edge_ids_.resize(edge_count);
    for (std::size_t e = 0; e < edge_count; ++e) out.edge_ids_[e] = static_cast<std::uint32_t>(e);
    return out;
  }

  // Here edge_count >= 2 and node_count >= 1 (an unordered input has two entries, and
  // every key was found below node_count). A packed entry is (key, other, edge id)
  // with the edge id in the lowest bits: packed entries compare as the triples do.
  const unsigned key_bits = static_cast<unsigned>(std::bit_width(node_count - 1));
  const unsigned id_bits = static_cast<unsigned>(std::bit_width(edge_count - 1));
  const unsigned group_bits = std::min(key_bits, kDigitBits);
  const unsigned shift = key_bits - group_bits;  // key bits inside a group
  if (road == Road::Groups && shift + key_bits + id_bits > 64) road = Road::Radix;
  if (road == Road::Radix && 2 * key_bits + id_bits > 64) road = Road::Wide;
  out.neighbors_.resize(edge_count);
  out.edge_ids_.resize(edge_count);
  const std::uint64_t id_mask = (std::uint64_t{1} << id_bits) - 1;
  const std::uint64_t node_mask = (std::uint64_t{1} << key_bits) - 1;

  if (road == Road::Groups) {
    // Scatter the edges into 2^group_bits groups by the top bits of their key: stable,
    // so each group holds its edges in edge id order, packed as (low key bits, other,
    // id). Groups follow key order, so each group's sorted entries are its part of
    // the index; the groups are sorted and unpacked one task each, in cache.
    out.offsets_.resize(node_count + 1);
    const std::uint64_t low_mask = (std::uint64_t{1} << shift) - 1;
    const unsigned other_at = id_bits;
    const unsigned key_at = id_bits + key_bits;
    ScatterBuffer<std::uint64_t> packed(edge_count);
    auto group_of = [&](std::size_t e) { return std::size_t{keys[e] >> shift}; };
    const std::vector<std::size_t> start = counting_scatter(
        RowSlices(edge_count, std::size_t{1} << 16, 64), std::size_t{1} << group_bits,
        group_of, [&](std::size_t e, std::size_t at) {
          packed[at] = ((keys[e] & low_mask) << key_at) | (std::uint64_t{others[e]} << other_at) |
                       e;
        });
    const std::size_t groups = std::size_t{1} << group_bits;
    auto unpack = [&](std::size_t g) {
      // Offsets of the keys of this group: each key's first position.
      std::uint64_t key = std::uint64_t{g} << shift;
      const std::uint64_t key_end = std::min<std::uint64_t>((std::uint64_t{g} + 1) << shift, node_count);
      for (std::size_t p = start[g]; p < start[g + 1]; ++p) {
        const std::uint64_t v = packed[p];
        const std::uint64_t k = (std::uint64_t{g} << shift) | (v >> key_at);
        while (key <= k) out.offsets_[key++] = static_cast<std::uint32_t>(p);
        out.neighbors_[p] = static_cast<std::uint32_t>((v >> other_at) & node_mask);
        out.edge_ids_[p] = static_cast<std::uint32_t>(v & id_mask);
      }
      while (key < key_end) out.offsets_[key++] = static_cast<std::uint32_t>(start[g + 1]);
    };
    // A group's entries arrive in id order: sorting the bits above the id stably (a
    // radix sort in cache; a large group, one node with a large share of the edges,
    // splits over the pool inside its task) finishes them.
    pool::parallel_for(0, groups, 1, [&](std::size_t lo, std::size_t hi) {
      ScatterBuffer<std::uint64_t> part;
      for (std::size_t g = lo; g < hi; ++g) {
        const auto first = packed.begin() + static_cast<std::ptrdiff_t>(start[g]);
        const auto last = packed.begin() + static_cast<std::ptrdiff_t>(start[g + 1]);
        if (last - first > 1) {
          part.assign(first, last);
          const unsigned digit = part.size() < kWideDigitsFrom ? kGroupDigitBits : kDigitBits;
          radix_sort(part, [](std::uint64_t v) { return v; },
                     RadixBits{id_bits, key_at + shift, digit});
          std::copy(part.begin(), part.end(), first);
        }
        unpack(g);
      }
    });
    out.offsets_[node_count] = static_cast<std::uint32_t>(edge_count);
    return out;
  }

  // Least significant digit radix sort of the packed (key, other end, edge id)
  // entries: stable passes of at most 2^11 buckets over the bits of the other end,
  // then of the key. Linear in the edge count, with every pass reading in order and
  // writing to a few thousand streams; equal to a comparison sort of the triples
  // because they are distinct. The edge id rides along (ties keep input order).
  out.offsets_ = count_keys(keys, node_count);
  if (road == Road::Radix) {
    ScatterBuffer<std::uint64_t> packed(edge_count);
    for (std::size_t e = 0; e < edge_count; ++e) {
      packed[e] = (std::uint64_t{keys[e]} << (id_bits + key_bits)) |
                  (std::uint64_t{others[e]} << id_bits) | e;
    }
    radix_sort(packed, [](std::uint64_t v) { return v; },
               RadixBits{id_bits, id_bits + 2 * key_bits, kDigitBits});
    for (std::size_t p = 0; p < edge_count; ++p) {
      out.neighbors_[p] = static_cast<std::uint32_t>((packed[p] >> id_bits) & node_mask);
      out.edge_ids_[p] = static_cast<std::uint32_t>(packed[p] & id_mask);
    }
  } else {
    ScatterBuffer<WideEntry> entries(edge_count);
    for (std::size_t e = 0; e < edge_count; ++e) {
      entries[e] = WideEntry{(std::uint64_t{keys[e]} << 32) | others[e],
                             static_cast<std::uint32_t>(e)};
    }
    auto kv = [](const WideEntry& w) { return w.kv; };
    radix_sort(entries, kv, RadixBits{0, key_bits, kDigitBits});
    radix_sort(entries, kv, RadixBits{32, 32 + key_bits, kDigitBits});
    for (std::size_t p = 0; p < edge_count; ++p) {
      out.neighbors_[p] = static_cast<std::uint32_t>(entries[p].kv);
      out.edge_ids_[p] = entries[p].edge_id;
    }
  }
  return out;
}

CsrIndex CsrIndex::build(std::span<const std::uint32_t> src_rows,
                         std::span<const std::uint32_t> dst_rows, std::size_t node_count) {
  return group_by(src_rows, dst_rows, node_count);
}

CsrIndex CsrIndex::build_reverse(std::span<const std::uint32_t> src_rows,
                                 std::span<const std::uint32_t> dst_rows,
                                 std::size_t node_count) {
  return group_by(dst_rows, src_rows, node_count);
}

CsrIndex CsrIndex::build_from_sorted_edges(std::span<const SortedEdge> edges,
                                           std::size_t node_count) {
  ensure_u32_count(edges.size(), "CSR index edge count");
  ensure_u32_count(node_count, "CSR index node count");
  CsrIndex out;
  out.offsets_.assign(node_count + 1, 0);
  out.neighbors_.resize(edges.size());
  out.edge_ids_.resize(edges.size());
  for (std::size_t p = 0; p < edges.size(); ++p) {
    const SortedEdge& e = edges[p];
    if (e.key >= node_count) node_out_of_range(e.key, node_count);
    if (e.other >= node_count) node_out_of_range(e.other, node_count);
    if (p > 0 && e.key < edges[p - 1].key) {
      internal_error("sorted edges must be ordered by key");
    }
    ++out.offsets_[e.key + 1];
    out.neighbors_[p] = e.other;
    out.edge_ids_[p] = e.edge_id;
  }
  for (std::size_t i = 1; i <= node_count; ++i) out.offsets_[i] += out.offsets_[i - 1];
  return out;
}

}  // namespace vormid
