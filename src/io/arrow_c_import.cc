#include "io/arrow_c_import.hpp"

#include <arrow/api.h>
#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>

#include "core/util/arrow_status.hpp"
#include "core/util/arrow_validate.hpp"

namespace vormid {
namespace {

// The recursion follows the type's nesting, which Arrow's import has already bounded
// (it refuses schemas nested deeper than a fixed limit).
arrow::Result<std::shared_ptr<arrow::ArrayData>> normalized(
    const std::shared_ptr<arrow::ArrayData>& data) {
  if (data->length == 0 && data->offset != 0) {
    ARROW_ASSIGN_OR_RAISE(auto empty, arrow::MakeEmptyArray(data->type));
    return empty->data();
  }
  std::shared_ptr<arrow::ArrayData> out;  // copied on the first part that changes
  for (std::size_t i = 0; i < data->child_data.size(); ++i) {
    ARROW_ASSIGN_OR_RAISE(auto child, normalized(data->child_data[i]));
    if (child == data->child_data[i]) continue;
    if (!out) out = data->Copy();
    out->child_data[i] = std::move(child);
  }
  if (data->dictionary) {
    ARROW_ASSIGN_OR_RAISE(auto dictionary, normalized(data->dictionary));
    if (dictionary != data->dictionary) {
      if (!out) out = data->Copy();
      out->dictionary = std::move(dictionary);
    }
  }
  return out ? out : data;
}

// Arrow's import builds the array object at once, and the object of a map array stops
// the process (a failed check, not an error) when its entries or keys hold nulls, which
// only full validation would refuse. So a type holding maps is imported with every map
// read as what it is laid out as, a list of its entries; validated; checked for those
// nulls; and only then given its map types back.

bool has_map(const arrow::DataType& type) {
  if (type.id() == arrow::Type::MAP) return true;
  if (type.id() == arrow::Type::DICTIONARY) {
    return has_map(*static_cast<const arrow::DictionaryType&>(type).value_type());
  }
  for (const auto& f : type.fields()) {
    if (has_map(*f->type())) return true;
  }
  return false;
}

std::shared_ptr<arrow::DataType> without_maps(const std::shared_ptr<arrow::DataType>& type) {
  if (!has_map(*type)) return type;
  arrow::FieldVector fields;
  for (const auto& f : type->fields()) fields.push_back(f->WithType(without_maps(f->type())));
  switch (type->id()) {
    case arrow::Type::MAP:
    case arrow::Type::LIST: return arrow::list(fields[0]);
    case arrow::Type::LARGE_LIST: return arrow::large_list(fields[0]);
    case arrow::Type::LIST_VIEW: return arrow::list_view(fields[0]);
    case arrow::Type::LARGE_LIST_VIEW: return arrow::large_list_view(fields[0]);
    case arrow::Type::FIXED_SIZE_LIST:
      return arrow::fixed_size_list(
          fields[0], static_cast<const arrow::FixedSizeListType&>(*type).list_size());
    case arrow::Type::STRUCT: return arrow::struct_(fields);
    case arrow::Type::SPARSE_UNION:
      return arrow::sparse_union(fields, static_cast<const arrow::UnionType&>(*type).type_codes());
    case arrow::Type::DENSE_UNION:
      return arrow::dense_union(fields, static_cast<const arrow::UnionType&>(*type).type_codes());
    case arrow::Type::RUN_END_ENCODED: {
      const auto& ree = static_cast<const arrow::RunEndEncodedType&>(*type);
      return arrow::run_end_encoded(ree.run_end_type(), without_maps(ree.value_type()));
    }
    case arrow::Type::DICTIONARY: {
      const auto& dict = static_cast<const arrow::DictionaryType&>(*type);
      return arrow::dictionary(dict.index_type(), without_maps(dict.value_type()), dict.ordered());
    }
    default: return type;  // no other type has children
  }
}

// `data` (validated, imported as without_maps(type)) with the types of `type`, once
// every map's entries and keys are found free of nulls.
arrow::Result<std::shared_ptr<arrow::ArrayData>> with_maps(
    const std::shared_ptr<arrow::ArrayData>& data, const std::shared_ptr<arrow::DataType>& type) {
  auto out = data->Copy();
  out->type = type;
  if (type->id() == arrow::Type::MAP) {
    const auto& entries = *data->child_data[0];
    if (entries.GetNullCount() != 0) {
      return arrow::Status::Invalid("Map array child array should have no nulls");
    }
    if (entries.child_data[0]->GetNullCount() != 0) {
      return arrow::Status::Invalid("Map array keys array should have no nulls");
    }
  }
  for (int i = 0; i < type->num_fields(); ++i) {
    const auto k = static_cast<std::size_t>(i);
    ARROW_ASSIGN_OR_RAISE(out->child_data[k], with_maps(data->child_data[k], type->field(i)->type()));
  }
  if (type->id() == arrow::Type::DICTIONARY) {
    ARROW_ASSIGN_OR_RAISE(
        out->dictionary,
        with_maps(data->dictionary, static_cast<const arrow::DictionaryType&>(*type).value_type()));
  }
  return out;
}

arrow::Result<std::shared_ptr<arrow::Array>> import_as_laid_out(
    ArrowArray* array, const std::shared_ptr<arrow::DataType>& type) {
  return arrow::ImportArray(array, without_maps(type));
}

// Full validation, the map types back, zero-length parts at offset 0.
arrow::Result<std::shared_ptr<arrow::Array>> checked(std::shared_ptr<arrow::Array> array,
                                                     const std::shared_ptr<arrow::DataType>& type) {
  ARROW_RETURN_NOT_OK(validate_foreign(*array));
  if (has_map(*type)) {
    ARROW_ASSIGN_OR_RAISE(auto data, with_maps(array->data(), type));
    array = arrow::MakeArray(data);
  }
  return normalize_empty(array);
}

}  // namespace

std::shared_ptr<arrow::Array> normalize_empty(const std::shared_ptr<arrow::Array>& array) {
  auto data = normalized(array->data());
  // MakeEmptyArray fails only for types that cannot be imported in the first place, or
  // when memory runs out, which is not for this step to hide.
  if (!data.ok()) throw_if_out_of_memory(data.status());
  if (!data.ok() || *data == array->data()) return array;
  return arrow::MakeArray(*data);
}

arrow::Result<std::shared_ptr<arrow::Array>> import_c_array(ArrowArray* array, ArrowSchema* schema) {
  auto type = arrow::ImportType(schema);
  if (!type.ok()) {
    if (array->release != nullptr) array->release(array);  // as Arrow's own import does
    return type.status();
  }
  ARROW_ASSIGN_OR_RAISE(auto imported, import_as_laid_out(array, *type));
  return checked(std::move(imported), *type);
}

arrow::Result<CBatch> import_c_batch(ArrowArray* array, ArrowSchema* schema) {
  ARROW_ASSIGN_OR_RAISE(auto root, arrow::ImportField(schema));
  ARROW_ASSIGN_OR_RAISE(auto imported, import_as_laid_out(array, root->type()));
  if (imported->type_id() != arrow::Type::STRUCT) return CBatch{nullptr, CBatch::Refusal::kNotStruct};
  ARROW_ASSIGN_OR_RAISE(auto array_checked, checked(std::move(imported), root->type()));
  if (array_checked->null_count() != 0) return CBatch{nullptr, CBatch::Refusal::kTopLevelNulls};
  const auto& fields = static_cast<const arrow::StructArray&>(*array_checked).fields();
  return CBatch{arrow::RecordBatch::Make(arrow::schema(root->type()->fields(), root->metadata()),
                                         array_checked->length(), fields)};
}

}  // namespace vormid
