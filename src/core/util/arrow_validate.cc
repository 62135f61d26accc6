/*
 * Validates arrays and record batches from outside: Arrow's ValidateFull first, then a recursive
 * walk through children and dictionaries checking that each fixed-size list's child covers its
 * offset plus length. The first failing status is returned.
 */
#include "core/util/arrow_validate.hpp"

#include <string>

#include <arrow/api.h>
#include <arrow/util/int_util_overflow.h>

namespace vormid {
namespace {

// The recursion follows the type's nesting, which Arrow's importers bound.
arrow::Status check_layout(const arrow::ArrayData& data) {
  // A list without rows reads nothing, whatever its offset.
  if (data.type->id() == arrow::Type::FIXED_SIZE_LIST && data.length > 0 &&
      !data.child_data.empty()) {
    const auto size = static_cast<const arrow::FixedSizeListType&>(*data.type).list_size();
    std::int64_t needed = 0;
    // Offset 2, length 3, list size 4 needs 20 child values where ValidateFull asks for 12; an
    // overflowing product fails too.
    if (arrow::internal::MultiplyWithOverflow(data.offset + data.length, size, &needed) ||
        data.child_data[0]->length < needed) {
      return arrow::Status::Invalid("Fixed-size list of length ", data.length, " at offset ",
                                    data.offset, " needs ", data.offset + data.length, " * ",
                                    size, " values, its child has ", data.child_data[0]->length);
    }
  }
  for (const auto& child : data.child_data) ARROW_RETURN_NOT_OK(check_layout(*child));
  // A dictionary's values are a separate array, so it is walked as well.
  if (data.dictionary) ARROW_RETURN_NOT_OK(check_layout(*data.dictionary));
  return arrow::Status::OK();
}

}  // namespace

arrow::Status validate_foreign(const arrow::Array& array) {
  ARROW_RETURN_NOT_OK(array.ValidateFull());
  // The layout check runs only after ValidateFull passes.
  return check_layout(*array.data());
}

arrow::Status validate_foreign(const arrow::RecordBatch& batch) {
  ARROW_RETURN_NOT_OK(batch.ValidateFull());
  for (const auto& column : batch.columns()) ARROW_RETURN_NOT_OK(check_layout(*column->data()));
  return arrow::Status::OK();
}

}  // namespace vormid
