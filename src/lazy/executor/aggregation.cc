/*
 * Computes, for each node, one aggregate over its outgoing edges of a single edge type. The output
 * column's name and type come from the aggregation expression alone. Per edge, a compiled
 * expression program runs with its column leaves bound once, either to the edge batch or to the
 * node batch. Non-null results are collected and folded by reduce_agg_values. NodeAggregator keeps
 * the compiled program and evaluator across nodes, so aggregate_neighbors binds once for a whole
 * table, while aggregate_for_node and evaluate_neighbor_expr build them per call. When the
 * aggregation has no input expression, no evaluator exists and matching edges are only counted.
 */
#include "lazy/executor/aggregation.hpp"

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "lazy/executor/expr_eval.hpp"
#include "lazy/executor/expr_program.hpp"
#include "lazy/executor/expr_type.hpp"
#include "lazy/executor/value_array.hpp"

namespace vormid {

std::string agg_output_name(const AggExpr& agg) {
  // Only the outermost alias is looked at; any other node is named by its aggregation kind.
  if (const auto* alias = std::get_if<AggExpr::Alias>(&agg.node)) return alias->name;
  return std::visit(
      [](const auto& n) -> std::string {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, AggExpr::Count>) return "count";
        else if constexpr (std::is_same_v<N, AggExpr::Sum>) return "sum";
        else if constexpr (std::is_same_v<N, AggExpr::Mean>) return "mean";
        else if constexpr (std::is_same_v<N, AggExpr::List>) return "list";
        else if constexpr (std::is_same_v<N, AggExpr::First>) return "first";
        else if constexpr (std::is_same_v<N, AggExpr::Last>) return "last";
        else return "";  // Alias handled above
      },
      agg.node);
}

std::shared_ptr<arrow::DataType> agg_output_type(const GraphFrame& graph, const AggExpr& agg) {
  const AggExpr& kind = agg.unaliased();
  if (std::holds_alternative<AggExpr::Count>(kind.node)) return arrow::int64();
  if (std::holds_alternative<AggExpr::Mean>(kind.node)) {
    (void)infer_expr_type(graph, *kind.input_expr());  // a bad expression fails here too
    return arrow::float64();
  }
  // For every other kind the result type follows the input expression's type.
  std::shared_ptr<arrow::DataType> t = infer_expr_type(graph, *kind.input_expr());
  if (std::holds_alternative<AggExpr::List>(kind.node)) {
    return arrow::list(arrow::field("item", std::move(t), true));
  }
  // Only Int8 is widened: a sum over Int16 or Int32 keeps that type.
  if (std::holds_alternative<AggExpr::Sum>(kind.node) && t->id() == arrow::Type::INT8) {
    return arrow::int64();
  }
  return t;
}

