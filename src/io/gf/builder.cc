#include "io/gf/builder.hpp"

#include <functional>
#include <utility>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/frame/edge_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/schema/resolution.hpp"
#include "core/schema/schema.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/run_each.hpp"

namespace vormid::io::gf {
namespace {

// ---- declared property types ----

// Checks each statement's properties against the fields declared for its labels (or
// its edge type), keeping the first failure of each kind of statement. A property is
// looked up by name: in a map made once per edge type or per label with a short field
// list, and through the resolution for a label with a long one (copying every long
// list would cost the sum of their lengths: n * n / 2 for a chain of n labels each
// adding a field). A statement may carry millions of labels and properties, a schema
// millions of fields: each is a step towards the next interrupt check.
class PropertyCheck final : public StatementSink {
 public:
  // `resolution` (over `schema`'s node schemas) may be null when there are none.
  PropertyCheck(const Schema& schema, const LabelResolution* resolution)
      : schema_(schema),
        resolution_(resolution),
        labels_(new_with_own_keys<HashMap<std::string_view, LabelFields>>()),
        edge_types_(new_with_own_keys<HashMap<std::string_view, FieldsByName>>()) {}

  std::optional<GFError> node_error;
  std::optional<GFError> edge_error;

  void node(const NodeStatement& s) override {
    if (node_error || schema_.node_schemas.empty()) return;
    for (std::string_view label : s.labels) {
      interrupt_.step();
      const LabelFields* fields = label_fields(label);
      if (node_error) return;
      if (fields == nullptr || fields->count == 0) continue;
      const auto find = [&](std::string_view name) -> const FieldDef* {
        if (!fields->by_name) return resolution_->field(fields->label, name);
        auto it = fields->by_name->find(name);
        return it == fields->by_name->end() ? nullptr : it->second;
      };
      if (check(s.props, s.lits, find, [&] { return fmt::format("node {}:{}", s.id, label); },
                node_error)) {
        return;
      }
    }
  }

  void edge(const EdgeStatement& s) override {
    if (edge_error || schema_.edge_schemas.empty()) return;
    auto known = edge_types_.find(s.edge_type);
    if (known == edge_types_.end()) {
      auto declared = schema_.edge_schemas.find(s.edge_type);
      if (declared == schema_.edge_schemas.end()) return;
      const auto address = [](const FieldDef& f) { return &f; };
      known = edge_types_.emplace(declared->first, by_name(declared->second.fields, address)).first;
    }
    const FieldsByName& fields = known->second;
    if (fields.empty()) return;
    const auto find = [&](std::string_view name) -> const FieldDef* {
      auto it = fields.find(name);
      return it == fields.end() ? nullptr : it->second;
    };
    check(s.props, s.lits, find,
          [&] { return fmt::format("edge {} -[{}]-> {}", s.src, s.edge_type, s.dst); },
          edge_error);
  }

 private:
  // The first field of each name (keys view the fields' names).
  using FieldsByName = HashMap<std::string_view, const FieldDef*>;

  // Labels with at most this many fields get a map of their own.
  static constexpr std::size_t kMappedFields = 64;

  struct LabelFields {
    std::string_view label;  // the schema's key, which outlives the check
    std::size_t count = 0;
    std::optional<FieldsByName> by_name;  // for a short list
  };

  template <class Fields, class Address>
  FieldsByName by_name(const Fields& fields, Address address) {
    auto out = new_with_own_keys<FieldsByName>(fields.size());
    for (const auto& f : fields) {
      interrupt_.step();
      const FieldDef* field = address(f);
      out.try_emplace(field->name, field);
    }
    return out;
  }

  // The fields of `label`, or null when it is not declared; sets node_error when it
  // does not resolve. Made on first use.
  const LabelFields* label_fields(std::string_view label) {
    auto known = labels_.find(label);
    if (known != labels_.end()) return &known->second;
    auto declared = schema_.node_schemas.find(label);
    if (declared == schema_.node_schemas.end()) return nullptr;
    if (!resolution_->resolves(label)) {
      node_error = resolution_->error(label);
      return nullptr;
    }
    LabelFields fields{declared->first, resolution_->field_count(label), std::nullopt};
    if (fields.count <= kMappedFields) {
      fields.by_name = by_name(resolution_->fields(label), [](const FieldDef* f) { return f; });
    }
    return &labels_.emplace(declared->first, std::move(fields)).first->second;
  }

