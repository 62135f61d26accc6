// Schema::validate_graph and first_violations: the violations of the declarations by
// a graph.
//
// The work is split so that it stays linear in the table and schema sizes: every
// declared label is resolved in one pass over the schema (resolution.hpp); then, once
// per label and once per edge type that occurs, each field is matched to its column
// and the checks it can ever fail are kept in a small plan; one pass over the node
// rows and one over the edge rows run the plans. A field whose column is present, of
// the right type and can trigger nothing (no null where required, not unique) costs
// nothing per row.
//
// What the walk finds goes to a sink that keeps the first violations and counts the
// rest without building them: validate_graph keeps them all, first_violations (for a
// SchemaValidation error) only what the error's message shows. A small hostile graph
// asks for rows x fields violations; past the kept ones each costs a count, not a
// record copying the row's id. Counting still visits every row and field check, each
// a step towards the next interrupt check.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/schema/resolution.hpp"
#include "core/schema/schema.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/text/value_text.hpp"
#include "core/util/arrow_type_eq.hpp"
#include "core/util/hash.hpp"
#include "core/util/interrupt.hpp"

namespace vormid {
namespace {

using Violation = SchemaValidationError;

// Rows (or labels, or field checks) between two interrupt checks.
constexpr std::uint32_t kRowsPerCheck = 4096;

// A label with at most this many resolved fields has its plan made from its whole list.
constexpr std::size_t kFieldsReadBack = 64;

// Reads a cell of a column as the 64-bit key that stands for its text.
using WordKey = std::uint64_t (*)(const arrow::Array&, std::int64_t);

// What one field of one label (or edge type) can report, decided once per label.
struct FieldCheck {
  enum class Kind : std::uint8_t {
    Missing,       // no column, field required: reported on every row
    TypeMismatch,  // column of another type: reported on every row
    Cells,         // column of the right type: nulls of a required field, repeats
  };
  FieldCheck(Kind kind, const FieldDef& field) : kind(kind), field(&field) {}

  Kind kind;
  const FieldDef* field;
  std::shared_ptr<arrow::Array> column;  // Cells; also keeps the viewed values alive
  bool check_nulls = false;              // Cells: required and the column has nulls
  // Cells of a unique field: the values met so far, by their one-value text. A Utf8
  // cell's text is its stored bytes, so those sets hold views into the column; a
  // column whose text is a one-to-one function of a 64-bit word (see word_key_of)
  // keeps the words, and renders a text only for a repeat.
  std::unique_ptr<HashSet<std::string_view>> seen_views;
  std::unique_ptr<HashSet<std::uint64_t>> seen_words;
  WordKey word_key = nullptr;
  std::unique_ptr<HashSet<std::string>> seen_texts;
  std::string expected;                  // TypeMismatch: type names
  std::string actual;
};

// The violations met, in order: the first `keep` of them, and how many in all.
class ViolationSink {
 public:
  explicit ViolationSink(std::size_t keep) : keep_(keep) {}

  // One more violation; `make()` builds it, and is called only when it is kept.
  template <class Make>
  void add(Make make) {
    if (kept_.size() < keep_) kept_.push_back(make());
    ++count_;
  }

  Schema::FirstViolations finish() && { return {std::move(kept_), count_}; }