Value reduce_agg_values(const AggExpr& agg, std::vector<Value> values) {
  const AggExpr& kind = agg.unaliased();
  // Throws on the first value that is neither int nor float; the message template takes that
  // value's debug text.
  auto numeric_check = [&](std::string_view message) {
    for (const Value& v : values) {
      if (!v.is_int() && !v.is_float()) {
        throw GFError::type_mismatch(fmt::format(fmt::runtime(message), v.debug()));
      }
    }
  };
  auto float_sum = [&] {
    double s = -0.0;  // the additive identity that keeps a sum of -0.0 at -0.0
    // Ints are converted to double before adding, so int64 values beyond 2^53 lose precision.
    for (const Value& v : values) s += v.is_int() ? static_cast<double>(v.as_int()) : v.as_float();
    return s;
  };
  return std::visit(
      [&](const auto& n) -> Value {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, AggExpr::Count>) {
          return Value::integer(static_cast<std::int64_t>(values.size()));
        } else if constexpr (std::is_same_v<N, AggExpr::Sum>) {
          // One float anywhere turns the whole sum into a float sum: [1, 2.5] gives 3.5. A
          // non-numeric value then fails with the "numeric" message, and without floats with the
          // "int" message.
          bool any_float = false;
          for (const Value& v : values) any_float = any_float || v.is_float();
          if (any_float) {
            numeric_check("sum expects numeric values, got {}");
            return Value::floating(float_sum());
          }
          std::uint64_t s = 0;  // wraps in two's complement
          for (const Value& v : values) {
            if (!v.is_int()) {
              throw GFError::type_mismatch(fmt::format("sum expects int values, got {}", v.debug()));
            }
            // Accumulating in unsigned keeps overflow defined: INT64_MAX + 1 comes back as
            // INT64_MIN. An empty sum is integer 0, not null.
            s += static_cast<std::uint64_t>(v.as_int());
          }
          return Value::integer(static_cast<std::int64_t>(s));
        } else if constexpr (std::is_same_v<N, AggExpr::Mean>) {
          // An empty mean is null rather than 0/0. The divisor counts only the values handed in,
          // which are non-null.
          if (values.empty()) return Value::null();
          numeric_check("mean expects numeric values, got {}");
          return Value::floating(float_sum() / static_cast<double>(values.size()));
        } else if constexpr (std::is_same_v<N, AggExpr::List>) {
          return Value::list(std::move(values));
        } else if constexpr (std::is_same_v<N, AggExpr::First>) {
          // First and last follow the order the values were pushed, which for neighbours is the
          // outgoing edge order.
          return values.empty() ? Value::null() : std::move(values.front());
        } else if constexpr (std::is_same_v<N, AggExpr::Last>) {
          return values.empty() ? Value::null() : std::move(values.back());
        } else {
          internal_error("unaliased aggregation is an Alias");
        }
      },
      kind.node);
}

namespace {

// An expression bound to the edge table and a node table: each Col leaf reads the
// edge column of that name when there is one, else the node column.
class NeighborEvaluator {
 public:
  // The edge schema is searched before the node schema, so an edge column hides a node column of
  // the same name. A name found in neither leaves the leaf without an array.
  NeighborEvaluator(const ExprProgram& program, const arrow::RecordBatch& nodes,
                    const arrow::RecordBatch& edges)
      : program_(program), columns_(program.col_leaves()) {
    for (const ExprInstr& in : program.code()) {
      if (in.kind != ExprInstr::Kind::Col) continue;
      Leaf& leaf = columns_[in.leaf];
      int i = frame::first_field_index(*edges.schema(), in.name);
      if (i >= 0) {
        leaf.array = edges.column(i);
        leaf.from_edges = true;
        continue;
      }
      i = frame::first_field_index(*nodes.schema(), in.name);
      if (i >= 0) leaf.array = nodes.column(i);
    }
  }

  // node_row indexes the node batch and edge_row the edge batch. scratch_ is handed to every run,
  // so one evaluator serves one caller at a time.
  Value eval(std::int64_t node_row, std::int64_t edge_row) {
    return program_.run(
        [&](const ExprInstr& in) -> Value {
          if (in.kind == ExprInstr::Kind::PatternCol) {
            throw GFError::unsupported_operation(fmt::format(
                "PatternCol({}.{}) requires PatternMatch execution", in.name, in.field));
          }
          const Leaf& leaf = columns_[in.leaf];
          // An unbound column is reported only when its leaf is actually read.
          if (!leaf.array) throw GFError::column_not_found(in.name);
          return read_array_value(*leaf.array, leaf.from_edges ? edge_row : node_row, in.name);
        },
        scratch_);
  }

 private:
  struct Leaf {
    std::shared_ptr<arrow::Array> array;
    bool from_edges = false;
  };
  const ExprProgram& program_;
  std::vector<Leaf> columns_;
  std::vector<Value> scratch_;
};

// Aggregates node after node over one graph, with the expression bound once.
class NodeAggregator {
 public:
  NodeAggregator(const GraphFrame& graph, std::string_view edge_type, const AggExpr& agg)
      : graph_(graph), edge_type_(edge_type), agg_(agg) {
    const AggExpr& kind = agg.unaliased();
    if (const Expr* e = kind.input_expr()) {
      program_ = std::make_unique<ExprProgram>(ExprProgram::compile(*e));
      evaluator_ = std::make_unique<NeighborEvaluator>(*program_, *graph.nodes().batch(),
                                                       *graph.edges().batch());
    }
  }

