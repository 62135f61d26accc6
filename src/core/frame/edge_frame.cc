/*
 * Builds edge tables and derives new ones from them. from_record_batch checks the reserved
 * columns; from_valid_batch then numbers the endpoints, builds the outgoing CSR and the type
 * index, and hands these with the batch to the private constructor. Derived tables from filter,
 * take_rows and filter_by_type(s) filter or gather the batch and usually renumber through the
 * parent's numbering via from_kept_rows. select and with_out_csr reuse the shared parts as they
 * are. The incoming CSR sits in a per-handle OnceCell that in_csr fills on first use, and every
 * new handle starts with an empty cell.
 */
#include "core/frame/edge_frame.hpp"

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/endpoint_numbering.hpp"
#include "core/frame/frame_common.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/interrupt.hpp"

namespace vormid {

using frame::column_by_name;
using frame::first_field_index;
using frame_detail::check_no_nulls;
using frame_detail::has_nulls;
using frame::reserved_array;

namespace {

// The three Utf8 reserved columns, checked together for kind and nulls; `_direction` gets its own
// Int8 checks below.
constexpr std::string_view kTextCols[] = {kSrcCol, kDstCol, kTypeCol};

void validate_edge_batch(const arrow::RecordBatch& batch) {
  const arrow::Schema& schema = *batch.schema();
  // All four columns are looked up before any type is checked, so a missing column is reported
  // ahead of a wrong type; index 3 of kEdgeReserved is the direction column.
  int fields[4];
  for (int c = 0; c < 4; ++c) {
    fields[c] = first_field_index(schema, kEdgeReserved[c]);
    if (fields[c] < 0) throw GFError::missing_reserved_column(std::string(kEdgeReserved[c]));
  }
  for (int c = 0; c < 4; ++c) {
    const arrow::DataType& type = *schema.field(fields[c])->type();
    const bool is_direction = c == 3;
    const auto want = is_direction ? arrow::Type::INT8 : arrow::Type::STRING;
    if (type.id() != want) {
      throw GFError::reserved_column_type(std::string(kEdgeReserved[c]),
                                          is_direction ? "Int8" : "Utf8",
                                          text::arrow_type_name(type));
    }
  }
  for (const std::string_view name : kTextCols) {
    const auto col = reserved_array(batch, name, arrow::Type::STRING, "Utf8", "non-Utf8");
    check_no_nulls(*col, name, "non-null Utf8", "Utf8 with nulls");
  }
  const auto dir = reserved_array(batch, kDirectionCol, arrow::Type::INT8, "Int8", "non-Int8");
  check_no_nulls(*dir, kDirectionCol, "non-null Int8", "Int8 with nulls");
  const auto& codes = static_cast<const arrow::Int8Array&>(*dir);
  const std::int8_t* raw = codes.raw_values();
  for (std::int64_t r = 0; r < codes.length(); ++r) {
    // The unsigned cast sends negative codes above 3: -1 becomes 255 and is rejected, so only 0..3
    // pass.
    if (static_cast<std::uint8_t>(raw[r]) > 3) throw GFError::invalid_direction(raw[r]);
  }
  frame_detail::check_user_column_names(schema, kEdgeReserved);
  frame::check_distinct_column_names(schema.field_names(), "the edge table");
  // Column lengths and types against the schema, so no later loop reads past an
  // array shorter than the row count.
  check_arrow(batch.Validate());
}

// Used on batches that should already be valid: a missing or non-Utf8 column here is an internal
// invariant failure, not a user error.
std::shared_ptr<arrow::StringArray> valid_text_column(const arrow::RecordBatch& batch,
                                                      std::string_view name) {
  const auto col = column_by_name(batch, name);
  if (!col) internal_error(fmt::format("{} must exist in a validated batch", name));
  if (col->type_id() != arrow::Type::STRING) internal_error(fmt::format("{} must be Utf8", name));
  return std::static_pointer_cast<arrow::StringArray>(col);
}

std::shared_ptr<const EdgeTypeIndex> index_types(const arrow::RecordBatch& batch) {
  const auto types = valid_text_column(batch, kTypeCol);
  if (has_nulls(*types)) internal_error("_type is non-null in a validated batch");
  return index_edge_types(types);
}

// Node count is the number of distinct endpoint ids; edge ids are the batch's row positions.
std::shared_ptr<const CsrIndex> build_out_csr(const EdgeNumbering& num) {
  return std::make_shared<const CsrIndex>(
      CsrIndex::build(num.src_local, num.dst_local, num.local_ids.size()));
}

}  // namespace

EdgeFrame::EdgeFrame(std::shared_ptr<arrow::RecordBatch> batch,
                     std::shared_ptr<const EdgeNumbering> numbering,
                     std::shared_ptr<const CsrIndex> out_csr,
                     std::shared_ptr<const EdgeTypeIndex> types)
    : batch_(std::move(batch)),
      numbering_(std::move(numbering)),
      out_csr_(std::move(out_csr)),
      types_(std::move(types)),
      in_(std::make_unique<OnceCell<CsrIndex>>()) {}

// The static placeholder is built once and then copied, so each default handle shares its parts
// but still gets its own empty incoming cell.
EdgeFrame::EdgeFrame() {
  static const EdgeFrame placeholder = empty(arrow::schema(arrow::FieldVector{}));
  *this = placeholder;
}

// The incoming cell is not copied: the copy starts unbuilt and builds its own incoming index on
// first use.
EdgeFrame::EdgeFrame(const EdgeFrame& other)
    : batch_(other.batch_),
      numbering_(other.numbering_),
      out_csr_(other.out_csr_),
      types_(other.types_),
      in_(std::make_unique<OnceCell<CsrIndex>>()) {}

EdgeFrame& EdgeFrame::operator=(const EdgeFrame& other) {
  // Assigns through a fresh copy, so the target drops its old incoming index and gets an empty
  // cell.
  if (this != &other) *this = EdgeFrame(other);
  return *this;
}

EdgeFrame::~EdgeFrame() = default;

EdgeFrame EdgeFrame::from_record_batch(std::shared_ptr<arrow::RecordBatch> batch) {
  // The row count is checked before validation, so an oversized table fails with InvalidConfig
  // before any column check.
  frame::check_row_count(batch->num_rows(), "edge table");
  validate_edge_batch(*batch);
  return from_valid_batch(std::move(batch));
}

EdgeFrame EdgeFrame::from_valid_batch(std::shared_ptr<arrow::RecordBatch> batch) {
  // Repeated here for callers that skip from_record_batch.
  frame::check_row_count(batch->num_rows(), "edge table");
  std::shared_ptr<const EdgeNumbering> num = number_endpoints(
      valid_text_column(*batch, kSrcCol), valid_text_column(*batch, kDstCol));
  // Each step is a pass over every edge: Ctrl-C is honoured between them.
  check_interrupt();
  auto out = build_out_csr(*num);
  check_interrupt();
  auto types = index_types(*batch);
  return EdgeFrame(std::move(batch), std::move(num), std::move(out), std::move(types));
}

EdgeFrame EdgeFrame::from_kept_rows(std::shared_ptr<arrow::RecordBatch> batch,
                                    const EdgeNumbering& parent,
                                    std::span<const std::uint32_t> kept) {
  // The parent already numbered every endpoint: renumber through its numbers
  // instead of hashing every endpoint text again.
  std::shared_ptr<const EdgeNumbering> num = renumber_kept_rows(
      parent, kept, valid_text_column(*batch, kSrcCol), valid_text_column(*batch, kDstCol));
  // Built over the renumbered local indices, so edge ids are row positions in the new batch.
  auto out = build_out_csr(*num);
  auto types = index_types(*batch);
  return EdgeFrame(std::move(batch), std::move(num), std::move(out), std::move(types));
}

EdgeFrame EdgeFrame::empty(std::shared_ptr<arrow::Schema> schema) {
  arrow::ArrayVector columns;
  columns.reserve(static_cast<std::size_t>(schema->num_fields()));
  for (const auto& f : schema->fields()) {
    columns.push_back(unwrap_arrow(arrow::MakeEmptyArray(f->type())));
  }
  auto batch = arrow::RecordBatch::Make(std::move(schema), 0, std::move(columns));
  auto types = std::make_shared<EdgeTypeIndex>();
  // Zero types still need the single leading offset, so a lookup of any type yields an empty
  // range.
  types->offsets = {0};
  return EdgeFrame(std::move(batch), std::make_shared<const EdgeNumbering>(),
                   std::make_shared<const CsrIndex>(CsrIndex::build({}, {}, 0)),
                   std::move(types));
}

const CsrIndex& EdgeFrame::in_csr() const {
  // The build sorts on the pool inside an isolated region: a pool worker that builds
  // here only runs the build's own tasks while it waits, never an outer task that
  // could come back to this cell. Threads that arrive meanwhile wait on the cell.
  return in_->get_or_build([this] {
    // The same endpoint lists as the outgoing index, grouped by destination, with sources as the
    // entries.
    return CsrIndex::build_reverse(numbering_->src_local, numbering_->dst_local,
                                   numbering_->local_ids.size());
  });
}

std::string_view EdgeFrame::edge_type_at(std::uint32_t row) const {
  if (row >= num_rows()) {
    internal_error(fmt::format("edge row {} is not below the edge count {}", row, num_rows()));
  }
  // `owner` is the `_type` array the type index was built from; its view at `row` is the edge's
  // type.
  if (!types_->owner) internal_error("_type must exist in a validated batch");
  return static_cast<const arrow::StringArray&>(*types_->owner).GetView(row);
}

std::vector<std::string_view> EdgeFrame::edge_types() const { return types_->types; }

std::shared_ptr<arrow::Array> EdgeFrame::column(std::string_view name) const {
  return column_by_name(*batch_, name);
}

std::vector<std::string> EdgeFrame::column_names() const {
  return frame_detail::column_names(*batch_);
}

EdgeFrame EdgeFrame::filter_rows(const std::shared_ptr<arrow::BooleanArray>& mask,
                                 std::span<const std::uint32_t> kept) const {
  // `kept` must list the same rows the mask keeps, ascending, as positions in this table.
  return from_kept_rows(frame_detail::filter_batch(batch_, mask), *numbering_, kept);
}

EdgeFrame EdgeFrame::filter(const std::shared_ptr<arrow::BooleanArray>& mask) const {
  // The mask length is checked before its true positions are collected.
  frame_detail::check_mask_length(*mask, batch_->num_rows());
  return filter_rows(mask, frame_detail::true_positions(*mask));
}

EdgeFrame EdgeFrame::take_rows(std::span<const std::uint32_t> rows) const {
  // With rows ascending and each below the row count, the same count means every row, so this
  // handle is copied and nothing is rebuilt.
  if (rows.size() == num_rows()) return *this;
  if (rows.empty()) return empty(batch_->schema());
  auto batch = frame::gather_batch(batch_, rows);
  // Renumbering through this table's numbers costs a pass over all its local indices;
  // a few rows are cheaper to number afresh (the numbering is the same either way).
  if (rows.size() < node_count() / 8) return from_valid_batch(std::move(batch));
  return from_kept_rows(std::move(batch), *numbering_, rows);
}

EdgeFrame EdgeFrame::filter_by_type(std::string_view type) const {
  const auto rows = type_rows(type);
  if (rows.empty()) return empty(batch_->schema());
  // The type's rows are already ascending, so they serve as `kept` for the mask built from them.
  std::vector<std::uint8_t> flags(num_rows(), 0);
  for (const std::uint32_t r : rows) flags[r] = 1;
  return filter_rows(frame::mask_from_flags(flags), rows);
}

EdgeFrame EdgeFrame::filter_by_types(std::span<const std::string> types) const {
  std::vector<std::uint8_t> flags(num_rows(), 0);
  // Flags absorb repeated or overlapping types; collecting them in row order keeps `kept`
  // ascending whatever the list order.
  for (const std::string& t : types) {
    for (const std::uint32_t r : type_rows(t)) flags[r] = 1;
  }
  std::vector<std::uint32_t> kept;
  for (std::size_t r = 0; r < flags.size(); ++r) {
    if (flags[r]) kept.push_back(static_cast<std::uint32_t>(r));
  }
  return filter_rows(frame::mask_from_flags(flags), kept);
}

EdgeFrame EdgeFrame::select(std::span<const std::string> names) const {
  // Rows are unchanged, so the numbering, outgoing index and type index are shared; only the
  // columns differ.
  return EdgeFrame(frame_detail::select_columns(*batch_, kEdgeReserved, names), numbering_,
                   out_csr_, types_);
}

EdgeFrame EdgeFrame::concat(std::span<const EdgeFrame> frames) {
  const auto batches = frame_detail::batches_to_concat(frames);
  // A single batch to concatenate returns the first frame as a copy, without renumbering.
  if (batches.size() == 1) return frames.front();
  // Otherwise the joined batch is numbered and indexed from scratch.
  return from_valid_batch(frame::concat_batches(batches, kEdgeReserved));
}

EdgeFrame EdgeFrame::with_out_csr(std::shared_ptr<const CsrIndex> out_csr) const {
  // Nothing checks `out_csr` against this table.
  return EdgeFrame(batch_, numbering_, std::move(out_csr), types_);
}

GraphFrame EdgeFrame::with_nodes(NodeFrame nodes) const {
  // Passes a copy of this handle, so the graph's edge table starts with an unbuilt incoming index.
  return GraphFrame::create(std::move(nodes), *this);
}

}  // namespace vormid