 private:
  std::size_t keep_;
  std::vector<Violation> kept_;
  std::size_t count_ = 0;
};

// The checks of one label or edge type, in field order.
struct Plan {
  std::string scope;  // "node label X" / "edge type X", for unique violations
  std::vector<FieldCheck> checks;
};

// The Arrow type a field's column must have; a type that cannot be converted stands
// for the Null type, which only a column of nulls has.
std::shared_ptr<arrow::DataType> expected_arrow_type(const GFType& type) {
  try {
    return type.to_arrow_dtype();
  } catch (const GFError&) {
    return arrow::null();
  }
}

// Whether any cell may read as null. Null-type arrays have no bitmap and every cell
// null; union and run-end encoded arrays keep their nulls in their children.
bool may_hold_null_cells(const arrow::Array& a) {
  switch (a.type_id()) {
    case arrow::Type::SPARSE_UNION:
    case arrow::Type::DENSE_UNION:
    case arrow::Type::RUN_END_ENCODED: return true;
    default: return a.null_count() > 0;
  }
}

template <class ArrayT>
std::uint64_t integer_key(const arrow::Array& a, std::int64_t row) {
  // Signed values go through int64 first: distinct values of one type stay distinct.
  const auto v = static_cast<const ArrayT&>(a).Value(row);
  if constexpr (std::is_signed_v<decltype(v)>) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  } else {
    return static_cast<std::uint64_t>(v);
  }
}

// The bit pattern, except that every NaN is one key: all NaNs have the text "NaN".
// -0.0 and 0.0 have different texts and keep different patterns. A float32 widens to
// double exactly, so distinct float32 values keep distinct keys.
std::uint64_t float_bits_key(double x) {
  if (std::isnan(x)) return 0x7ff8000000000000ULL;
  return std::bit_cast<std::uint64_t>(x);
}

template <class ArrayT>
std::uint64_t float_key(const arrow::Array& a, std::int64_t row) {
  return float_bits_key(static_cast<double>(static_cast<const ArrayT&>(a).Value(row)));
}

// For the types whose one-value text is a one-to-one function of the stored number,
// the function that reads that number as a 64-bit key; nullptr for any other type.
// Times of day are left out: every value outside one day has the same text.
WordKey word_key_of(arrow::Type::type id) {
  using arrow::Type;
  switch (id) {
    case Type::BOOL: return integer_key<arrow::BooleanArray>;
    case Type::INT8: return integer_key<arrow::Int8Array>;
    case Type::INT16: return integer_key<arrow::Int16Array>;
    case Type::INT32: return integer_key<arrow::Int32Array>;
    case Type::INT64: return integer_key<arrow::Int64Array>;
    case Type::UINT8: return integer_key<arrow::UInt8Array>;
    case Type::UINT16: return integer_key<arrow::UInt16Array>;
    case Type::UINT32: return integer_key<arrow::UInt32Array>;
    case Type::UINT64: return integer_key<arrow::UInt64Array>;
    case Type::DATE32: return integer_key<arrow::Date32Array>;
    case Type::DATE64: return integer_key<arrow::Date64Array>;
    case Type::TIMESTAMP: return integer_key<arrow::TimestampArray>;
    case Type::DURATION: return integer_key<arrow::DurationArray>;
    case Type::FLOAT: return float_key<arrow::FloatArray>;
    case Type::DOUBLE: return float_key<arrow::DoubleArray>;
    default: return nullptr;
  }
}

const FieldDef& field_of(const FieldDef& field) { return field; }
const FieldDef& field_of(const FieldDef* field) { return *field; }

// Matches each field to the first column of its name and keeps the checks that can
// report something. `fields` holds FieldDefs or pointers to them; `column_of` maps a
// name to a column or nullptr.
// `rows` is the number of rows the plan will run on (room reserved in the sets of
// seen values).
template <class Fields, class ColumnOf>
Plan make_plan(std::string scope, const Fields& fields, ColumnOf column_of, std::size_t rows) {
  Plan plan{std::move(scope), {}};
  InterruptEvery interrupt(kRowsPerCheck);  // a label may declare millions of fields
  for (const auto& entry : fields) {
    interrupt.step();
    const FieldDef& field = field_of(entry);
    const bool required = field.is_required();
    std::shared_ptr<arrow::Array> column = column_of(field.name);
    if (!column) {
      if (required) plan.checks.emplace_back(FieldCheck::Kind::Missing, field);
      continue;
    }
    auto expected = expected_arrow_type(field.ty);
    if (!arrow_types_exactly_equal(*column->type(), *expected)) {
      FieldCheck check(FieldCheck::Kind::TypeMismatch, field);
      check.expected = text::arrow_type_name(*expected);
      check.actual = text::arrow_type_name(*column->type());
      plan.checks.push_back(std::move(check));
      continue;
    }
    const bool check_nulls = required && may_hold_null_cells(*column);
    if (!check_nulls && !field.unique) continue;
    FieldCheck check(FieldCheck::Kind::Cells, field);
    check.column = std::move(column);
    check.check_nulls = check_nulls;
    if (field.unique && check.column->type_id() == arrow::Type::STRING) {
      check.seen_views = std::make_unique<HashSet<std::string_view>>(
          new_with_own_keys<HashSet<std::string_view>>(rows));
    } else if (field.unique && (check.word_key = word_key_of(check.column->type_id()))) {
      check.seen_words = std::make_unique<HashSet<std::uint64_t>>(
          new_with_own_keys<HashSet<std::uint64_t>>(rows));
    } else if (field.unique) {
      check.seen_texts =
          std::make_unique<HashSet<std::string>>(new_with_own_keys<HashSet<std::string>>(rows));
    }
    plan.checks.push_back(std::move(check));
  }
  return plan;
}

// Runs a plan on one row, handing what it finds to `sink`. `missing` builds the
// missing-field violation of a field, `mismatch` the type-mismatch one of a check;
// both are called only for the violations the sink keeps. A row may have any number
// of checks: each is a step of `interrupt`.
template <class Missing, class Mismatch>
void run_plan(Plan& plan, std::int64_t row, ViolationSink& sink, InterruptEvery& interrupt,
              Missing missing, Mismatch mismatch) {
  for (FieldCheck& check : plan.checks) {
    interrupt.step();
    switch (check.kind) {
      case FieldCheck::Kind::Missing:
        sink.add([&] { return missing(*check.field); });
        break;
      case FieldCheck::Kind::TypeMismatch:
        sink.add([&] { return mismatch(check); });
        break;
      case FieldCheck::Kind::Cells: {
        if (check.column->IsNull(row)) {
          if (check.check_nulls) sink.add([&] { return missing(*check.field); });
          break;  // nulls never collide
        }
        // `text()` gives the repeated value's text, made only for a kept violation.
        auto repeat = [&](auto text) {
          sink.add(
              [&] { return Violation::unique_violation(plan.scope, check.field->name, text()); });
        };
        if (check.seen_views) {
          const std::string_view value =
              static_cast<const arrow::StringArray&>(*check.column).GetView(row);
          if (!check.seen_views->insert(value).second) {
            repeat([&] { return std::string(value); });
          }
        } else if (check.seen_words) {
          if (!check.seen_words->insert(check.word_key(*check.column, row)).second) {
            repeat([&] { return text::value_to_text(*check.column, row); });
          }
        } else if (check.seen_texts) {
          std::string value = text::value_to_text(*check.column, row);
          if (!check.seen_texts->insert(value).second) repeat([&] { return std::move(value); });
        }
        break;
      }
    }
  }
}

std::shared_ptr<arrow::StringArray> utf8_column(std::shared_ptr<arrow::Array> column,
                                                const char* missing_text, const char* type_text) {
  if (!column) internal_error(missing_text);
  if (column->type_id() != arrow::Type::STRING) internal_error(type_text);
  return std::static_pointer_cast<arrow::StringArray>(std::move(column));
}

// The first column of each name of a table (a plan looks up every field of every
// label it meets: one map, not a scan of the columns per field).
class ColumnsByName {
 public:
  explicit ColumnsByName(const arrow::RecordBatch& batch)
      : index_(new_with_own_keys<HashMap<std::string_view, int>>(
            static_cast<std::size_t>(batch.num_columns()))),
        batch_(batch) {
    InterruptEvery interrupt(kRowsPerCheck);  // a table may have millions of columns
    for (int i = 0; i < batch.num_columns(); ++i) {
      interrupt.step();
      index_.try_emplace(batch.schema()->field(i)->name(), i);
    }
  }
  std::shared_ptr<arrow::Array> operator()(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : batch_.column(it->second);
  }

