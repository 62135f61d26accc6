/*
 * Computes the graph profiles from the node and edge frames: label sets from the `_label` lists,
 * edge types, directedness from `_direction` codes, isolated node rows, self loops and repeated
 * (_src, _dst, _type) keys. The counting passes split their range with RowSlices, let each slice
 * write only its own entry of a partial vector, then merge those entries in slice order.
 * graph_info and schema_summary assemble these helpers into records; graph_info collects the
 * labels once and hands their count to summary_of instead of collecting them a second time.
 */
#include "core/display/profile.hpp"

#include <algorithm>
#include <atomic>

#include <arrow/api.h>

#include "core/direction.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/hash.hpp"
#include "core/util/row_slices.hpp"

namespace vormid::display {
namespace {

// Copies the views into owned strings before sorting, so the result outlives the set and the batch
// behind its views; std::string orders by bytes.
std::vector<std::string> sorted_texts(const HashSet<std::string_view>& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

// One summary per field in schema order, repeated names included; `reserved` only sets the flag,
// whereas attribute_names drops those fields.
std::vector<SchemaFieldSummary> field_summaries(const arrow::Schema& schema,
                                                bool (*reserved)(std::string_view)) {
  std::vector<SchemaFieldSummary> out;
  out.reserve(static_cast<std::size_t>(schema.num_fields()));
  for (const auto& f : schema.fields()) {
    out.push_back({f->name(), text::arrow_type_name(*f->type()), f->nullable(),
                   reserved(f->name())});
  }
  return out;
}

std::size_t self_loop_count(const EdgeFrame& edges) {
  // Local indices number distinct ids, so equal indices are byte-equal ids.
  const auto src = edges.src_local();
  const auto dst = edges.dst_local();
  // Grain of 1<<15 rows; each slice writes only part[s], so slices share no counter and the total
  // below is summed in slice order.
  const auto slices = RowSlices::for_pool(src.size(), std::size_t{1} << 15);
  std::vector<std::size_t> part(slices.count(), 0);
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    std::size_t c = 0;
    // The bool comparison adds 0 or 1.
    for (std::size_t i = lo; i < hi; ++i) c += src[i] == dst[i];
    part[s] = c;
  });
  std::size_t total = 0;
  for (std::size_t c : part) total += c;
  return total;
}

// The outgoing index lists each source's edges by target, so the edges of one
// (_src, _dst) pair are one run of entries; only runs of two or more can hold a
// repeated type.
std::size_t multi_edge_key_count(const EdgeFrame& edges) {
  const CsrIndex& out = edges.out_csr();
  // Slices run over source nodes, 1<<12 per grain; `types` is reused across the nodes of one
  // slice.
  const auto slices = RowSlices::for_pool(out.node_count(), std::size_t{1} << 12);
  std::vector<std::size_t> part(slices.count(), 0);
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    std::size_t keys = 0;
    std::vector<std::string_view> types;
    for (std::size_t u = lo; u < hi; ++u) {
      const auto targets = out.node_neighbors(static_cast<std::uint32_t>(u));
      const auto rows = out.node_edge_ids(static_cast<std::uint32_t>(u));
      // [i, j) is one run of equal targets, one (_src, _dst) pair; targets [5,5,5,7] give runs
      // [0,3) and [3,4), and only the first is examined.
      for (std::size_t i = 0; i < targets.size();) {
        std::size_t j = i + 1;
        while (j < targets.size() && targets[j] == targets[i]) ++j;
        if (j - i >= 2) {
          types.clear();
          for (std::size_t k = i; k < j; ++k) types.push_back(edges.edge_type_at(rows[k]));
          // Sorting gathers equal types; each group of two or more rows counts as one key, so
          // types [a,b,a] add 1 and [a,a,a] also add 1.
          std::sort(types.begin(), types.end());
          for (std::size_t a = 0; a < types.size();) {
            std::size_t b = a + 1;
            while (b < types.size() && types[b] == types[a]) ++b;
            keys += b - a >= 2;
            a = b;
          }
        }
        i = j;
      }
    }
    part[s] = keys;
  });
  std::size_t total = 0;
  for (std::size_t c : part) total += c;
  return total;
}

}  // namespace

std::vector<std::string> attribute_names(const arrow::Schema& schema,
                                         bool (*reserved)(std::string_view)) {
  std::vector<std::string> out;
  for (const auto& f : schema.fields()) {
    if (!reserved(f->name())) out.push_back(f->name());
  }
  return out;
}

