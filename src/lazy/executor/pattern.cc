/*
 * Lays a pattern onto the graph by growing a table of binding rows. roots binds the first step's
 * from alias for each frontier node that the edge table knows and whose label fits. run_step then
 * turns each row into one row per accepted candidate of its step, and apply_where drops rows whose
 * predicate is false. Candidates come from the edge table's adjacency, either one hop directly or
 * many hops through VariableHopCollector's depth-first search. Bound values are edge-local node
 * indexes or edge rows, which node_row and edge_row turn into table rows when fields are read for
 * the where clause and for the output columns.
 */
#include "lazy/executor/pattern.hpp"

#include <arrow/api.h>
#include <arrow/compute/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/util/arrow_init.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/interrupt.hpp"
#include "lazy/executor/expr_eval.hpp"
#include "lazy/executor/expr_program.hpp"
#include "lazy/executor/traversal.hpp"
#include "lazy/executor/value_array.hpp"

namespace vormid {

std::string_view pattern_alias_kind_name(PatternAliasKind kind) {
  return kind == PatternAliasKind::Node ? "Node" : "Edge";
}

std::vector<PatternCandidate> single_hop_pattern_candidates(const EdgeFrame& edges,
                                                            std::uint32_t node,
                                                            const PatternStep& step) {
  std::vector<PatternCandidate> out;
  // Any selects every edge type, so the per-edge type test is skipped.
  const bool any_type = std::holds_alternative<EdgeTypeSpec::Any>(step.edge_type.node);
  auto add = [&](std::span<const std::uint32_t> nbrs, std::span<const std::uint32_t> rows) {
    // Neighbours and edge rows are read as parallel lists; taking the shorter length keeps k
    // within both.
    const std::size_t n = std::min(nbrs.size(), rows.size());
    for (std::size_t k = 0; k < n; ++k) {
      if (any_type || step.edge_type.matches(edges.edge_type_at(rows[k]))) {
        out.push_back(PatternCandidate{rows[k], nbrs[k]});
      }
    }
  };
  switch (step.direction) {
    case Direction::Out:
      add(edges.out_neighbors(node), edges.out_edge_ids(node));
      break;
    case Direction::In:
      add(edges.in_neighbors(node), edges.in_edge_ids(node));
      break;
    case Direction::Both:
      add(edges.out_neighbors(node), edges.out_edge_ids(node));
      add(edges.in_neighbors(node), edges.in_edge_ids(node));
      break;
    // None yields no candidates, so the step matches nothing unless it is optional.
    case Direction::None:
      break;
  }
  return out;
}

namespace {

// Depth-first enumeration of simple paths with an explicit stack. The two node sets
// are kept between searches and cleared through the list of nodes each one touched,
// so a search costs what it visits, not the size of the graph.
class VariableHopCollector {
 public:
  // Both flag vectors are sized by the edge table's node count; local indexes at or above it are
  // never entered.
  explicit VariableHopCollector(const EdgeFrame& edges)
      : edges_(edges), collected_(edges.node_count(), 0), on_path_(edges.node_count(), 0) {}

