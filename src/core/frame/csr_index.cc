#include "core/frame/csr_index.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/limits.hpp"
#include "core/util/counting_sort.hpp"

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

// counts[k + 1] = number of entries with key k; every key checked against the count.
std::vector<std::uint32_t> count_keys(std::span<const std::uint32_t> keys,
                                      std::size_t node_count) {
  std::vector<std::uint32_t> counts(node_count + 1, 0);
  for (const std::uint32_t k : keys) {
    if (k >= node_count) node_out_of_range(k, node_count);
    ++counts[k + 1];
  }
  for (std::size_t i = 1; i <= node_count; ++i) counts[i] += counts[i - 1];
  return counts;
}

void check_nodes_below(std::span<const std::uint32_t> nodes, std::size_t node_count) {
  for (const std::uint32_t v : nodes) {
    if (v >= node_count) node_out_of_range(v, node_count);
  }
}

// An entry too wide to pack into 64 bits: (key << 32 | other) and the edge id.
struct WideEntry {
  std::uint64_t kv;
  std::uint32_t edge_id;
};

// Digits of 11 bits: 2^11 buckets of counts per slice stay in the first-level cache.
constexpr unsigned kDigitBits = 11;

}  // namespace

CsrIndex CsrIndex::group_by(std::span<const std::uint32_t> keys,
                            std::span<const std::uint32_t> others, std::size_t node_count,
                            bool pack) {
  check_lengths(keys, others);
  ensure_u32_count(keys.size(), "CSR index edge count");
  ensure_u32_count(node_count, "CSR index node count");
  const std::size_t edge_count = keys.size();
  CsrIndex out;
  out.offsets_ = count_keys(keys, node_count);
  out.neighbors_.resize(edge_count);
  out.edge_ids_.resize(edge_count);

  // Input already ordered by (key, other), as sorted edge lists are: the entries are
  // the input itself.
  bool ordered = true;
  for (std::size_t e = 1; e < edge_count && ordered; ++e) {
    ordered = keys[e - 1] < keys[e] || (keys[e - 1] == keys[e] && others[e - 1] <= others[e]);
  }
  if (ordered) {
    check_nodes_below(others, node_count);
    std::copy(others.begin(), others.end(), out.neighbors_.begin());
    for (std::size_t e = 0; e < edge_count; ++e) out.edge_ids_[e] = static_cast<std::uint32_t>(e);
    return out;
  }

  // Least significant digit radix sort of the packed (key, other end, edge id)
  // entries: stable passes of at most 2^11 buckets over the bits of the other end,
  // then of the key. Linear in the edge count, with every pass reading in order and
  // writing to a few thousand streams; equal to a comparison sort of the triples
  // because they are distinct. The edge id rides along (ties keep input order).
  // Here edge_count >= 2 and node_count >= 1 (an unordered input has two entries, and
  // every key was found below node_count).
  const unsigned key_bits = static_cast<unsigned>(std::bit_width(node_count - 1));
  const unsigned id_bits = static_cast<unsigned>(std::bit_width(edge_count - 1));
  if (pack && id_bits + 2 * key_bits <= 64) {
    ScatterBuffer<std::uint64_t> packed(edge_count);
    for (std::size_t e = 0; e < edge_count; ++e) {
      packed[e] = (std::uint64_t{keys[e]} << (id_bits + key_bits)) |
                  (std::uint64_t{others[e]} << id_bits) | e;
    }
    radix_sort(packed, [](std::uint64_t v) { return v; },
               RadixBits{id_bits, id_bits + 2 * key_bits, kDigitBits});
    const std::uint64_t id_mask = (std::uint64_t{1} << id_bits) - 1;
    const std::uint64_t node_mask = (std::uint64_t{1} << key_bits) - 1;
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