  // Each property against the field of its name (`find`); true when one fails.
  template <class Find, class Context>
  bool check(std::span<const Prop> props, std::span<const Lit> lits, Find&& find,
             Context&& context, std::optional<GFError>& error) {
    for (const Prop& p : props) {
      interrupt_.step();
      const FieldDef* field = find(p.key);
      if (field == nullptr) continue;
      if (!gf_value_matches_type(to_gf_value(&lits[p.value]), field->ty)) {
        error = GFError::type_mismatch(fmt::format("{}: property {} does not match declared type {}",
                                                   context(), p.key, field->ty.debug()));
        return true;
      }
    }
    return false;
  }

  const Schema& schema_;
  const LabelResolution* resolution_;
  HashMap<std::string_view, LabelFields> labels_;
  HashMap<std::string_view, FieldsByName> edge_types_;
  InterruptEvery interrupt_{kPartsPerInterruptCheck};
};

// The type declared for each property name across the schemas of one kind: the
// first field of that name in each schema; several schemas must agree, or there is
// none. For nodes, a label whose fields cannot be resolved leaves every name without
// a declared type.
//
// The resolved fields of a label that resolves hold one field per name, whose type is
// that of every declaration of the name on the label's chain (an override cannot
// change it). So when every label resolves, the types met across all resolved fields
// are exactly those of all declarations: reading the declarations gives the same
// answer without resolving any label's list.
class DeclaredTypes {
 public:
  // `resolution` is over `schema`'s node schemas, for nodes.
  DeclaredTypes(const Schema* schema, const LabelResolution* resolution, bool nodes)
      : types_(new_with_own_keys<HashMap<std::string, GFType>>()),
        conflicts_(new_with_own_keys<HashSet<std::string>>()) {
    if (schema == nullptr) return;
    if (nodes) {
      if (!resolution->all_resolve()) {
        none_ = true;
        return;
      }
      for (const auto& [label, declared] : schema->node_schemas) add(declared.fields);
    } else {
      for (const auto& [type, declared] : schema->edge_schemas) add(declared.fields);
    }
  }

  std::optional<GFType> find(std::string_view name) const {
    if (none_ || conflicts_.contains(name)) return std::nullopt;
    auto it = types_.find(name);
    if (it == types_.end()) return std::nullopt;
    return it->second;
  }

 private:
  // The first field of each name in one schema.
  void add(const std::vector<FieldDef>& fields) {
    auto seen = new_with_own_keys<HashSet<std::string_view>>(fields.size());
    for (const FieldDef& f : fields) {
      interrupt_.step();
      if (!seen.insert(f.name).second) continue;
      auto it = types_.find(f.name);
      if (it == types_.end()) {
        types_.emplace(f.name, f.ty);
      } else if (!(it->second == f.ty)) {
        conflicts_.insert(f.name);
      }
    }
  }

