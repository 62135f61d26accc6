#include "io/parquet.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include <arrow/api.h>
#include <arrow/io/interfaces.h>
#include <arrow/io/memory.h>
#include <fmt/format.h>
#include <parquet/arrow/reader.h>
#include <parquet/arrow/writer.h>
#include <parquet/properties.h>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/util/arrow_status.hpp"
#include "io/file_io.hpp"
#include "io/parquet_types.hpp"
#include "io/validate.hpp"

namespace vormid::io {
namespace {

// Rows per batch of the Parquet record-batch reader's default; a file with more rows
// arrives in several batches.
constexpr std::int64_t kReaderBatchRows = parquet::kArrowDefaultBatchSize;

// The reserved columns first (in the order given), then the others in batch order:
// the column order of several joined batches.
std::shared_ptr<arrow::RecordBatch> reserved_first(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                   std::span<const std::string_view> reserved) {
  std::vector<int> order;
  const auto& fields = batch->schema()->fields();
  for (std::string_view name : reserved) {
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      if (fields[static_cast<std::size_t>(i)]->name() == name) {
        order.push_back(i);
        break;
      }
    }
  }
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
  }
  return unwrap_arrow(batch->SelectColumns(order));
}

// Parquet's own name for the items of a list is "element"; Arrow's is "item". Files
// written here keep "item", and lists of other writers' files get it back on read, so
// a table read from Parquet has the types of the same table built in memory.
std::shared_ptr<arrow::DataType> with_item_names(const std::shared_ptr<arrow::DataType>& type);

std::shared_ptr<arrow::Field> field_with_item_names(const std::shared_ptr<arrow::Field>& f,
                                                    std::string_view name) {
  return arrow::field(std::string(name), with_item_names(f->type()), f->nullable(), f->metadata());
}

std::shared_ptr<arrow::DataType> with_item_names(const std::shared_ptr<arrow::DataType>& type) {
  switch (type->id()) {
    case arrow::Type::LIST: {
      const auto& f = static_cast<const arrow::ListType&>(*type).value_field();
      return arrow::list(field_with_item_names(f, f->name() == "element" ? "item" : f->name()));
    }
    case arrow::Type::LARGE_LIST: {
      const auto& f = static_cast<const arrow::LargeListType&>(*type).value_field();
      return arrow::large_list(field_with_item_names(f, f->name() == "element" ? "item" : f->name()));
    }
    case arrow::Type::FIXED_SIZE_LIST: {
      const auto& t = static_cast<const arrow::FixedSizeListType&>(*type);
      const auto& f = t.value_field();
      return arrow::fixed_size_list(
          field_with_item_names(f, f->name() == "element" ? "item" : f->name()), t.list_size());
    }
    case arrow::Type::STRUCT: {
      arrow::FieldVector children;
      for (const auto& f : type->fields()) children.push_back(field_with_item_names(f, f->name()));
      return arrow::struct_(children);
    }
    default:
      return type;  // maps keep their entries; other types have no list inside to rename
  }
}

std::shared_ptr<arrow::ArrayData> data_with_type(const std::shared_ptr<arrow::ArrayData>& data,
                                                 const std::shared_ptr<arrow::DataType>& type) {
  if (data->type->Equals(*type, /*check_metadata=*/true)) return data;
  auto out = data->Copy();
  out->type = type;
  if (type->id() == arrow::Type::LIST || type->id() == arrow::Type::LARGE_LIST ||
      type->id() == arrow::Type::FIXED_SIZE_LIST || type->id() == arrow::Type::STRUCT) {
    for (std::size_t i = 0; i < out->child_data.size(); ++i) {
      out->child_data[i] = data_with_type(out->child_data[i], type->field(static_cast<int>(i))->type());
    }
  }
  return out;
}

std::shared_ptr<arrow::RecordBatch> with_item_names(const std::shared_ptr<arrow::RecordBatch>& batch) {
  arrow::FieldVector fields;
  arrow::ArrayVector columns;
  bool changed = false;
  for (int i = 0; i < batch->num_columns(); ++i) {
    const auto& f = batch->schema()->field(i);
    auto type = with_item_names(f->type());
    changed = changed || !type->Equals(*f->type(), true);
    fields.push_back(f->WithType(type));
    columns.push_back(arrow::MakeArray(data_with_type(batch->column_data(i), type)));
  }
  if (!changed) return batch;
  return arrow::RecordBatch::Make(arrow::schema(fields, batch->schema()->metadata()),
                                  batch->num_rows(), columns);
}

}  // namespace

namespace {

// The Parquet writer's output stream over an OutputFile, so its bytes take the one
// write path of every writer (a temporary file renamed into place, or a FIFO or device
// written in place; Ctrl-C during a blocking write). The position is counted here: a
// FIFO cannot tell it. A write failure is kept whole (the operating system's error, or
// Interrupted) for the caller to rethrow in place of Arrow's status.
class OutputFileStream final : public arrow::io::OutputStream {
 public:
  explicit OutputFileStream(OutputFile& file) : file_(file) { set_mode(arrow::io::FileMode::WRITE); }

