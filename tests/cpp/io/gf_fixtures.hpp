// Helpers shared by the graph text tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <arrow/json/from_string.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "io/gf/grammar.hpp"
#include "io/gf/reader.hpp"

namespace vormid::io::gf::testing {

// The error a call throws; a test failure when it throws none.
inline GFError thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const GFError& e) {
    return e;
  }
  ADD_FAILURE() << "expected a GFError";
  return GFError::invalid_config("nothing thrown");
}

// The text of the error a call throws ("<none>" when it throws none).
inline std::string error_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const GFError& e) {
    return e.text();
  }
  return "<none>";
}

// The rule matches of each top-level item of `text`, as `rule` for a pair without
// children and `rule(child child ...)` otherwise, leaves with their text:
// node_decl(node_id"a" props(object)). Items are separated by "; ". "<fail at N>"
// ends the list when an item does not match.
inline std::string trees(std::string_view text) {
  ItemMatcher m(text);
  std::string out;
  std::size_t pos = m.skip_whitespace(m.bom_length());
  while (pos < text.size()) {
    const ItemMatcher::Outcome outcome = m.match(pos);
    if (outcome == ItemMatcher::Outcome::Failed) {
      if (!out.empty()) out += "; ";
      return out + "<fail at " + std::to_string(pos) + ">";
    }
    if (outcome == ItemMatcher::Outcome::Item) {
      const auto tape = m.tape();
      std::function<void(std::uint32_t)> render = [&](std::uint32_t i) {
        out += rule_name(tape[i].rule);
        if (i + 1 == tape[i].next) {
          const std::string_view t = text.substr(tape[i].start, tape[i].end - tape[i].start);
          if (tape[i].rule != Rule::object && tape[i].rule != Rule::list) {
            out.push_back('"');
            out.append(t);
            out.push_back('"');
          }
          return;
        }
        out += "(";
        for (std::uint32_t c = i + 1; c < tape[i].next; c = tape[c].next) {
          if (c > i + 1) out += " ";
          render(c);
        }
        out += ")";
      };
      if (!out.empty()) out += "; ";
      render(0);
    }
    pos = m.skip_whitespace(m.end());
  }
  return out;
}

inline GraphFrame read(std::string text, std::size_t part_bytes = kDefaultPartBytes) {
  return read_gf_text(std::move(text), part_bytes);
}

// Field names of a table, in order.
inline std::vector<std::string> names(const arrow::RecordBatch& batch) {
  std::vector<std::string> out;
  for (const auto& f : batch.schema()->fields()) out.push_back(f->name());
  return out;
}

// "Int64", "List(Utf8)", ... of the column, with " nullable" when its field is.
inline std::string column_type(const arrow::RecordBatch& batch, const std::string& name) {
  const auto field = batch.schema()->GetFieldByName(name);
  if (!field) return "<missing>";
  return text::arrow_type_name(field->type()) + (field->nullable() ? " nullable" : "");
}

// The values of a column: texts quoted, lists in brackets, nulls as null, other
// values as Arrow prints them.
inline std::string value_text(const arrow::Array& column, std::int64_t i) {
  if (column.IsNull(i)) return "null";
  if (column.type_id() == arrow::Type::STRING) {
    std::string out = "\"";
    out.append(static_cast<const arrow::StringArray&>(column).GetView(i));
    return out + "\"";
  }
  if (column.type_id() == arrow::Type::LIST) {
    const auto& list = static_cast<const arrow::ListArray&>(column);
    std::string out = "[";
    for (std::int64_t k = list.value_offset(i); k < list.value_offset(i + 1); ++k) {
      if (k > list.value_offset(i)) out += ", ";
      out += value_text(*list.values(), k);
    }
    return out + "]";
  }
  auto scalar = column.GetScalar(i);
  return scalar.ok() ? scalar.ValueOrDie()->ToString() : "<error>";
}

inline std::string values(const arrow::RecordBatch& batch, const std::string& name) {
  const auto column = batch.GetColumnByName(name);
  if (!column) return "<missing>";
  std::string out = "[";
  for (std::int64_t i = 0; i < column->length(); ++i) {
    if (i) out += ", ";
    out += value_text(*column, i);
  }
  return out + "]";
}

inline std::shared_ptr<arrow::Array> array(const std::shared_ptr<arrow::DataType>& type,
                                           const std::string& json) {
  auto r = arrow::json::ArrayFromJSONString(type, json);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return r.ValueOrDie();
}

using Columns = std::vector<std::pair<std::string, std::shared_ptr<arrow::Array>>>;

inline std::shared_ptr<arrow::RecordBatch> batch(const Columns& columns) {
  arrow::FieldVector fields;
  arrow::ArrayVector arrays;
  for (const auto& [name, a] : columns) {
    fields.push_back(arrow::field(name, a->type()));
    arrays.push_back(a);
  }
  const std::int64_t rows = columns.empty() ? 0 : columns.front().second->length();
  return arrow::RecordBatch::Make(arrow::schema(fields), rows, arrays);
}

// A graph of nodes (ids and label lists as JSON) and edges (rows of src, dst, type,
// direction as JSON arrays), each with extra columns.
inline GraphFrame graph(const std::string& ids, const std::string& labels, Columns node_columns,
                        const std::string& src = "[]", const std::string& dst = "[]",
                        const std::string& types = "[]", const std::string& directions = "[]",
                        Columns edge_columns = {}) {
  Columns nodes = {{"_id", array(arrow::utf8(), ids)},
                   {"_label", array(arrow::list(arrow::utf8()), labels)}};
  for (auto& c : node_columns) nodes.push_back(std::move(c));
  Columns edges = {{"_src", array(arrow::utf8(), src)},
                   {"_dst", array(arrow::utf8(), dst)},
                   {"_type", array(arrow::utf8(), types)},
                   {"_direction", array(arrow::int8(), directions)}};
  for (auto& c : edge_columns) edges.push_back(std::move(c));
  return GraphFrame::create(NodeFrame::from_record_batch(batch(nodes)),
                            EdgeFrame::from_record_batch(batch(edges)));
}

}  // namespace vormid::io::gf::testing