  bool none_ = false;
  HashMap<std::string, GFType> types_;
  HashSet<std::string> conflicts_;
  InterruptEvery interrupt_{kPartsPerInterruptCheck};
};

// ---- column planning and building ----

struct ColumnPlan {
  std::string name;
  std::vector<PropertyColumn*> parts;  // per part; null where the part never names it
  std::shared_ptr<arrow::DataType> type;
  std::optional<ValueType> value_type;  // when the type is one inference can give
  bool nullable = false;
};

using TableOf = PropertyTable& (ChunkTables::*)();

// The columns of all parts in order of first appearance.
std::vector<ColumnPlan> collect_columns(ParsedText& parsed, TableOf table) {
  std::vector<ColumnPlan> plans;
  auto index = new_with_own_keys<HashMap<std::string, std::size_t>>();
  const std::size_t n = parsed.parts.size();
  InterruptEvery interrupt(kPartsPerInterruptCheck);
  for (std::size_t i = 0; i < n; ++i) {
    for (auto& column : ((*parsed.parts[i]).*table)().columns()) {
      interrupt.step();
      auto [it, added] = index.try_emplace(column->name(), plans.size());
      if (added) {
        ColumnPlan& plan = plans.emplace_back();
        plan.name = column->name();
        plan.parts.assign(n, nullptr);
      }
      plans[it->second].parts[i] = column.get();
    }
  }
  return plans;
}

// Decides the column's type and nullability, or throws its planning failure.
void plan_column(ColumnPlan& plan, const DeclaredTypes& declared,
                 const std::vector<std::size_t>& part_rows) {
  ValueType merged;
  for (std::size_t i = 0; i < plan.parts.size(); ++i) {
    PropertyColumn* column = plan.parts[i];
    if (column == nullptr) {
      if (part_rows[i] > 0) plan.nullable = true;
      continue;
    }
    if (column->plan_error()) throw *column->plan_error();
    column->pad_to(part_rows[i]);
    plan.nullable = plan.nullable || column->nullable();
    const std::optional<ValueType> next = try_merge_types(merged, column->type());
    if (!next) internal_error("column types of the parts of a .gf text do not merge");
    merged = *next;
  }
  if (!merged.is_null() && !merged.has_open_items()) {
    plan.value_type = merged;
    plan.type = to_arrow(merged);
    return;
  }
  // Nothing but nulls, or lists whose items never had a value: a declaration decides.
  const std::optional<GFType> decl = declared.find(plan.name);
  if (!decl) throw GFError::cannot_infer_type(plan.name);
  std::shared_ptr<arrow::DataType> type = decl->to_arrow_dtype();
  if (merged.is_null()) {
    plan.type = type;
    plan.value_type = from_arrow(*type);
    return;
  }
  const std::optional<ValueType> fixed = from_arrow(*type);
  const std::optional<ValueType> joined = fixed ? try_merge_types(merged, *fixed) : std::nullopt;
  if (!joined || joined->has_open_items()) throw GFError::cannot_infer_type(plan.name);
  plan.value_type = joined;
  plan.type = to_arrow(*joined);
}

std::shared_ptr<arrow::Array> concat(std::vector<std::shared_ptr<arrow::Array>> arrays) {
  if (arrays.size() == 1) return std::move(arrays.front());
  auto out = unwrap_arrow(arrow::Concatenate(arrays));
  return out;
}

// Throws the column's building failure, if it has one: a type the builder cannot
// make, or its first value that could not be stored.
void check_buildable(const ColumnPlan& plan) {
  if (!plan.value_type || !buildable(*plan.value_type)) {
    throw GFError::unsupported_operation(
        fmt::format("SER-004 frame builder does not support column {} with type {} yet",
                    plan.name, text::arrow_type_name(plan.type)));
  }
  for (PropertyColumn* column : plan.parts) {
    if (column != nullptr && column->build_error()) throw *column->build_error();
  }
}

// The column, its parts joined (a part that never names it gives nulls).
std::shared_ptr<arrow::Array> finish_column(const ColumnPlan& plan,
                                            const std::vector<std::size_t>& part_rows) {
  std::vector<std::shared_ptr<arrow::Array>> arrays;
  for (std::size_t i = 0; i < plan.parts.size(); ++i) {
    if (plan.parts[i] != nullptr) {
      arrays.push_back(plan.parts[i]->finish(*plan.value_type, part_rows[i]));
    } else if (part_rows[i] > 0) {
      arrays.push_back(unwrap_arrow(
          arrow::MakeArrayOfNull(plan.type, static_cast<std::int64_t>(part_rows[i]))));
    }
  }
  if (arrays.empty()) return unwrap_arrow(arrow::MakeArrayOfNull(plan.type, 0));
  return concat(std::move(arrays));
}

// A table under construction: its fields, and one task per column that makes it.
struct TableBuild {
  arrow::FieldVector fields;
  std::vector<std::function<std::shared_ptr<arrow::Array>()>> columns;
  std::vector<ColumnPlan> plans;

  // A reserved column: the parts' own columns, joined.
  template <class Finish>
  void add_reserved(ParsedText& parsed, std::shared_ptr<arrow::Field> field, Finish finish) {
    fields.push_back(std::move(field));
    columns.push_back([&parsed, finish] {
      std::vector<std::shared_ptr<arrow::Array>> arrays;
      for (auto& part : parsed.parts) arrays.push_back(finish(*part));
      return concat(std::move(arrays));
    });
  }

  // The property columns, planned and checked in column order (planning failures of
  // every column come before building failures of any).
  void add_properties(ParsedText& parsed, TableOf table, const DeclaredTypes& declared,
                      const std::vector<std::size_t>& part_rows) {
    plans = collect_columns(parsed, table);
    // A statement may give millions of columns.
    InterruptEvery interrupt(kPartsPerInterruptCheck);
    for (ColumnPlan& plan : plans) {
      interrupt.step();
      plan_column(plan, declared, part_rows);
    }
    for (const ColumnPlan& plan : plans) {
      interrupt.step();
      check_buildable(plan);
    }
    for (const ColumnPlan& plan : plans) {
      interrupt.step();
      fields.push_back(arrow::field(plan.name, plan.type, plan.nullable));
      columns.push_back([&plan, &part_rows] { return finish_column(plan, part_rows); });
    }
  }