std::vector<std::uint32_t> isolated_node_rows(const GraphFrame& graph) {
  const NodeFrame& nodes = graph.nodes();
  const auto n = static_cast<std::uint32_t>(nodes.num_rows());
  std::vector<std::uint32_t> out;
  // Unique ids let one pass over the local index table mark every node row reached by an edge
  // endpoint.
  if (nodes.ids_unique()) {
    // Every endpoint id has a local index, and the graph joins each local index to
    // the node row of its id: the rows no local index reaches are the isolated ones.
    std::vector<std::uint8_t> touched(n, 0);
    for (std::uint32_t row : graph.local_node_rows()) {
      // A local index whose id has no node row carries kNoNodeRow and marks nothing.
      if (row != GraphFrame::kNoNodeRow) touched[row] = 1;
    }
    for (std::uint32_t r = 0; r < n; ++r) {
      if (!touched[r]) out.push_back(r);
    }
  } else {
    // A repeated id (a table built without checks): look every row's id up.
    for (std::uint32_t r = 0; r < n; ++r) {
      // One lookup per row: every row sharing an id that some edge uses is treated as
      // non-isolated.
      if (!graph.local_index(nodes.id_at(r))) out.push_back(r);
    }
  }
  return out;
}

std::vector<std::string_view> isolated_node_ids(const GraphFrame& graph) {
  std::vector<std::string_view> out;
  // The views point into the node table's `_id` array and are valid only while that table lives.
  for (std::uint32_t r : isolated_node_rows(graph)) out.push_back(graph.nodes().id_at(r));
  return out;
}

std::shared_ptr<arrow::ListArray> label_lists(const arrow::RecordBatch& nodes) {
  auto l = frame::column_by_name(nodes, kLabelCol);
  // Any `_label` that is not a list of STRING items counts as no labels, and collect_node_labels
  // then returns an empty list.
  if (!l || l->type_id() != arrow::Type::LIST) return nullptr;
  if (static_cast<const arrow::ListArray&>(*l).value_type()->id() != arrow::Type::STRING) {
    return nullptr;
  }
  return std::static_pointer_cast<arrow::ListArray>(l);
}

std::vector<std::string> collect_node_labels(const arrow::RecordBatch& nodes) {
  const auto column = label_lists(nodes);
  if (!column) return {};
  const arrow::ListArray& lists = *column;
  const auto& values = static_cast<const arrow::StringArray&>(*lists.values());
  // The label values in use: all of them between the first and the last offset when
  // no list is null, else those of the non-null rows.
  const bool whole = lists.null_count() == 0;
  const std::size_t n = static_cast<std::size_t>(whole ? values.length() : lists.length());
  const std::int64_t first = whole && lists.length() > 0 ? lists.value_offset(0) : 0;
  const std::int64_t last = whole && lists.length() > 0 ? lists.value_offset(lists.length()) : 0;
  const auto slices = RowSlices::for_pool(whole ? static_cast<std::size_t>(last - first) : n,
                                          std::size_t{1} << 15);
  std::vector<HashSet<std::string_view>> part(slices.count());
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    HashSet<std::string_view>& seen = part[s];
    // Tables repeat a handful of labels: a few recent ones are checked before hashing.
    std::string_view recent[4];
    std::size_t next = 0;
    auto take = [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t k = from; k < to; ++k) {
        if (values.IsNull(k)) continue;
        const std::string_view v = values.GetView(k);
        // Unfilled slots of `recent` are empty views, so a match on an empty label does not prove
        // it was seen; the set decides in that case.
        if (v == recent[0] || v == recent[1] || v == recent[2] || v == recent[3]) {
          if (!v.empty() || seen.contains(v)) continue;
        }
        // Only newly inserted labels enter the four-slot ring, each one overwriting the oldest
        // slot.
        if (seen.insert(v).second) recent[next++ % 4] = v;
      }
    };
    if (whole) {
      take(first + static_cast<std::int64_t>(lo), first + static_cast<std::int64_t>(hi));
    } else {
      for (std::size_t r = lo; r < hi; ++r) {
        const auto row = static_cast<std::int64_t>(r);
        if (!lists.IsNull(row)) take(lists.value_offset(row), lists.value_offset(row + 1));
      }
    }
  });
  // Merge order does not matter because the result is sorted; `part` is empty only when the slice
  // count is zero.
  for (std::size_t s = 1; s < part.size(); ++s) part[0].insert(part[s].begin(), part[s].end());
  return part.empty() ? std::vector<std::string>{} : sorted_texts(part[0]);
}

