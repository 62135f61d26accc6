/*
 * Builds one-row Arrow arrays straight from raw buffers and assembles a one-row edge batch from
 * them. one_row_utf8 writes an offsets buffer [0, size] and a data buffer holding the text's
 * bytes; one_row_int8 writes one byte. Both pass no validity buffer and a null count of 0.
 * edge_row_batch walks the schema in field order, fills reserved columns by name and asks
 * attr_cell for every other field.
 */
#include "core/frame/edge_row.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

#include <arrow/api.h>

#include "core/util/arrow_status.hpp"

namespace vormid {

std::shared_ptr<arrow::Array> one_row_utf8(std::string_view text) {
  // Utf8 offsets are 32-bit, so the end offset, which is the text length, must fit int32.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("text too long for a Utf8 array");
  }
  // For "ab" the offsets are {0, 2} and the data buffer holds two bytes.
  auto offsets = unwrap_arrow(arrow::AllocateBuffer(2 * sizeof(std::int32_t)));
  auto* o = reinterpret_cast<std::int32_t*>(offsets->mutable_data());
  o[0] = 0;
  o[1] = static_cast<std::int32_t>(text.size());
  auto data = unwrap_arrow(arrow::AllocateBuffer(static_cast<std::int64_t>(text.size())));
  // Empty text leaves a zero-byte data buffer and offsets {0, 0}.
  if (!text.empty()) std::memcpy(data->mutable_data(), text.data(), text.size());
  return arrow::MakeArray(arrow::ArrayData::Make(
      arrow::utf8(), 1, {nullptr, std::shared_ptr<arrow::Buffer>(std::move(offsets)),
                         std::shared_ptr<arrow::Buffer>(std::move(data))},
      0));
}

std::shared_ptr<arrow::Array> one_row_int8(std::int8_t value) {
  auto data = unwrap_arrow(arrow::AllocateBuffer(1));
  data->mutable_data()[0] = static_cast<std::uint8_t>(value);
  return arrow::MakeArray(arrow::ArrayData::Make(
      arrow::int8(), 1, {nullptr, std::shared_ptr<arrow::Buffer>(std::move(data))}, 0));
}

std::shared_ptr<arrow::RecordBatch> edge_row_batch(const std::shared_ptr<arrow::Schema>& schema,
                                                   std::string_view src, std::string_view dst,
                                                   std::string_view edge_type,
                                                   Direction direction,
                                                   const EdgeAttrCell& attr_cell) {
  const int n_fields = schema->num_fields();
  arrow::ArrayVector columns;
  columns.reserve(static_cast<std::size_t>(n_fields));
  for (int f = 0; f < n_fields; ++f) {
    const arrow::Field& field = *schema->field(f);
    const std::string& name = field.name();
    // Fields match by name only, so a reserved name listed twice gets the same value each time.
    if (name == kSrcCol) {
      columns.push_back(one_row_utf8(src));
    } else if (name == kDstCol) {
      columns.push_back(one_row_utf8(dst));
    } else if (name == kTypeCol) {
      columns.push_back(one_row_utf8(edge_type));
    } else if (name == kDirectionCol) {
      columns.push_back(one_row_int8(static_cast<std::int8_t>(direction)));
    } else {
      // `f` is the field's schema position, not a count of non-reserved fields.
      columns.push_back(attr_cell(f, field));
    }
  }
  return arrow::RecordBatch::Make(schema, 1, std::move(columns));
}

}  // namespace vormid
