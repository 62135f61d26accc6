// One-row tables of single added edges, built straight from their buffers: an editable
// graph takes its added edges one call at a time, and a general array builder per cell
// costs several times as much.
//
// Thread-safety: pure. Failures: std::length_error for a text longer than a Utf8 array
// holds (2147483647 bytes), IoError when memory runs out; whatever `attr_cell` throws
// passes through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <arrow/type_fwd.h>

#include "core/direction.hpp"

namespace vormid {

// A Utf8 array holding `text` as its one value.
std::shared_ptr<arrow::Array> one_row_utf8(std::string_view text);

// An Int8 array holding `value` as its one value.
std::shared_ptr<arrow::Array> one_row_int8(std::int8_t value);

// The one-row array of the non-reserved field at `field_index` of the schema.
using EdgeAttrCell =
    std::function<std::shared_ptr<arrow::Array>(int field_index, const arrow::Field& field)>;

// The one-row edge table of one edge, with exactly `schema` (the editable graph's edge
// schema). Columns are made in schema order: `_src`, `_dst`, `_type` (Utf8) and
// `_direction` (Int8, the direction's code) from the arguments, every other field
// from attr_cell, which must give an array of the field's type and one row. The batch
// is not validated.
std::shared_ptr<arrow::RecordBatch> edge_row_batch(const std::shared_ptr<arrow::Schema>& schema,
                                                   std::string_view src, std::string_view dst,
                                                   std::string_view edge_type,
                                                   Direction direction,
                                                   const EdgeAttrCell& attr_cell);

}  // namespace vormid