std::vector<std::string> sorted_edge_types(const EdgeFrame& edges) {
  const auto types = edges.edge_types();
  std::vector<std::string> out(types.begin(), types.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::string directedness(const GraphFrame& graph) {
  const auto column = frame::column_by_name(*graph.edges().batch(), kDirectionCol);
  if (!column) return "unknown";
  if (column->length() == 0) return "empty";
  bool directed = false;
  bool undirected = false;
  // Only INT8 codes are read; a column of another type with rows sets neither mark and ends as
  // "empty".
  if (column->type_id() == arrow::Type::INT8) {
    const auto& codes = static_cast<const arrow::Int8Array&>(*column);
    const std::int8_t* v = codes.raw_values();
    const bool nullable = codes.null_count() > 0;
    const auto slices =
        RowSlices::for_pool(static_cast<std::size_t>(codes.length()), std::size_t{1} << 18);
    std::vector<std::uint8_t> marks(slices.count(), 0);  // bit 0 directed, bit 1 undirected
    slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
      std::uint8_t d = 0;
      std::uint8_t u = 0;
      if (nullable) {
        for (std::size_t k = lo; k < hi; ++k) {
          if (codes.IsNull(static_cast<std::int64_t>(k))) continue;
          d |= v[k] >= 0 && v[k] <= 2;
          u |= v[k] == 3;
        }
      } else {
        // Branch-free, so the compiler can run it over whole vectors of codes.
        for (std::size_t k = lo; k < hi; ++k) {
          // Casting to uint8 maps negative codes to 128..255, so the single `<= 2` test matches
          // the nullable loop's `>= 0 && <= 2`.
          d |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(v[k]) <= 2);
          u |= static_cast<std::uint8_t>(v[k] == 3);
        }
      }
      // Each slice folds its two flags into one byte; the loop below ORs them together across
      // slices.
      marks[s] = static_cast<std::uint8_t>(d | (u << 1));
    });
    for (std::uint8_t m : marks) {
      directed |= (m & 1) != 0;
      undirected |= (m & 2) != 0;
    }
  }
  if (directed && undirected) return "mixed";
  if (directed) return "directed";
  if (undirected) return "undirected";
  // Reached when every code is null or outside 0-3, or the column is not INT8.
  return "empty";
}

namespace {

GraphSummary summary_of(const GraphFrame& graph, std::size_t isolated_count,
                        std::size_t label_count) {
  GraphSummary s;
  s.directedness = directedness(graph);
  s.node_count = graph.node_count();
  s.edge_count = graph.edge_count();
  s.isolated_count = isolated_count;
  s.label_count = label_count;
  // The type count is the size of the edge frame's type index, not a scan of the rows.
  s.type_count = graph.edges().type_index().types.size();
  s.row_count = s.edge_count + s.isolated_count;
  return s;
}

}  // namespace

GraphSummary graph_summary(const GraphFrame& graph, std::size_t isolated_count) {
  // The labels are collected only for their count.
  return summary_of(graph, isolated_count, collect_node_labels(*graph.nodes().batch()).size());
}

GraphSummary graph_summary(const GraphFrame& graph) {
  return graph_summary(graph, isolated_node_rows(graph).size());
}

GraphInfo graph_info(const GraphFrame& graph) {
  GraphInfo info;
  info.node_labels = collect_node_labels(*graph.nodes().batch());
  info.summary =
      summary_of(graph, isolated_node_rows(graph).size(), info.node_labels.size());
  info.self_loops = self_loop_count(graph.edges());
  info.multi_edge_keys = multi_edge_key_count(graph.edges());
  info.edge_types = sorted_edge_types(graph.edges());
  info.node_attributes = attribute_names(*graph.nodes().batch()->schema(), &is_node_reserved);
  info.edge_attributes = attribute_names(*graph.edges().batch()->schema(), &is_edge_reserved);
  // Set only when the graph carries a schema object; the field summaries come from the batches
  // either way.
  info.declared_schema = graph.schema() != nullptr;
  return info;
}

SchemaSummary schema_summary(const GraphFrame& graph) {
  SchemaSummary s;
  s.node_labels = collect_node_labels(*graph.nodes().batch());
  s.edge_types = sorted_edge_types(graph.edges());
  s.node_fields = field_summaries(*graph.nodes().batch()->schema(), &is_node_reserved);
  s.edge_fields = field_summaries(*graph.edges().batch()->schema(), &is_edge_reserved);
  s.declared_schema = graph.schema() != nullptr;
  return s;
}

}  // namespace vormid::display
