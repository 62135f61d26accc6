/*
 * Imports arrays and record batches passed through the Arrow C data interface and checks each with
 * validate_foreign. normalized walks every child and dictionary and replaces any empty array that
 * still has a nonzero offset with a freshly made empty array of the same type. Unchanged ArrayData
 * is shared, so an array with no such part comes back as the same pointer. import_c_batch also
 * requires a struct without top-level nulls and turns its fields into the batch's columns.
 */
#include "python/arrow_c_import.hpp"

#include <arrow/api.h>
#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>

#include "core/util/arrow_validate.hpp"

namespace vormid::py {
namespace {

// The recursion follows the type's nesting, which Arrow's import has already bounded
// (it refuses schemas nested deeper than a fixed limit).
arrow::Result<std::shared_ptr<arrow::ArrayData>> normalized(
    const std::shared_ptr<arrow::ArrayData>& data) {
  // An empty slice, e.g. length 0 at offset 5, is rebuilt outright, so its children and dictionary
  // are never visited.
  if (data->length == 0 && data->offset != 0) {
    ARROW_ASSIGN_OR_RAISE(auto empty, arrow::MakeEmptyArray(data->type));
    return empty->data();
  }
  std::shared_ptr<arrow::ArrayData> out;  // copied on the first part that changes
  for (std::size_t i = 0; i < data->child_data.size(); ++i) {
    ARROW_ASSIGN_OR_RAISE(auto child, normalized(data->child_data[i]));
    // Pointer equality means the child needed no rewrite.
    if (child == data->child_data[i]) continue;
    // The copy is made once, so several rewritten children land in one new ArrayData.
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

arrow::Result<std::shared_ptr<arrow::Array>> validated(std::shared_ptr<arrow::Array> array) {
  ARROW_RETURN_NOT_OK(validate_foreign(*array));
  return normalize_empty(array);
}

}  // namespace

std::shared_ptr<arrow::Array> normalize_empty(const std::shared_ptr<arrow::Array>& array) {
  auto data = normalized(array->data());
  // MakeEmptyArray fails only for types that cannot be imported in the first place.
  if (!data.ok() || *data == array->data()) return array;
  return arrow::MakeArray(*data);
}

arrow::Result<std::shared_ptr<arrow::Array>> import_c_array(
    ArrowArray* array, const std::shared_ptr<arrow::DataType>& type) {
  ARROW_ASSIGN_OR_RAISE(auto imported, arrow::ImportArray(array, type));
  return validated(std::move(imported));
}

arrow::Result<std::shared_ptr<arrow::Array>> import_c_array(ArrowArray* array, ArrowSchema* schema) {
  ARROW_ASSIGN_OR_RAISE(auto imported, arrow::ImportArray(array, schema));
  return validated(std::move(imported));
}

arrow::Result<CBatch> import_c_batch(ArrowArray* array, ArrowSchema* schema) {
  ARROW_ASSIGN_OR_RAISE(auto root, arrow::ImportField(schema));
  ARROW_ASSIGN_OR_RAISE(auto imported, arrow::ImportArray(array, root->type()));
  // Tested before validation, so a non-struct top level is a refusal, not an error.
  if (imported->type_id() != arrow::Type::STRUCT) return CBatch{nullptr, CBatch::Refusal::kNotStruct};
  ARROW_ASSIGN_OR_RAISE(auto checked, validated(std::move(imported)));
  // A RecordBatch has no row-level validity, so any null struct slot refuses the whole batch.
  if (checked->null_count() != 0) return CBatch{nullptr, CBatch::Refusal::kTopLevelNulls};
  const auto& fields = static_cast<const arrow::StructArray&>(*checked).fields();
  return CBatch{arrow::RecordBatch::Make(arrow::schema(root->type()->fields(), root->metadata()),
                                         checked->length(), fields)};
}

}  // namespace vormid::py
