/*
 * Turns a vector of Values into an Arrow array of a requested type and checks every value against
 * it. check_value_array_type accepts the supported types, and build_value_array then picks
 * build_scalar or build_list by type id. Each is given an append lambda for that type, and a value
 * that does not fit ends in does_not_fit or a TypeMismatch. append_node_column builds such an
 * array and adds it to a node table as one more nullable column.
 */
#include "lazy/executor/value_array.hpp"

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/node_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_status.hpp"

namespace vormid {

namespace {

[[noreturn]] void not_implemented(const arrow::DataType& type) {
  throw GFError::unsupported_operation(
      fmt::format("aggregation result type {} is not implemented yet", text::arrow_type_name(type)));
}

[[noreturn]] void does_not_fit(std::string_view what, const Value& v) {
  throw GFError::type_mismatch(fmt::format("expected {} aggregation result, got {}", what, v.debug()));
}

// A Null value becomes a null slot without calling `append`. Every other value goes to `append`,
// which either appends it or throws, so a finished array has exactly values.size() slots.
template <class Builder, class Fn>
std::shared_ptr<arrow::Array> build_scalar(const std::shared_ptr<arrow::DataType>& type,
                                           std::vector<Value>& values, Fn&& append) {
  Builder b(type, arrow::default_memory_pool());
  check_arrow(b.Reserve(static_cast<std::int64_t>(values.size())));
  for (Value& v : values) {
    if (v.is_null()) {
      check_arrow(b.AppendNull());
    } else {
      append(b, v);
    }
  }
  return unwrap_arrow(b.Finish());
}

// An item of a list slot: Null becomes a null item (refused when the requested child
// field is not nullable); anything else must be accepted by `append_item`.
template <class ChildBuilder, class Fn>
std::shared_ptr<arrow::Array> build_list(const std::shared_ptr<arrow::DataType>& type,
                                         std::vector<Value>& values, std::string_view what,
                                         std::string_view item_what, Fn&& append_item) {
  // build_list is called only from the LIST case, so the static_cast matches the type's id.
  const auto& list_type = static_cast<const arrow::ListType&>(*type);
  // Read once, this decides whether a Null item may become a null child slot or is refused.
  const bool items_nullable = list_type.value_field()->nullable();
  auto child = std::make_shared<ChildBuilder>(list_type.value_type(), arrow::default_memory_pool());
  // The builder is given the requested type, so the array carries exactly its child
  // field (name, nullability and metadata).
  arrow::ListBuilder b(arrow::default_memory_pool(), child, type);
  check_arrow(b.Reserve(static_cast<std::int64_t>(values.size())));
  for (Value& v : values) {
    if (v.is_null()) {
      check_arrow(b.AppendNull());
      continue;
    }
    if (!v.is_list()) does_not_fit(what, v);
    // Append opens the next list slot. Items appended to `child` belong to that slot until the
    // next Append or AppendNull.
    check_arrow(b.Append());
    for (Value& item : v.as_list()) {
      // An item is refused when it is Null under a non-nullable child field, or when append_item
      // returns false. For example, with List<Int64>, an item Float(1.0) gives "expected Int64
      // list item, got Float(1.0)".
      if (item.is_null() && items_nullable) {
        check_arrow(child->AppendNull());
      } else if (!item.is_null() && append_item(*child, item)) {
        // appended
      } else {
        throw GFError::type_mismatch(
            fmt::format("expected {} list item, got {}", item_what, item.debug()));
      }
    }
  }
  return unwrap_arrow(b.Finish());
}

}  // namespace

// Only these types are accepted: lists of Bool or Int8, for instance, are not, even though scalar
// Bool and Int8 are.
void check_value_array_type(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::BOOL:
    case arrow::Type::INT8:
    case arrow::Type::INT64:
    case arrow::Type::DOUBLE:
    case arrow::Type::STRING:
      return;
    case arrow::Type::LIST:
      switch (static_cast<const arrow::ListType&>(type).value_type()->id()) {
        case arrow::Type::STRING:
        case arrow::Type::INT64:
        case arrow::Type::DOUBLE:
          return;
        default: break;
      }
      break;
    default: break;
  }
  not_implemented(type);
}

