#include "core/frame/node_frame.hpp"

#include <algorithm>

#include <arrow/api.h>
#include <arrow/compute/api.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/frame_common.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_init.hpp"
#include "core/util/arrow_status.hpp"

namespace vormid {

using frame::first_field_index;
using frame_detail::check_no_nulls;
using frame_detail::has_nulls;
using frame::reserved_array;

namespace {

// id -> row over every row; DuplicateNodeId for the first id (in row order) that an
// earlier row holds. The keys are views into `ids`, which the index keeps alive.
NodeIdIndex index_unique_ids(const std::shared_ptr<arrow::StringArray>& ids) {
  RowIndex built = index_rows(ids, RepeatedText::Stop);
  if (built.first_repeat) {
    throw GFError::duplicate_node_id(std::string(ids->GetView(*built.first_repeat)));
  }
  return std::move(built.index);
}

// The `_id` array of a batch that is valid by construction.
std::shared_ptr<arrow::StringArray> valid_id_array(const arrow::RecordBatch& batch) {
  auto col = frame::column_by_name(batch, kIdCol);
  if (!col) internal_error("_id column must exist in a validated batch");
  if (col->type_id() != arrow::Type::STRING) internal_error("_id column must be Utf8");
  if (has_nulls(*col)) internal_error("_id values are non-null in a validated batch");
  return std::static_pointer_cast<arrow::StringArray>(col);
}

void validate_node_batch(const arrow::RecordBatch& batch) {
  const arrow::Schema& schema = *batch.schema();
  const int id_field = first_field_index(schema, kIdCol);
  if (id_field < 0) throw GFError::missing_reserved_column(std::string(kIdCol));
  const int label_field = first_field_index(schema, kLabelCol);
  if (label_field < 0) throw GFError::missing_reserved_column(std::string(kLabelCol));

  const arrow::DataType& id_type = *schema.field(id_field)->type();
  if (id_type.id() != arrow::Type::STRING) {
    throw GFError::reserved_column_type(std::string(kIdCol), "Utf8",
                                        text::arrow_type_name(id_type));
  }
  const arrow::DataType& label_type = *schema.field(label_field)->type();
  if (label_type.id() != arrow::Type::LIST ||
      static_cast<const arrow::ListType&>(label_type).value_type()->id() !=
          arrow::Type::STRING) {
    throw GFError::reserved_column_type(std::string(kLabelCol), "List<Utf8>",
                                        text::arrow_type_name(label_type));
  }

  // The same rules on the arrays, then their nulls.
  const auto ids = id_string_array(batch);
  check_no_nulls(*ids, kIdCol, "non-null Utf8", "Utf8 with nulls");
  const auto labels =
      reserved_array(batch, kLabelCol, arrow::Type::LIST, "List<Utf8>", "non-List array");
  check_no_nulls(*labels, kLabelCol, "non-null List<Utf8>", "List<Utf8> with nulls");
  // The whole child array counts, also values no list refers to.
  const auto& values = static_cast<const arrow::ListArray&>(*labels).values();
  if (values->type_id() != arrow::Type::STRING) {
    throw GFError::reserved_column_type(std::string(kLabelCol), "List<Utf8>",
                                        text::arrow_type_name(*values->type()));
  }
  check_no_nulls(*values, kLabelCol, "List<Utf8> with non-null child values",
                 "List<Utf8> with null child values");

  frame_detail::check_user_column_names(schema, kNodeReserved);
  frame::check_distinct_column_names(schema.field_names(), "the node table");

  // Lengths and types of the columns against the schema, so that no later loop reads
  // past an array that is shorter than the row count.
  check_arrow(batch.Validate());
}

}  // namespace

std::shared_ptr<arrow::StringArray> id_string_array(const arrow::RecordBatch& batch) {
  return frame::reserved_utf8_array(batch, kIdCol);
}

NodeFrame::NodeFrame(std::shared_ptr<arrow::RecordBatch> batch, std::shared_ptr<IdCell> ids)
    : batch_(std::move(batch)),
      ids_(std::move(ids)),
      num_rows_(static_cast<std::size_t>(batch_->num_rows())) {}

NodeFrame::NodeFrame() {
  static const NodeFrame placeholder = [] {
    auto cell = std::make_shared<IdCell>();
    cell->index.get_or_build([] { return NodeIdIndex{}; });
    return NodeFrame(
        arrow::RecordBatch::Make(arrow::schema(arrow::FieldVector{}), 0, arrow::ArrayVector{}),
        std::move(cell));
  }();
  *this = placeholder;
}

std::shared_ptr<NodeFrame::IdCell> NodeFrame::unique_id_cell(
    std::shared_ptr<arrow::StringArray> ids) {
  auto cell = std::make_shared<IdCell>();
  cell->ids = std::move(ids);
  cell->index.get_or_build([&] { return index_unique_ids(cell->ids); });
  return cell;
}

const NodeIdIndex& NodeFrame::build_id_index() const {
  // Only frames made by from_valid_batch reach this unbuilt; the others filled their
  // cell when they were made. A large build splits over the pool in an isolated
  // region: a pool worker that builds here only runs the build's own tasks while it
  // waits, never an outer task that could come back to this cell, and threads that
  // arrive meanwhile wait on the cell.
  return ids_->index.get_or_build(
      [&] { return index_rows(ids_->ids, RepeatedText::LastRowWins).index; });
}

NodeFrame NodeFrame::from_record_batch(std::shared_ptr<arrow::RecordBatch> batch) {
  frame::check_row_count(batch->num_rows(), "node table");
  validate_node_batch(*batch);
  auto cell = unique_id_cell(id_string_array(*batch));
  return NodeFrame(std::move(batch), std::move(cell));
}

NodeFrame NodeFrame::from_valid_batch(std::shared_ptr<arrow::RecordBatch> batch) {
  frame::check_row_count(batch->num_rows(), "node table");
  auto cell = std::make_shared<IdCell>();
  cell->ids = valid_id_array(*batch);
  return NodeFrame(std::move(batch), std::move(cell));
}

NodeFrame NodeFrame::with_same_ids(std::shared_ptr<arrow::RecordBatch> batch) const {
  const auto own = frame::column_by_name(*batch_, kIdCol);
  // The map is looked at last: on a frame that has not built it yet, the cheap tests
  // may already send the batch to full validation.
  if (own == nullptr || batch->num_rows() != batch_->num_rows() ||
      frame::column_by_name(*batch, kIdCol) != own || !ids_unique()) {
    return from_record_batch(std::move(batch));
  }
  frame::check_row_count(batch->num_rows(), "node table");
  validate_node_batch(*batch);
  return NodeFrame(std::move(batch), ids_);
}

std::shared_ptr<arrow::StringArray> NodeFrame::id_column() const {
  auto col = frame::column_by_name(*batch_, kIdCol);
  if (!col) internal_error("validated _id column exists");
  if (col->type_id() != arrow::Type::STRING) internal_error("validated _id column has Utf8 type");
  return std::static_pointer_cast<arrow::StringArray>(col);
}

std::string_view NodeFrame::id_at(std::uint32_t row) const {
  if (row >= num_rows_) {
    internal_error(fmt::format("node row {} is not below the row count {}", row, num_rows_));
  }
  // The cell holds this table's `_id` array.
  return ids_->ids->GetView(row);
}

std::shared_ptr<arrow::RecordBatch> NodeFrame::row(std::string_view id) const {
  const auto r = row_index(id);
  if (!r) return nullptr;
  return batch_->Slice(*r, 1);
}

NodeFrame NodeFrame::slice(std::size_t offset, std::size_t length) const {
  // Arrow's Slice computes its length as rows - offset when asked for more, which
  // turns negative for an offset past the end: clamp both first.
  const std::size_t start = std::min(offset, num_rows_);
  const std::size_t count = std::min(length, num_rows_ - start);
  return from_valid_batch(batch_->Slice(static_cast<std::int64_t>(start),
                                        static_cast<std::int64_t>(count)));
}

std::shared_ptr<arrow::Array> NodeFrame::column(std::string_view name) const {
  return frame::column_by_name(*batch_, name);
}

std::vector<std::string> NodeFrame::column_names() const {
  return frame_detail::column_names(*batch_);
}

NodeFrame NodeFrame::filter(const std::shared_ptr<arrow::BooleanArray>& mask) const {
  frame_detail::check_mask_length(*mask, batch_->num_rows());
  return from_valid_batch(frame_detail::filter_batch(batch_, mask));
}

NodeFrame NodeFrame::select(std::span<const std::string> names) const {
  // Rows do not move, so the id map still holds.
  return NodeFrame(frame_detail::select_columns(*batch_, kNodeReserved, names), ids_);
}

NodeFrame NodeFrame::concat(std::span<const NodeFrame> frames) {
  const auto batches = frame_detail::batches_to_concat(frames);
  if (batches.size() == 1) return frames.front();
  auto joined = frame::concat_batches(batches, kNodeReserved);
  frame::check_row_count(joined->num_rows(), "node table");
  auto cell = unique_id_cell(valid_id_array(*joined));
  return NodeFrame(std::move(joined), std::move(cell));
}

NodeFrame NodeFrame::filter_by_membership(const NodeFrame& other, bool keep_members,
                                          std::string_view op) const {
  if (!batch_->schema()->Equals(*other.batch_->schema(), /*check_metadata=*/true)) {
    throw GFError::schema_mismatch(fmt::format(
        "{} requires identical schemas; left columns: {}, right columns: {}", op,
        frame_detail::quoted_name_list(column_names()),
        frame_detail::quoted_name_list(other.column_names())));
  }
  const auto ids = id_column();
  const NodeIdIndex& other_ids = other.id_index();
  std::vector<std::uint8_t> keep(num_rows_);
  for (std::size_t r = 0; r < num_rows_; ++r) {
    const bool member = other_ids.contains(ids->GetView(static_cast<std::int64_t>(r)));
    keep[r] = member == keep_members ? 1 : 0;
  }
  return filter(frame::mask_from_flags(keep));
}

NodeFrame NodeFrame::intersect(const NodeFrame& other) const {
  return filter_by_membership(other, true, "intersect");
}

NodeFrame NodeFrame::difference(const NodeFrame& other) const {
  return filter_by_membership(other, false, "difference");
}

std::shared_ptr<arrow::RecordBatch> NodeFrame::gather_rows(
    std::span<const std::uint32_t> row_ids) const {
  if (row_ids.empty()) return unwrap_arrow(arrow::RecordBatch::MakeEmpty(batch_->schema()));
  for (const std::uint32_t id : row_ids) {
    if (id >= num_rows_) {
      throw GFError::invalid_config(fmt::format(
          "gather_rows row id {} is out of bounds for frame of length {}", id, num_rows_));
    }
  }
  ensure_arrow_compute();
  auto fail = [&](const arrow::Status& st) {
    throw_if_out_of_memory(st);
    return GFError::invalid_config(fmt::format("gather_rows failed for row ids [{}]: {}",
                                               fmt::join(row_ids, ", "), st.ToString()));
  };
  arrow::UInt32Builder builder;
  if (auto st = builder.AppendValues(row_ids.data(), static_cast<std::int64_t>(row_ids.size()));
      !st.ok()) {
    throw fail(st);
  }
  std::shared_ptr<arrow::Array> indices;
  if (auto st = builder.Finish(&indices); !st.ok()) throw fail(st);
  arrow::ArrayVector columns;
  columns.reserve(static_cast<std::size_t>(batch_->num_columns()));
  for (const auto& col : batch_->columns()) {
    auto taken = arrow::compute::Take(*col, *indices);
    if (!taken.ok()) throw fail(taken.status());
    columns.push_back(std::move(taken).ValueUnsafe());
  }
  return arrow::RecordBatch::Make(batch_->schema(), static_cast<std::int64_t>(row_ids.size()),
                                  std::move(columns));
}

GraphFrame NodeFrame::with_edges(EdgeFrame edges) const {
  return GraphFrame::create(*this, std::move(edges));
}

}  // namespace vormid