  // Returns the nodes reached at depths lo to hi along simple paths from start, with no node
  // reported twice.
  std::vector<PatternCandidate> collect(std::uint32_t start, const PatternStep& step,
                                        std::uint32_t lo, std::uint32_t hi) {
    std::vector<PatternCandidate> out;
    // One frame per node on the current path: its candidate list is built once, when the node is
    // entered, and pos walks through it.
    struct Frame {
      std::uint32_t node;
      std::uint32_t depth;
      std::vector<PatternCandidate> next;
      std::size_t pos = 0;
    };
    std::vector<Frame> stack;
    // Reports `node` at `depth` and, below the depth bound, opens its frame.
    auto enter = [&](std::uint32_t node, std::uint32_t depth) {
      // collected_ stops a node from being reported twice when several paths reach it within the
      // bounds; with lo 1, hi 2 and edges a→b, a→c, b→c, c is reported once, by whichever path
      // reaches it first.
      if (depth >= lo && !collected_[node]) {
        collected_[node] = 1;
        collected_touched_.push_back(node);
        out.push_back(PatternCandidate{std::nullopt, node});
      }
      // At the upper bound no frame is opened, so the node's neighbours are never computed; false
      // tells the caller to take it off the path at once.
      if (depth == hi) return false;
      stack.push_back(Frame{node, depth, single_hop_pattern_candidates(edges_, node, step)});
      return true;
    };
    // A start outside the table opens no frame and yields nothing. Marking the start on the path
    // stops any path from returning through it, and at depth 0 it is reported only when lo is 0.
    if (start < on_path_.size()) {
      on_path_[start] = 1;
      enter(start, 0);
    }
    // The number of simple paths grows exponentially with the hop bound: the search
    // can be interrupted (core/util/interrupt.hpp).
    InterruptEvery interrupt(4096);
    while (!stack.empty()) {
      interrupt.step();
      // Only f.pos and f.depth are read before enter, because enter's push_back can reallocate the
      // stack and leave f dangling.
      Frame& f = stack.back();
      // An exhausted frame takes its node off the path, so other branches may pass through that
      // node again.
      if (f.pos == f.next.size()) {
        on_path_[f.node] = 0;
        stack.pop_back();
        continue;
      }
      const std::uint32_t v = f.next[f.pos++].node;
      // Skipping nodes already on the path keeps every path simple; indexes out of range are
      // skipped as well.
      if (v >= on_path_.size() || on_path_[v]) continue;
      on_path_[v] = 1;
      const std::uint32_t depth = f.depth + 1;
      if (!enter(v, depth)) on_path_[v] = 0;  // a leaf leaves the path at once
    }
    // Clearing only the touched entries leaves both vectors all zero, so the next collect on the
    // same collector starts clean without paying for the whole graph.
    if (start < on_path_.size()) on_path_[start] = 0;
    for (const std::uint32_t n : collected_touched_) collected_[n] = 0;
    collected_touched_.clear();
    return out;
  }

 private:
  const EdgeFrame& edges_;
  std::vector<std::uint8_t> collected_;
  std::vector<std::uint8_t> on_path_;
  std::vector<std::uint32_t> collected_touched_;
};

}  // namespace

std::vector<PatternCandidate> variable_hop_pattern_candidates(const EdgeFrame& edges,
                                                              std::uint32_t start,
                                                              const PatternStep& step,
                                                              std::uint32_t min_hops,
                                                              std::uint32_t max_hops) {
  // A fresh collector allocates two node-count vectors per call; Matcher instead keeps one
  // collector and reuses it.
  VariableHopCollector c(edges);
  return c.collect(start, step, min_hops, max_hops);
}

std::vector<std::pair<std::string, PatternAliasKind>> collect_pattern_aliases(
    const std::vector<PatternStep>& steps) {
  std::vector<std::pair<std::string, PatternAliasKind>> out;
  // A linear scan keeps the order of first appearance. For steps a-[e]->b and then b->e, e is met
  // first as an Edge and then as a Node, so the call throws.
  auto add = [&](const std::string& alias, PatternAliasKind kind) {
    for (const auto& [name, k] : out) {
      if (name != alias) continue;
      if (k != kind) {
        throw GFError::invalid_config(fmt::format("pattern alias '{}' is used as both {} and {}",
                                                  alias, pattern_alias_kind_name(k),
                                                  pattern_alias_kind_name(kind)));
      }
      return;
    }
    out.emplace_back(alias, kind);
  };
  for (const PatternStep& s : steps) {
    add(s.from_alias, PatternAliasKind::Node);
    if (s.edge_alias) add(*s.edge_alias, PatternAliasKind::Edge);
    add(s.to_alias, PatternAliasKind::Node);
  }
  return out;
}

namespace {

// Binding rows hold one entry per alias slot.
constexpr std::int64_t kUnbound = -2;  // the alias is not in the row
constexpr std::int64_t kAbsent = -1;   // bound to "no match" by an optional step
using BindingRow = std::vector<std::int64_t>;

// Binds a slot; false on a conflict with a different value already held.
bool bind_slot(BindingRow& row, std::uint32_t slot, std::int64_t value) {
  // Rebinding a slot that holds 3 to the value 3 succeeds and to 4 fails; this is how a repeated
  // alias, as in a cycle a->b->a, forces the path back onto the node bound first.
  if (row[slot] == kUnbound) {
    row[slot] = value;
    return true;
  }
  return row[slot] == value;
}

// The aliases' slots (in order of first appearance) and the kind each was first met
// with; the kind conflict itself is reported after matching.
struct AliasSlots {
  std::vector<std::string> names;
  std::vector<PatternAliasKind> kinds;