  arrow::Status Write(const void* data, std::int64_t nbytes) override {
    if (closed_) return arrow::Status::Invalid("operation on a closed stream");
    if (failure_) return arrow::Status::IOError("an earlier write failed");
    try {
      file_.write({static_cast<const char*>(data), static_cast<std::size_t>(nbytes)});
    } catch (...) {
      failure_ = std::current_exception();
      return arrow::Status::IOError("write failed");
    }
    position_ += nbytes;
    return arrow::Status::OK();
  }
  arrow::Status Close() override {
    closed_ = true;
    return arrow::Status::OK();
  }
  bool closed() const override { return closed_; }
  arrow::Result<std::int64_t> Tell() const override { return position_; }

  // Throws the write failure behind `status` when there was one, else Arrow's error.
  void check(const arrow::Status& status) const {
    if (status.ok()) return;
    if (failure_) std::rethrow_exception(failure_);
    throw_arrow_status(status);
  }

 private:
  OutputFile& file_;
  std::int64_t position_ = 0;
  bool closed_ = false;
  std::exception_ptr failure_;
};

// Writes `batch` as a whole Parquet file into `file`, which the caller commits.
void write_batch(const std::shared_ptr<arrow::RecordBatch>& batch, OutputFile& file) {
  auto sink = std::make_shared<OutputFileStream>(file);
  auto arrow_props = parquet::ArrowWriterProperties::Builder()
                         .store_schema()
                         ->disable_compliant_nested_types()
                         ->build();
  auto opened = parquet::arrow::FileWriter::Open(*batch->schema(), arrow::default_memory_pool(), sink,
                                                 parquet::default_writer_properties(), arrow_props);
  sink->check(opened.status());
  std::unique_ptr<parquet::arrow::FileWriter> writer = std::move(opened).ValueUnsafe();
  std::shared_ptr<arrow::Table> table = unwrap_arrow(arrow::Table::FromRecordBatches({batch}));
  sink->check(writer->WriteTable(*table));
  sink->check(writer->Close());
}

}  // namespace

void write_record_batch_parquet(const std::shared_ptr<arrow::RecordBatch>& batch,
                                const std::filesystem::path& path) {
  check_parquet_writable(*batch);
  OutputFile file(path);
  write_batch(batch, file);
  file.commit();
}

void write_parquet_graph(const GraphFrame& graph, const std::filesystem::path& nodes_path,
                         const std::filesystem::path& edges_path) {
  // Both tables are checked before either file is looked at: a pair the reader would
  // refuse is never written.
  check_parquet_writable(*graph.nodes().batch(), "node");
  check_parquet_writable(*graph.edges().batch(), "edge");
  // Both targets are looked at before either is written: a target that cannot be
  // written, or one file named twice (the pair could not be read back), fails first.
  const WriteTarget nodes = WriteTarget::of(nodes_path);
  const WriteTarget edges = WriteTarget::of(edges_path);
  if (nodes.same_file(edges)) {
    throw GFError::invalid_config(fmt::format("nodes_path and edges_path name the same file: {} and {}",
                                              nodes_path.native(), edges_path.native()));
  }
  // Both files are complete before either target changes; a failure anywhere leaves
  // both as they were (commit_together). The node file is finished before the edge
  // file is opened: written in place to a FIFO, its reader must see its end first, as
  // a reader of the pair reads the node file whole before it opens the edge file.
  OutputFile node_file(nodes);
  write_batch(graph.nodes().batch(), node_file);
  node_file.finish();
  OutputFile edge_file(edges);
  write_batch(graph.edges().batch(), edge_file);
  OutputFile* const pair[] = {&node_file, &edge_file};
  commit_together(pair);
}

std::shared_ptr<arrow::RecordBatch> read_parquet_batch(const std::filesystem::path& path) {
  // The whole file in memory first: an operating-system failure keeps its own text.
  std::shared_ptr<arrow::Buffer> bytes = read_file_bytes(path).buffer();
  auto source = std::make_shared<arrow::io::BufferReader>(bytes);
  parquet::ArrowReaderProperties props;
  props.set_use_threads(true);
  parquet::arrow::FileReaderBuilder builder;
  check_arrow(builder.Open(source));
  std::unique_ptr<parquet::arrow::FileReader> reader;
  check_arrow(builder.properties(props)->Build(&reader));
  std::shared_ptr<arrow::Table> table = unwrap_arrow(reader->ReadTable());
  std::shared_ptr<arrow::RecordBatch> batch = unwrap_arrow(table->CombineChunksToBatch());
  validate_batch_full(*batch);
  return with_item_names(batch);
}

GraphFrame read_parquet_graph(const std::filesystem::path& nodes_path,
                              const std::filesystem::path& edges_path) {
  std::shared_ptr<arrow::RecordBatch> node_batch = read_parquet_batch(nodes_path);
  if (node_batch->num_rows() > kReaderBatchRows) node_batch = reserved_first(node_batch, kNodeReserved);
  NodeFrame nodes = NodeFrame::from_record_batch(std::move(node_batch));
  std::shared_ptr<arrow::RecordBatch> edge_batch = read_parquet_batch(edges_path);
  if (edge_batch->num_rows() > kReaderBatchRows) {
    edge_batch = reserved_first(edge_batch, kEdgeReserved);
  }
  EdgeFrame edges = EdgeFrame::from_record_batch(std::move(edge_batch));
  return GraphFrame::create(std::move(nodes), std::move(edges));
}

}  // namespace vormid::io