 private:
  HashMap<std::string_view, int> index_;  // views of the schema's field names
  const arrow::RecordBatch& batch_;
};

// Every declared label is resolved in one pass over the schema; the ones that fail
// give one violation each, sorted by label so the report does not depend on hash
// order. Plans are made for the labels that occur, from their resolved fields (see
// plan_number).
void node_violations(const Schema& schema, const NodeFrame& nodes, ViolationSink& sink) {
  const std::shared_ptr<arrow::StringArray> ids =
      utf8_column(nodes.column(kIdCol), "validated _id column exists",
                  "validated _id column has Utf8 type");
  const std::shared_ptr<arrow::Array> label_column = nodes.column(kLabelCol);
  if (!label_column) internal_error("_label must exist");
  if (label_column->type_id() != arrow::Type::LIST) internal_error("_label must be List<Utf8>");
  const auto& label_lists = static_cast<const arrow::ListArray&>(*label_column);
  if (label_lists.values()->type_id() != arrow::Type::STRING) {
    internal_error("_label values must be Utf8");
  }
  const auto& label_values = static_cast<const arrow::StringArray&>(*label_lists.values());

  LabelResolution resolution(schema);
  std::vector<std::pair<std::string_view, DeferredText>> unresolved;
  if (!resolution.all_resolve()) {
    InterruptEvery interrupt(kRowsPerCheck);
    for (const auto& [label, decl] : schema.node_schemas) {
      interrupt.step();
      // The text is made when read: each label of a long cycle reports the whole
      // cycle, and the labels failing with one error all repeat its text.
      if (std::optional<DeferredText> text = resolution.error_text(label)) {
        unresolved.emplace_back(label, std::move(*text));
      }
    }
  }

  const std::int64_t rows = label_lists.length();
  // Calls fn(row, label) for every non-null label of every row (a step for the
  // interrupt check per row and per label: a row may carry any number of labels).
  auto for_each_label = [&](auto fn) {
    InterruptEvery interrupt(kRowsPerCheck);
    for (std::int64_t row = 0; row < rows; ++row) {
      interrupt.step();
      if (label_lists.IsNull(row)) continue;
      const std::int64_t end = label_lists.value_offset(row + 1);
      for (std::int64_t j = label_lists.value_offset(row); j < end; ++j) {
        interrupt.step();
        if (label_values.IsNull(j)) continue;
        fn(row, label_values.GetView(j));
      }
    }
  };

  // Sets of seen values are sized by the rows that carry their label, counted first
  // when any field is unique (a resolved field is unique when a declaration of it is).
  auto carriers = new_with_own_keys<HashMap<std::string_view, std::size_t>>();
  const bool any_unique = std::any_of(
      schema.node_schemas.begin(), schema.node_schemas.end(), [](const auto& entry) {
        const std::vector<FieldDef>& own = entry.second.fields;
        return std::any_of(own.begin(), own.end(), [](const FieldDef& f) { return f.unique; });
      });
  if (any_unique) for_each_label([&](std::int64_t, std::string_view label) { ++carriers[label]; });

  // The plan of each label met so far (label texts are views of the label column).
  constexpr std::uint32_t kUndeclared = UINT32_MAX;
  std::vector<Plan> plans;
  auto plan_of = new_with_own_keys<HashMap<std::string_view, std::uint32_t>>();
  const ColumnsByName column_of(*nodes.batch());
  auto add_plan = [&](std::string_view label, const auto& fields) {
    auto counted = carriers.find(label);
    plans.push_back(make_plan(fmt::format("node label {}", label), fields, column_of,
                              counted == carriers.end() ? 0 : counted->second));
    plan_of.emplace(label, static_cast<std::uint32_t>(plans.size() - 1));
  };
  // A label with a short field list gets its plan from its list when it is first met.
  // Reading back every long list would cost their sum (n * n / 2 for n labels of a
  // chain each adding a field), so the first long one met plans every long one that
  // occurs at once, from just the fields that can report something.
  auto plan_long_lists = [&] {
    auto long_labels = new_with_own_keys<HashSet<std::string_view>>();
    for_each_label([&](std::int64_t, std::string_view label) {
      if (!plan_of.contains(label) && resolution.resolves(label) &&
          resolution.field_count(label) > kFieldsReadBack) {
        long_labels.insert(label);
      }
    });
    const std::vector<std::string_view> labels(long_labels.begin(), long_labels.end());
    resolution.kept_fields(
        labels,
        [&](const FieldDef& f) { return f.is_required() || column_of(f.name) != nullptr; },
        [&](std::string_view label, std::vector<const FieldDef*> kept) { add_plan(label, kept); });
  };
  auto plan_number = [&](std::string_view label) {
    auto it = plan_of.find(label);
    if (it != plan_of.end()) return it->second;
    if (!resolution.resolves(label)) {
      plan_of.emplace(label, kUndeclared);
      return kUndeclared;
    }
    if (resolution.field_count(label) <= kFieldsReadBack) {
      add_plan(label, resolution.fields(label));
    } else {
      plan_long_lists();
    }
    return plan_of.at(label);
  };

  std::sort(unresolved.begin(), unresolved.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [label, text] : unresolved) {
    sink.add([&] {
      return Violation::node_field_type_mismatch(std::string(label), "<schema>",
                                                 "resolved schema", std::move(text));
    });
  }

  InterruptEvery field_checks(kRowsPerCheck);
  for_each_label([&](std::int64_t row, std::string_view label) {
    const std::string_view id = ids->GetView(row);
    const std::uint32_t number = plan_number(label);
    if (number == kUndeclared) {
      sink.add(
          [&] { return Violation::undefined_node_label(std::string(id), std::string(label)); });
      return;
    }
    run_plan(
        plans[number], row, sink, field_checks,
        [&](const FieldDef& f) {
          return Violation::missing_required_node_field(std::string(id), std::string(label),
                                                        f.name);
        },
        [&](const FieldCheck& c) {
          return Violation::node_field_type_mismatch(std::string(label), c.field->name,
                                                     c.expected, c.actual);
        });
  });
}

void edge_violations(const Schema& schema, const EdgeFrame& edges, ViolationSink& sink) {
  auto column = [&](std::string_view name) {
    return utf8_column(edges.column(name), "validated EdgeFrame column must exist",
                       "validated EdgeFrame column must be Utf8");
  };
  const std::shared_ptr<arrow::StringArray> src_column = column(kSrcCol);
  const std::shared_ptr<arrow::StringArray> dst_column = column(kDstCol);
  const std::shared_ptr<arrow::StringArray> type_column = column(kTypeCol);
  const arrow::StringArray& src = *src_column;
  const arrow::StringArray& dst = *dst_column;
  const arrow::StringArray& types = *type_column;

  // Plans are made for the types that occur, each the first time it is met.
  std::vector<Plan> plans;
  auto plan_of = new_with_own_keys<HashMap<std::string, std::uint32_t>>();
  const ColumnsByName column_of(*edges.batch());
  constexpr std::uint32_t kUndeclared = UINT32_MAX;

  const std::int64_t rows = types.length();
  InterruptEvery interrupt(kRowsPerCheck);
  InterruptEvery field_checks(kRowsPerCheck);
  for (std::int64_t row = 0; row < rows; ++row) {
    interrupt.step();
    const std::string_view type = types.GetView(row);
    auto it = plan_of.find(type);
    if (it == plan_of.end()) {
      const EdgeSchema* decl = schema.edge_schema(type);
      std::uint32_t number = kUndeclared;
      if (decl != nullptr) {
        number = static_cast<std::uint32_t>(plans.size());
        plans.push_back(make_plan(fmt::format("edge type {}", type), decl->fields, column_of,
                                  edges.type_rows(type).size()));
      }
      it = plan_of.emplace(std::string(type), number).first;
    }
    if (it->second == kUndeclared) {
      sink.add([&] {
        return Violation::undefined_edge_type(std::string(src.GetView(row)),
                                              std::string(dst.GetView(row)), std::string(type));
      });
      continue;
    }
    run_plan(
        plans[it->second], row, sink, field_checks,
        [&](const FieldDef& f) {
          return Violation::missing_required_edge_field(std::string(src.GetView(row)),
                                                        std::string(dst.GetView(row)),
                                                        std::string(type), f.name);
        },
        [&](const FieldCheck& c) {
          return Violation::edge_field_type_mismatch(std::string(type), c.field->name, c.expected,
                                                     c.actual);
        });
  }
}

}  // namespace

Schema::FirstViolations Schema::first_violations(const GraphFrame& graph,
                                                 std::size_t keep) const {
  // Every node violation is met before any edge violation: one sink keeps the head
  // of the list in its order.
  ViolationSink sink(keep);
  if (!node_schemas.empty()) node_violations(*this, graph.nodes(), sink);
  if (!edge_schemas.empty()) edge_violations(*this, graph.edges(), sink);
  return std::move(sink).finish();
}

std::vector<SchemaValidationError> Schema::validate_graph(const GraphFrame& graph) const {
  return first_violations(graph, SIZE_MAX).first;
}

}  // namespace vormid