  std::optional<std::uint32_t> find(std::string_view alias) const {
    for (std::uint32_t i = 0; i < names.size(); ++i) {
      if (names[i] == alias) return i;
    }
    return std::nullopt;
  }
  // An alias met again keeps its first slot and its first kind, so every step that names it reads
  // and writes the same entry of the row.
  std::uint32_t add(const std::string& alias, PatternAliasKind kind) {
    if (auto i = find(alias)) return *i;
    names.push_back(alias);
    kinds.push_back(kind);
    return static_cast<std::uint32_t>(names.size() - 1);
  }
};

class Matcher {
 public:
  // Slots are assigned in the same from, edge, to order that collect_pattern_aliases uses, so both
  // walks see the aliases in one order.
  Matcher(const GraphFrame& graph, const Pattern& pattern)
      : graph_(graph),
        edges_(graph.edges()),
        pattern_(pattern),
        local_ids_(build_edge_node_ids(edges_)) {
    for (const PatternStep& s : pattern.steps()) {
      StepSlots ss;
      ss.from = slots_.add(s.from_alias, PatternAliasKind::Node);
      if (s.edge_alias) ss.edge = slots_.add(*s.edge_alias, PatternAliasKind::Edge);
      ss.to = slots_.add(s.to_alias, PatternAliasKind::Node);
      step_slots_.push_back(ss);
    }
  }

  const AliasSlots& slots() const { return slots_; }

