/*
 * Adapts a GraphFrame to the inputs the algo kernels read: CSR views over its outgoing or incoming
 * edge index, a direction-bound adjacency, maps between node rows and local indices, the endpoint
 * rows of every edge, an edge-type filter and an optional weight column. It also builds the output
 * tables of the metric kernels, which keep the nodes' `_id` and `_label` and add one non-null
 * metric column. The views borrow the edge table's indexes, so they are valid only while that
 * table lives.
 */
#include "core/algo/graph_access.hpp"

#include <variant>

#include <arrow/api.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/query/expr.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/pool.hpp"

namespace vormid::algo {
namespace {

// The view holds the index's offsets, neighbours and edge rows as spans; nothing is allocated.
CsrView view_of(const CsrIndex& index) {
  return CsrView{index.offsets(), index.neighbors(), index.edge_ids()};
}

template <class T, class ArrowType>
NodeFrame metric_table(const NodeFrame& nodes, std::vector<T> values, std::string_view name,
                       const std::shared_ptr<arrow::DataType>& type) {
  // The batch length is values.size(), so callers pass exactly one value per node row, in node row
  // order.
  const arrow::RecordBatch& batch = *nodes.batch();
  const arrow::Schema& schema = *batch.schema();
  const auto id = nodes.id_column();
  if (!id) internal_error("NodeFrame has _id");
  // `_label` is looked up by name so that its field, type and nullability included, is copied
  // unchanged into the output schema.
  int label_at = -1;
  for (int i = 0; i < schema.num_fields(); ++i) {
    if (schema.field(i)->name() == kLabelCol) {
      label_at = i;
      break;
    }
  }
  if (label_at < 0) internal_error("NodeFrame schema has _label field");
  const auto label = batch.column(label_at);
  if (!label) internal_error("NodeFrame has _label");

  const auto length = static_cast<std::int64_t>(values.size());
  auto data = arrow::Buffer::FromVector(std::move(values));
  // No validity bitmap is given, so every value counts as set, which matches the non-null field
  // declared below.
  auto metric = std::make_shared<arrow::NumericArray<ArrowType>>(length, std::move(data));
  auto out_schema = arrow::schema({arrow::field(std::string(kIdCol), arrow::utf8(), false),
                                   schema.field(label_at),
                                   arrow::field(std::string(name), type, false)});
  auto out = arrow::RecordBatch::Make(std::move(out_schema), length, {id, label, metric});
  return nodes.with_same_ids(std::move(out));
}

}  // namespace

CsrView out_view(const EdgeFrame& edges) { return view_of(edges.out_csr()); }

CsrView in_view(const EdgeFrame& edges) { return view_of(edges.in_csr()); }

Adjacency directed_adjacency(const EdgeFrame& edges, Direction direction,
                             const EdgeFilter* filter) {
  // Only the index the direction reads is viewed; the other stays an empty view. The filter is
  // kept as a pointer, so it must outlive the adjacency.
  Adjacency adj;
  adj.direction = direction;
  adj.filter = filter;
  if (adj.reads_out()) adj.out = out_view(edges);
  if (adj.reads_in()) adj.in = in_view(edges);
  return adj;
}

std::vector<std::uint32_t> local_of_rows(const GraphFrame& graph) {
  const NodeFrame& nodes = graph.nodes();
  std::vector<std::uint32_t> local(nodes.num_rows(), kNone);
  // Inverts the local-to-row join. With rows = {2, kNoNodeRow, 0} and three node rows, local
  // becomes {2, kNone, 0}; a row that no local index reaches keeps kNone.
  if (nodes.ids_unique()) {
    // The graph's local -> row join, inverted: no id lookups.
    const auto rows = graph.local_node_rows();
    for (std::size_t u = 0; u < rows.size(); ++u) {
      if (rows[u] != GraphFrame::kNoNodeRow) local[rows[u]] = static_cast<std::uint32_t>(u);
    }
  } else {
    // A repeated id (a table built without checks): every row of that id has the index.
    pool::parallel_for(0, local.size(), 1 << 14, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t r = lo; r < hi; ++r) {
        const auto u = graph.local_index(nodes.id_at(static_cast<std::uint32_t>(r)));
        if (u) local[r] = *u;
      }
    });
  }
  return local;
}

EdgeRows edge_endpoint_rows(const GraphFrame& graph) {
  // For edge k, the node rows of its two endpoints; an endpoint without a node row yields
  // kNoNodeRow.
  const auto rows = graph.local_node_rows();
  const auto src = graph.edges().src_local();
  const auto dst = graph.edges().dst_local();
  EdgeRows out;
  out.src.resize(src.size());
  out.dst.resize(dst.size());
  pool::parallel_for(0, src.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      out.src[k] = rows[src[k]];
      out.dst[k] = rows[dst[k]];
    }
  });
  return out;
}

std::optional<EdgeFilter> edge_filter(const EdgeFrame& edges, const EdgeTypeSpec& spec) {
  // Any type means no filter at all. Otherwise every row starts out excluded, and only the rows of
  // the named types are admitted; a name given twice just admits the same rows again.
  if (std::holds_alternative<EdgeTypeSpec::Any>(spec.node)) return std::nullopt;
  EdgeFilter filter = EdgeFilter::none_of(static_cast<std::uint32_t>(edges.num_rows()));
  auto admit_type = [&](std::string_view type) {
    for (std::uint32_t row : edges.type_rows(type)) filter.admit(row);
  };
  if (const auto* one = std::get_if<EdgeTypeSpec::Single>(&spec.node)) {
    admit_type(one->name);
  } else {
    for (const std::string& type : std::get<EdgeTypeSpec::Multiple>(spec.node).names) {
      admit_type(type);
    }
  }
  return filter;
}

std::optional<WeightColumn> open_weight_column(const EdgeFrame& edges,
                                               const std::optional<std::string>& name,
                                               NonFiniteText style) {
  // Without a column name the kernel runs unweighted, so there is no column to open.
  if (!name) return std::nullopt;
  return WeightColumn::open(edges.column(*name), *name, style);
}

NodeFrame node_metric_table(const NodeFrame& nodes, std::vector<double> values,
                            std::string_view name) {
  return metric_table<double, arrow::DoubleType>(nodes, std::move(values), name, arrow::float64());
}

NodeFrame node_metric_table(const NodeFrame& nodes, std::vector<std::uint32_t> values,
                            std::string_view name) {
  return metric_table<std::uint32_t, arrow::UInt32Type>(nodes, std::move(values), name,
                                                        arrow::uint32());
}

}  // namespace vormid::algo
