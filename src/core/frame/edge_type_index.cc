// The rows of each edge type, types numbered in order of first appearance.
//
// Small tables: one pass in row order, then one counting pass.
//
// Large ones: each slice of rows numbers the types it meets in its own order of first
// appearance; joining the slices' lists in slice order, each type taking the next
// global number when first met, gives the global order of first appearance (a type
// first appears in the earliest slice holding it, at that slice's first occurrence);
// then one stable counting scatter by type keeps every type's rows ascending. The
// scatter keeps a table of counts per slice and type, so it is used while the types
// are few; many types are grouped by one counting pass on the calling thread.
#include <algorithm>

#include <arrow/array.h>

#include "core/frame/shard_routing.hpp"
#include "core/frame/text_index.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/row_slices.hpp"

namespace vormid {
namespace {

constexpr std::uint32_t kUnnumbered = 0xffffffffu;

// Types beyond this count are grouped on the calling thread.
constexpr std::size_t kScatterTypes = std::size_t{1} << 12;

// Numbers the types of rows [lo, hi) in order of first appearance: `number` and
// `types` receive the types met, `type_of_row` each row's number. Tables mostly have
// a handful of types: the first few met are looked for by their heads (no hashing,
// no library call) before the map is asked.
void number_types(const shard_routing::Texts& text, std::size_t lo, std::size_t hi,
                  HashMap<std::string_view, std::uint32_t>& number,
                  std::vector<std::string_view>& types, std::uint32_t* type_of_row) {
  struct Known {
    std::string_view text;
    shard_routing::TextHead head;
    std::uint32_t number;
  };
  constexpr std::size_t kKnown = 8;
  Known known[kKnown];
  std::size_t known_count = 0;
  for (std::size_t r = lo; r < hi; ++r) {
    const std::string_view t = text[r];
    const shard_routing::TextHead head = shard_routing::text_head(t);
    std::uint32_t n = kUnnumbered;
    for (std::size_t k = 0; k < known_count; ++k) {
      const Known& c = known[k];
      if (c.head == head && c.text.size() == t.size() &&
          (t.size() <= shard_routing::kHeadBytes || c.text == t)) {
        n = c.number;
        break;
      }
    }
    if (n == kUnnumbered) {
      auto [it, inserted] = number.try_emplace(t, static_cast<std::uint32_t>(types.size()));
      if (inserted) types.push_back(t);
      n = it->second;
      if (known_count < kKnown) known[known_count++] = Known{t, head, n};
    }
    type_of_row[r] = n;
  }
}

// offsets and rows from each row's type number, on the calling thread.
void group_sequentially(EdgeTypeIndex& index, std::span<const std::uint32_t> type_of_row) {
  index.offsets.assign(index.types.size() + 1, 0);
  for (const std::uint32_t t : type_of_row) ++index.offsets[t + 1];
  for (std::size_t t = 1; t < index.offsets.size(); ++t) index.offsets[t] += index.offsets[t - 1];
  std::vector<std::uint32_t> cursor(index.offsets.begin(), index.offsets.end() - 1);
  index.rows.resize(type_of_row.size());
  for (std::size_t r = 0; r < type_of_row.size(); ++r) {
    index.rows[cursor[type_of_row[r]]++] = static_cast<std::uint32_t>(r);
  }
}

}  // namespace

std::shared_ptr<const EdgeTypeIndex> index_edge_types(
    const std::shared_ptr<arrow::StringArray>& types, std::size_t parallel_from_rows) {
  auto index = std::make_shared<EdgeTypeIndex>();
  index->owner = types;
  const shard_routing::Texts text(*types);
  const auto rows = static_cast<std::size_t>(types->length());
  ScatterBuffer<std::uint32_t> type_of_row(rows);
  if (rows < parallel_from_rows || rows == 0) {
    number_types(text, 0, rows, index->number, index->types, type_of_row.data());
    group_sequentially(*index, type_of_row);
    return index;
  }

  const RowSlices slices = RowSlices::for_pool(rows, std::size_t{1} << 16);
  std::vector<std::vector<std::string_view>> met(slices.count());
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    HashMap<std::string_view, std::uint32_t> number;
    number_types(text, lo, hi, number, met[s], type_of_row.data());
  });
  std::vector<std::vector<std::uint32_t>> to_global(slices.count());
  for (std::size_t s = 0; s < slices.count(); ++s) {
    for (const std::string_view t : met[s]) {
      auto [it, inserted] =
          index->number.try_emplace(t, static_cast<std::uint32_t>(index->types.size()));
      if (inserted) index->types.push_back(t);
      to_global[s].push_back(it->second);
    }
  }
  // Slices that met their types in the global order need no renumbering.
  auto in_order = [&](std::size_t s) {
    for (std::size_t k = 0; k < to_global[s].size(); ++k) {
      if (to_global[s][k] != k) return false;
    }
    return true;
  };
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    if (in_order(s)) return;
    for (std::size_t r = lo; r < hi; ++r) type_of_row[r] = to_global[s][type_of_row[r]];
  });

  if (index->types.size() > kScatterTypes) {
    group_sequentially(*index, type_of_row);
    return index;
  }
  index->rows.resize(rows);
  const std::vector<std::size_t> starts = counting_scatter(
      slices, index->types.size(), [&](std::size_t r) { return std::size_t{type_of_row[r]}; },
      [&](std::size_t r, std::size_t at) { index->rows[at] = static_cast<std::uint32_t>(r); });
  index->offsets.assign(starts.begin(), starts.end());
  return index;
}

}  // namespace vormid
