// Arrays and record batches taken in through the Arrow C data interface, without the
// interpreter: the part of the import that trusts nothing it is given. The Python layer
// (arrow_exchange) finds the C structures and turns refusals into Python errors; the fuzz
// target in fuzz/ drives these functions with hostile structures directly.
//
// The C interface cannot describe the size of an allocation: a producer promises buffers
// as large as the array's layout needs (lengths, offsets and the last value offset). What
// these functions check is everything else: types, lengths, offsets, null counts,
// UTF-8 and child lengths (core/util/arrow_validate), before anything reads the values.
#pragma once

#include <memory>

#include <arrow/type_fwd.h>

struct ArrowArray;
struct ArrowSchema;

namespace vormid {

// Imports `array` as an array of the type `schema` describes, validates it fully and
// normalises zero-length parts (see normalize_empty). Both structures are moved out (the
// caller's are released or empty afterwards, also on failure). A failure of the import
// or of the validation is returned as Arrow's status.
arrow::Result<std::shared_ptr<arrow::Array>> import_c_array(ArrowArray* array, ArrowSchema* schema);

// A record batch from a struct array and its schema (what `__arrow_c_array__` gives):
// the schema's field gives the batch's schema (field names, nullability, and the
// top-level metadata that a struct type cannot hold), the struct's children, sliced to
// its rows, give the columns. Both structures are moved out once the schema has been
// imported (a schema that fails leaves the array to its owner). An array that is not a
// struct, or one with top-level nulls, is refused with `refusal` set and no batch; a
// failure of the import or of the full validation is returned as Arrow's status.
struct CBatch {
  enum class Refusal { kNone, kNotStruct, kTopLevelNulls };
  std::shared_ptr<arrow::RecordBatch> batch;
  Refusal refusal = Refusal::kNone;
};
arrow::Result<CBatch> import_c_batch(ArrowArray* array, ArrowSchema* schema);

// `array` with every zero-length part (the array itself, a child, a dictionary) at
// offset 0. An imported zero-length array may keep the producer's offset while its
// buffers are empty, which every later slice of its buffers (Concatenate among them)
// takes for an overrun. Parts that need nothing are shared, not copied. Throws
// AllocationFailure when memory runs out; otherwise never fails.
std::shared_ptr<arrow::Array> normalize_empty(const std::shared_ptr<arrow::Array>& array);

}  // namespace vormid