  // The record batch, its columns made on the pool. Ctrl-C, or a column that fails,
  // is reported as run_each reports it: Interrupted first, else the first failing
  // column in column order, whichever worker met it.
  std::shared_ptr<arrow::RecordBatch> finish(std::size_t rows) {
    arrow::ArrayVector arrays(columns.size());
    run_each(columns.size(), [&](std::size_t i) {
      check_interrupt();  // on the calling thread's share of the columns
      arrays[i] = columns[i]();
    });
    check_interrupt();
    return arrow::RecordBatch::Make(arrow::schema(std::move(fields)),
                                    static_cast<std::int64_t>(rows), std::move(arrays));
  }
};

std::vector<std::size_t> rows_of(ParsedText& parsed, std::size_t (ChunkTables::*rows)() const) {
  std::vector<std::size_t> out;
  for (auto& part : parsed.parts) out.push_back(((*part).*rows)());
  return out;
}

std::size_t total(const std::vector<std::size_t>& rows) {
  std::size_t n = 0;
  for (std::size_t r : rows) n += r;
  return n;
}

NodeFrame build_nodes(ParsedText& parsed, const Schema* schema,
                      const LabelResolution* resolution) {
  const std::vector<std::size_t> rows = rows_of(parsed, &ChunkTables::node_rows);
  const DeclaredTypes declared(
      schema != nullptr && !schema->node_schemas.empty() ? schema : nullptr, resolution, true);
  TableBuild table;
  table.add_reserved(parsed, arrow::field("_id", arrow::utf8(), false),
                     [](ChunkTables& t) { return t.finish_ids(); });
  table.add_reserved(parsed,
                     arrow::field("_label", arrow::list(arrow::field("item", arrow::utf8(), true)), false),
                     [](ChunkTables& t) { return t.finish_labels(); });
  table.add_properties(parsed, &ChunkTables::node_props, declared, rows);
  return NodeFrame::from_record_batch(table.finish(total(rows)));
}

EdgeFrame build_edges(ParsedText& parsed, const Schema* schema) {
  const std::vector<std::size_t> rows = rows_of(parsed, &ChunkTables::edge_rows);
  const DeclaredTypes declared(
      schema != nullptr && !schema->edge_schemas.empty() ? schema : nullptr, nullptr, false);
  TableBuild table;
  table.add_reserved(parsed, arrow::field("_src", arrow::utf8(), false),
                     [](ChunkTables& t) { return t.finish_sources(); });
  table.add_reserved(parsed, arrow::field("_dst", arrow::utf8(), false),
                     [](ChunkTables& t) { return t.finish_targets(); });
  table.add_reserved(parsed, arrow::field("_type", arrow::utf8(), false),
                     [](ChunkTables& t) { return t.finish_types(); });
  table.add_reserved(parsed, arrow::field("_direction", arrow::int8(), false),
                     [](ChunkTables& t) { return t.finish_directions(); });
  table.add_properties(parsed, &ChunkTables::edge_props, declared, rows);
  return EdgeFrame::from_record_batch(table.finish(total(rows)));
}

}  // namespace

bool parts_join_cleanly(const ParsedText& parsed) {
  for (const auto& part : parsed.parts) {
    if (part->any_error()) return false;
  }
  InterruptEvery interrupt(kPartsPerInterruptCheck);
  for (TableOf table : {&ChunkTables::node_props, &ChunkTables::edge_props}) {
    auto types = new_with_own_keys<HashMap<std::string, ValueType>>();
    for (const auto& part : parsed.parts) {
      for (const auto& column : ((*part).*table)().columns()) {
        interrupt.step();
        auto [it, added] = types.try_emplace(column->name(), column->type());
        if (added) continue;
        const std::optional<ValueType> merged = try_merge_types(it->second, column->type());
        if (!merged) return false;
        it->second = *merged;
      }
    }
  }
  return true;
}

GraphFrame build_graph(FileBytes&& text, ParsedText&& parsed) {
  // The graph takes the declarations themselves: a copy would cost (and, unlike every
  // other step linear in their size, never stop on Ctrl-C) as much as reading them.
  std::shared_ptr<const Schema> schema;
  if (!parsed.header.schema.node_schemas.empty() || !parsed.header.schema.edge_schemas.empty()) {
    schema = std::make_shared<const Schema>(std::move(parsed.header.schema));
  }
  const Schema& declared = schema ? *schema : parsed.header.schema;
  // Every label resolved once, for the property checks and the column types.
  std::optional<LabelResolution> resolution;
  if (!declared.node_schemas.empty()) resolution.emplace(declared);
  PropertyCheck check(declared, resolution ? &*resolution : nullptr);
  if (schema) {
    GfHeader scratch;
    walk_text(text.view(), 0, text.size(), true, scratch, check);
  }
  text.release();

  if (check.node_error) throw *check.node_error;
  NodeFrame nodes = build_nodes(parsed, schema.get(), resolution ? &*resolution : nullptr);
  resolution.reset();
  check_interrupt();
  if (check.edge_error) throw *check.edge_error;
  EdgeFrame edges = build_edges(parsed, schema.get());
  parsed.parts.clear();
  check_interrupt();
  return GraphFrame::new_with_schema(std::move(nodes), std::move(edges), std::move(schema), true);
}

}  // namespace vormid::io::gf