  // Frontier nodes with no local index in the edge table, or lacking the first alias's label,
  // start no row; in each root row every slot except the first alias's is kUnbound. front() needs
  // a step, which check_steps guarantees before a Matcher is built.
  std::vector<BindingRow> roots(const NodeFrame& frontier) {
    std::vector<BindingRow> rows;
    const auto ids = frontier.id_column();
    const std::string& first = pattern_.steps().front().from_alias;
    for (std::int64_t r = 0; r < ids->length(); ++r) {
      const auto li = edges_.node_row_idx(ids->GetView(r));
      if (!li || !node_matches(*li, first)) continue;
      BindingRow row(slots_.names.size(), kUnbound);
      row[step_slots_.front().from] = *li;
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Each input row yields one output row per accepted candidate; a row with no candidate is kept
  // only when the step is optional.
  std::vector<BindingRow> run_step(std::size_t j, std::vector<BindingRow> rows) {
    const PatternStep& step = pattern_.steps()[j];
    const PatternStepConstraint& c = pattern_.step_constraints()[j];
    const StepSlots& ss = step_slots_[j];
    std::vector<BindingRow> out;
    InterruptEvery interrupt(1024);
    for (BindingRow& row : rows) {
      interrupt.step();
      const std::int64_t from = row[ss.from];
      // A step's from alias must be bound by roots or by an earlier step; for steps a->b then
      // c->d, c is still unbound here and the match throws.
      if (from == kUnbound) {
        throw GFError::invalid_config(fmt::format(
            "pattern step requires alias '{}' to be bound before execution", step.from_alias));
      }
      bool matched = false;
      // A from alias bound absent by an earlier optional step has no node to expand, so only the
      // optional branch below can keep the row.
      if (from != kAbsent) {
        const auto node = static_cast<std::uint32_t>(from);
        // One-hop steps take single-hop candidates, which carry edge rows; all other steps go
        // through the shared collector, whose candidates carry none.
        std::vector<PatternCandidate> cands =
            (c.min_hops == 1 && c.max_hops == 1)
                ? single_hop_pattern_candidates(edges_, node, step)
                : variable_hops().collect(node, step, c.min_hops, c.max_hops);
        for (const PatternCandidate& cand : cands) {
          if (!node_matches(cand.node, step.to_alias)) continue;
          BindingRow copy = row;
          // A to alias that is already bound, such as the first node of a cycle, accepts only the
          // candidate equal to it.
          if (!bind_slot(copy, ss.to, cand.node)) continue;
          if (ss.edge) {
            // A candidate without an edge row cannot bind an edge alias, so it is dropped.
            if (!cand.edge_row || !bind_slot(copy, *ss.edge, *cand.edge_row)) continue;
          }
          out.push_back(std::move(copy));
          matched = true;
        }
      }
      // With no match, an optional step keeps the row with to and edge bound absent; if either
      // already holds a node or an edge, the bind fails and the row is dropped.
      if (!matched && c.optional) {
        BindingRow copy = row;
        if (!bind_slot(copy, ss.to, kAbsent)) continue;
        if (ss.edge && !bind_slot(copy, *ss.edge, kAbsent)) continue;
        out.push_back(std::move(copy));
      }
    }
    return out;
  }

  // Whether the node at local index `node` carries the label the alias requires.
  bool node_matches(std::uint32_t node, const std::string& alias) {
    const PatternNodeConstraint* nc = pattern_.node_constraint(alias);
    // Without a constraint or a label, any node matches and the label column is never read.
    if (nc == nullptr || !nc->label) return true;
    const std::uint32_t row = node_row(node, alias);
    // The label column is looked up once and cached in labels_ for later calls.
    if (!labels_) {
      labels_ = frame::column_by_name(*graph_.nodes().batch(), kLabelCol);
      if (!labels_) throw GFError::column_not_found(std::string(kLabelCol));
    }
    // A list of Utf8 goes straight to node_has_label; any other type is read as a generic Value
    // and must still turn out to be a list.
    if (labels_->type_id() == arrow::Type::LIST &&
        static_cast<const arrow::ListType&>(*labels_->type()).value_type()->id() ==
            arrow::Type::STRING) {
      // A Null label cell throws rather than simply failing to match.
      if (labels_->IsNull(row)) {
        throw GFError::type_mismatch("node label column must be a list, got Null");
      }
      return node_has_label(static_cast<const arrow::ListArray&>(*labels_), row, *nc->label);
    }
    Value v = read_array_value(*labels_, row, kLabelCol);
    if (!v.is_list()) {
      throw GFError::type_mismatch(
          fmt::format("node label column must be a list, got {}", v.debug()));
    }
    // Items that are not strings never match the label.
    for (const Value& item : v.as_list()) {
      if (item.is_string() && item.as_string() == *nc->label) return true;
    }
    return false;
  }

  // The node row of a bound local index.
  std::uint32_t node_row(std::int64_t node, std::string_view alias) const {
    // Bound node values are local indexes, checked against local_ids_ before they are mapped to an
    // id.
    if (node < 0 || static_cast<std::uint64_t>(node) >= local_ids_.size()) {
      throw GFError::invalid_config(fmt::format(
          "pattern alias '{}' is not a valid edge-local node index: {}", alias, node));
    }
    const std::string_view id = local_ids_[static_cast<std::size_t>(node)];
    // The id is then looked up in the graph's node table; a node that the edge table knows but the
    // node table lacks throws NodeNotFound.
    const auto row = graph_.node_row(id);
    if (!row) throw GFError::node_not_found(std::string(id));
    return *row;
  }

  // The edge row of a bound edge value.
  std::uint32_t edge_row(std::int64_t edge, std::string_view alias) const {
    // A bound edge value already is the edge row, so only its range is checked.
    if (edge < 0 || static_cast<std::uint64_t>(edge) >= edges_.num_rows()) {
      throw GFError::invalid_config(
          fmt::format("pattern alias '{}' is not a valid edge row index: {}", alias, edge));
    }
    return static_cast<std::uint32_t>(edge);
  }

  // alias.field of one row, read from the alias's own table.
  Value field_value(const BindingRow& row, std::string_view alias, std::string_view field) const {
    const auto slot = slots_.find(alias);
    // An alias the pattern never names, or one that is still unbound, cannot be read.
    if (!slot || row[*slot] == kUnbound) {
      throw GFError::invalid_config(
          fmt::format("pattern predicate requires alias '{}' to be bound", alias));
    }
    const std::int64_t v = row[*slot];
    // An alias bound absent by an optional step reads as Null, so where predicates see Null for
    // missing matches.
    if (v == kAbsent) return Value::null();
    const bool is_edge = slots_.kinds[*slot] == PatternAliasKind::Edge;
    const arrow::RecordBatch& table = is_edge ? *edges_.batch() : *graph_.nodes().batch();
    // The field comes from the alias's own table: b.weight for a node alias b fails when only the
    // edge table has weight.
    const int col = frame::first_field_index(*table.schema(), field);
    if (col < 0) throw GFError::column_not_found(std::string(field));
    const std::uint32_t r = is_edge ? edge_row(v, alias) : node_row(v, alias);
    return read_array_value(*table.column(col), r, field);
  }

 private:
  struct StepSlots {
    std::uint32_t from = 0;
    std::optional<std::uint32_t> edge;
    std::uint32_t to = 0;
  };

  // Built on the first variable-hop step, so single-hop patterns never allocate the node-count
  // vectors; later rows and steps reuse it.
  VariableHopCollector& variable_hops() {
    if (!collector_) collector_ = std::make_unique<VariableHopCollector>(edges_);
    return *collector_;
  }

  const GraphFrame& graph_;
  const EdgeFrame& edges_;
  const Pattern& pattern_;
  std::span<const std::string_view> local_ids_;
  AliasSlots slots_;
  std::vector<StepSlots> step_slots_;
  std::shared_ptr<arrow::Array> labels_;
  std::unique_ptr<VariableHopCollector> collector_;
};

// Rejects an empty pattern, min_hops of 0, max_hops below min_hops, and an edge alias on any step
// that may take more than one hop.
void check_steps(const Pattern& pattern) {
  if (pattern.steps().empty()) {
    throw GFError::invalid_config("PatternMatch requires at least one step");
  }
  for (std::size_t j = 0; j < pattern.steps().size(); ++j) {
    const PatternStepConstraint& c = pattern.step_constraints()[j];
    if (c.min_hops == 0) {
      throw GFError::invalid_config(fmt::format("pattern step {} must use min_hops >= 1", j));
    }
    if (c.max_hops < c.min_hops) {
      throw GFError::invalid_config(fmt::format(
          "pattern step {} has max_hops {} smaller than min_hops {}", j, c.max_hops, c.min_hops));
    }
    // Because min_hops is at least 1, any step not bounded at exactly one hop has max_hops of 2 or
    // more and uses variable-hop candidates, which carry no edge row.
    if (c.max_hops >= 2 && pattern.steps()[j].edge_alias) {
      throw GFError::unsupported_operation(fmt::format(
          "pattern step {} cannot bind an edge alias across multi-hop traversal", j));
    }
  }
}

std::vector<BindingRow> apply_where(const Matcher& m, std::vector<BindingRow> rows,
                                    const Expr& where) {
  // The expression is compiled once and run per row, reusing scratch between runs.
  const ExprProgram program = ExprProgram::compile(where);
  std::vector<Value> scratch;
  std::vector<BindingRow> kept;
  InterruptEvery interrupt(1024);
  for (BindingRow& row : rows) {
    interrupt.step();
    Value v = program.run(
        [&](const ExprInstr& in) -> Value {
          // Only alias.field references can be resolved against a binding row, so a bare column
          // reference throws.
          if (in.kind == ExprInstr::Kind::Col) {
            throw GFError::unsupported_operation(fmt::format(
                "plain column reference '{}' is not supported in PatternMatch where clauses",
                in.name));
          }
          return m.field_value(row, in.name, in.field);
        },
        scratch);
    // A Null or non-bool result throws instead of dropping the row.
    if (!v.is_bool()) {
      throw GFError::type_mismatch(
          fmt::format("pattern where predicate must evaluate to bool, got {}", v.debug()));
    }
    if (v.as_bool()) kept.push_back(std::move(row));
  }
  return kept;
}

// Flat types whose cells can be gathered directly with Take.
bool is_scalar_output(arrow::Type::type id) {
  return id == arrow::Type::BOOL || id == arrow::Type::INT8 || id == arrow::Type::INT64 ||
         id == arrow::Type::DOUBLE || id == arrow::Type::STRING;
}

// One output column: the field's values for every row, typed as the field.
std::shared_ptr<arrow::Array> output_column(const Matcher& m, const std::vector<BindingRow>& rows,
                                            std::uint32_t slot, const std::string& alias,
                                            bool is_edge, const arrow::RecordBatch& table, int col) {
  const std::shared_ptr<arrow::Field>& field = table.schema()->field(col);
  const std::shared_ptr<arrow::Array>& source = table.column(col);
  // Null indices make Take emit null cells, which is how absent aliases become nulls.
  if (is_scalar_output(field->type()->id())) {
    // For flat types reading cells into values and building them back is a gather:
    // take the source rows directly (null for an absent alias).
    arrow::UInt32Builder idx;
    // Space for one index per binding row is reserved up front, as UnsafeAppend requires.
    check_arrow(idx.Reserve(static_cast<std::int64_t>(rows.size())));
    for (const BindingRow& row : rows) {
      const std::int64_t v = row[slot];
      if (v == kAbsent) {
        idx.UnsafeAppendNull();
      } else {
        // node_row and edge_row range-check each index here, which is why Take below skips its own
        // bounds check.
        idx.UnsafeAppend(is_edge ? m.edge_row(v, alias) : m.node_row(v, alias));
      }
    }
    std::shared_ptr<arrow::Array> indices = unwrap_arrow(idx.Finish());
    ensure_arrow_compute();
    return unwrap_arrow(arrow::compute::Take(arrow::Datum(source), arrow::Datum(indices),
                                             arrow::compute::TakeOptions::NoBoundsCheck()))
        .make_array();
  }
  // Other types, lists among them, are read cell by cell as Values and rebuilt with the field's
  // own type.
  std::vector<Value> values;
  values.reserve(rows.size());
  for (const BindingRow& row : rows) {
    const std::int64_t v = row[slot];
    if (v == kAbsent) {
      values.push_back(Value::null());
      continue;
    }
    const std::uint32_t r = is_edge ? m.edge_row(v, alias) : m.node_row(v, alias);
    values.push_back(read_array_value(*source, r, field->name()));
  }
  return build_value_array(field->type(), std::move(values));
}

}  // namespace

std::shared_ptr<arrow::RecordBatch> execute_pattern_match(const GraphFrame& graph,
                                                          const NodeFrame& frontier,
                                                          const Pattern& pattern,
                                                          const Expr* where) {
  // check_steps runs first, because Matcher, roots and run_step depend on a non-empty step list
  // and consistent hop bounds.
  check_steps(pattern);
  Matcher m(graph, pattern);
  std::vector<BindingRow> rows = m.roots(frontier);
  // Each step replaces rows with its own output, so once the set is empty it stays empty through
  // the later steps.
  for (std::size_t j = 0; j < pattern.steps().size(); ++j) rows = m.run_step(j, std::move(rows));
  // The where clause runs after all steps, when every alias is bound, possibly as absent.
  if (where != nullptr) rows = apply_where(m, std::move(rows), *where);

  // This call throws on alias kind conflicts that AliasSlots lets through, and it walks aliases in
  // the same from, edge, to order.
  const auto aliases = collect_pattern_aliases(pattern.steps());
  arrow::FieldVector fields;
  std::vector<std::shared_ptr<arrow::Array>> columns;
  for (const auto& [alias, kind] : aliases) {
    const bool is_edge = kind == PatternAliasKind::Edge;
    const arrow::RecordBatch& table = is_edge ? *graph.edges().batch() : *graph.nodes().batch();
    // Every alias returned here got a slot in the Matcher's constructor, so find always succeeds.
    const std::uint32_t slot = *m.slots().find(alias);
    for (int col = 0; col < table.num_columns(); ++col) {
      const auto& field = table.schema()->field(col);
      check_value_array_type(*field->type());
      auto array = output_column(m, rows, slot, alias, is_edge, table, col);
      // A non-nullable source field becomes nullable when an optional step has left absent rows.
      const bool nullable = field->nullable() || array->null_count() > 0;
      // Names join alias and field: alias a with field name gives a.name.
      fields.push_back(arrow::field(fmt::format("{}.{}", alias, field->name()), field->type(),
                                    nullable));
      columns.push_back(std::move(array));
    }
  }
  // Zero matches still produce every alias column, each with zero rows.
  auto batch = arrow::RecordBatch::Make(arrow::schema(std::move(fields)),
                                        static_cast<std::int64_t>(rows.size()), std::move(columns));
  check_arrow(batch->Validate());
  return batch;
}

}  // namespace vormid