std::shared_ptr<arrow::Array> build_value_array(const std::shared_ptr<arrow::DataType>& type,
                                                std::vector<Value> values) {
  // Checked before any value is read, so an unsupported type fails even when `values` is empty.
  check_value_array_type(*type);
  switch (type->id()) {
    case arrow::Type::BOOL:
      return build_scalar<arrow::BooleanBuilder>(type, values, [](auto& b, Value& v) {
        if (!v.is_bool()) does_not_fit("Boolean", v);
        check_arrow(b.Append(v.as_bool()));
      });
    case arrow::Type::INT8:
      return build_scalar<arrow::Int8Builder>(type, values, [](auto& b, Value& v) {
        // An Int outside the Int8 range is refused: keeping its low 8 bits would
        // silently turn a sum of 300 into 44.
        if (!v.is_int() || v.as_int() < -128 || v.as_int() > 127) does_not_fit("Int8", v);
        // The range check above guarantees that the narrowing keeps the value.
        check_arrow(b.Append(static_cast<std::int8_t>(v.as_int())));
      });
    case arrow::Type::INT64:
      return build_scalar<arrow::Int64Builder>(type, values, [](auto& b, Value& v) {
        if (!v.is_int()) does_not_fit("Int64", v);
        check_arrow(b.Append(v.as_int()));
      });
    case arrow::Type::DOUBLE:
      return build_scalar<arrow::DoubleBuilder>(type, values, [](auto& b, Value& v) {
        // Float64 also takes Int values by conversion: Int(3) becomes 3.0. Int64 takes no Float.
        if (v.is_int()) {
          check_arrow(b.Append(static_cast<double>(v.as_int())));
        } else if (v.is_float()) {
          check_arrow(b.Append(v.as_float()));
        } else {
          does_not_fit("Float64", v);
        }
      });
    case arrow::Type::STRING:
      return build_scalar<arrow::StringBuilder>(type, values, [](auto& b, Value& v) {
        if (!v.is_string()) does_not_fit("Utf8", v);
        check_arrow(b.Append(v.as_string()));
      });
    case arrow::Type::LIST: {
      const auto& child_type = *static_cast<const arrow::ListType&>(*type).value_type();
      switch (child_type.id()) {
        case arrow::Type::STRING:
          return build_list<arrow::StringBuilder>(
              type, values, "List<Utf8>", "Utf8", [](arrow::StringBuilder& b, Value& item) {
                if (!item.is_string()) return false;
                check_arrow(b.Append(item.as_string()));
                return true;
              });
        case arrow::Type::INT64:
          return build_list<arrow::Int64Builder>(
              type, values, "List<Int64>", "Int64", [](arrow::Int64Builder& b, Value& item) {
                if (!item.is_int()) return false;
                check_arrow(b.Append(item.as_int()));
                return true;
              });
        case arrow::Type::DOUBLE:
          return build_list<arrow::DoubleBuilder>(
              type, values, "List<Float64>", "Float64", [](arrow::DoubleBuilder& b, Value& item) {
                if (item.is_int()) {
                  check_arrow(b.Append(static_cast<double>(item.as_int())));
                } else if (item.is_float()) {
                  check_arrow(b.Append(item.as_float()));
                } else {
                  return false;
                }
                return true;
              });
        default: break;
      }
      break;
    }
    default: break;
  }
  // check_value_array_type has already thrown for every type that the switch does not handle,
  // since both accept the same set.
  not_implemented(*type);
}

NodeFrame append_node_column(const NodeFrame& nodes, std::string name,
                             std::shared_ptr<arrow::DataType> type, std::vector<Value> values) {
  // The column is built first, so a value that does not fit is reported before any duplicate name.
  std::shared_ptr<arrow::Array> column = build_value_array(type, std::move(values));
  const arrow::RecordBatch& batch = *nodes.batch();
  arrow::FieldVector fields = batch.schema()->fields();
  // A second column of a name already there would never be read (lookups take the
  // first); a reserved name is refused by the node table's own check below.
  const bool reserved = is_reserved_name(name);
  for (const auto& f : fields) {
    if (!reserved && f->name() == name) {
      throw GFError::schema_mismatch(
          fmt::format("column '{}' already exists in the node table", name));
    }
  }
  // The new field is always nullable, whatever `values` hold.
  fields.push_back(arrow::field(std::move(name), std::move(type), true));
  std::vector<std::shared_ptr<arrow::Array>> columns = batch.columns();
  columns.push_back(std::move(column));
  // The row count comes from the existing batch. If `values` has a different length, the mismatch
  // surfaces in Validate, not here.
  auto out = arrow::RecordBatch::Make(arrow::schema(std::move(fields)), batch.num_rows(),
                                      std::move(columns));
  check_arrow(out->Validate());  // Make checks nothing; a wrong length fails here
  return NodeFrame::from_record_batch(std::move(out));
}

}  // namespace vormid