  // The reference members and the string_view edge type must outlive the aggregator.
  Value for_node(std::string_view id) {
    const EdgeFrame& edges = graph_.edges();
    std::vector<Value> values;
    const auto li = edges.node_row_idx(id);
    // A node without a row index has no edges and gets the empty result: count 0, sum 0, mean,
    // first and last null.
    if (!li) return reduce_agg_values(agg_, std::move(values));  // the empty result
    // The type and destination columns are fetched on the first node that has edges, then reused
    // for later nodes.
    if (!types_) {
      types_ = frame::reserved_utf8_array(*edges.batch(), kTypeCol);
      dsts_ = frame::reserved_utf8_array(*edges.batch(), kDstCol);
    }
    std::int64_t count = 0;
    for (const std::uint32_t row : edges.out_edge_ids(*li)) {
      // Edges are matched by their type string; other types are skipped before any lookup.
      if (types_->GetView(row) != edge_type_) continue;
      if (!evaluator_) {
        ++count;  // count: no neighbour lookup, no evaluation
        continue;
      }
      const std::string_view dst = dsts_->GetView(row);
      const auto node_row = graph_.node_row(dst);
      // A destination id with no node row is NodeNotFound, even if later edges would be fine.
      if (!node_row) throw GFError::node_not_found(std::string(dst));
      Value v = evaluator_->eval(*node_row, row);
      // Null values are dropped here, so reduce_agg_values never sees them.
      if (!v.is_null()) values.push_back(std::move(v));
    }
    if (!evaluator_) return Value::integer(count);
    return reduce_agg_values(agg_, std::move(values));
  }

 private:
  const GraphFrame& graph_;
  std::string_view edge_type_;
  const AggExpr& agg_;
  std::unique_ptr<ExprProgram> program_;
  std::unique_ptr<NeighborEvaluator> evaluator_;
  std::shared_ptr<arrow::StringArray> types_;
  std::shared_ptr<arrow::StringArray> dsts_;
};

}  // namespace

Value evaluate_neighbor_expr(const arrow::RecordBatch& neighbor, const arrow::RecordBatch& edges,
                             std::int64_t edge_row, const Expr& expr) {
  // Compiles the expression on every call. The neighbour batch is read at row 0.
  const ExprProgram program = ExprProgram::compile(expr);
  NeighborEvaluator ev(program, neighbor, edges);
  return ev.eval(0, edge_row);
}

Value aggregate_for_node(const GraphFrame& graph, std::string_view id, std::string_view edge_type,
                         const AggExpr& agg) {
  // Builds a fresh aggregator, and so compiles the expression, on each call.
  NodeAggregator a(graph, edge_type, agg);
  return a.for_node(id);
}

NodeFrame aggregate_neighbors(const GraphFrame& graph, const NodeFrame& nodes,
                              std::string_view edge_type, const AggExpr& agg) {
  // Name and type are resolved before any row, so a bad expression fails even on an empty node
  // table.
  std::string name = agg_output_name(agg);
  std::shared_ptr<arrow::DataType> type = agg_output_type(graph, agg);
  NodeAggregator a(graph, edge_type, agg);
  const auto ids = nodes.id_column();
  std::vector<Value> values;
  values.reserve(static_cast<std::size_t>(ids->length()));
  // One value per id row, in row order, which aligns the appended column with the table.
  for (std::int64_t r = 0; r < ids->length(); ++r) values.push_back(a.for_node(ids->GetView(r)));
  return append_node_column(nodes, std::move(name), std::move(type), std::move(values));
}

}  // namespace vormid
