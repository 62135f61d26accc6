// A graph as a pair of Parquet files: one holding the node table, one the edge table,
// each with its columns, column order and Arrow types (the Arrow schema is stored in
// the file, so durations, time zones, large strings and field metadata survive, and
// list items keep Arrow's name "item"; lists of other writers' files, whose items
// Parquet calls "element", read back with "item" too).
//
// Writing goes through OutputFile (io/file_io.hpp): a missing or regular target gets a
// temporary file beside it that is renamed into place, so a failed write never
// destroys an existing file; a FIFO or a character device is written in place. Both
// targets are looked at before either is written: a directory, socket or block device
// among them fails with IoError, and two paths that name one file (the same path, or
// paths through links, "..", or hard links to one inode) fail with InvalidConfig
// "nodes_path and edges_path name the same file: {nodes_path} and {edges_path}", with
// nothing written. The pair is committed together: both files are written to
// temporary files and flushed, and only then is either renamed over its target, so a
// failure anywhere (a full disk, a size limit, Ctrl-C) leaves both targets as they were
// and no temporary file behind; only a crash between the two renames can mix an old
// file with a new one. A target written in place (a FIFO, a device) is written as the
// bytes come, the node file first and closed before the edge file is opened.
//
// A column that Arrow's Parquet reader would refuse to read back (a fixed-size list that
// is null where the file holds a value, at any depth) fails with UnsupportedOperation
// before either table is written or a target looked at (io/parquet_types.hpp, which also
// lists the types that read back as another type).
//
// Reading takes each file whole (all row groups and columns, decoded in parallel),
// checks every column in full, and builds the table from it. A file without rows
// reads back as an empty table of its columns, so a graph without edges written as a
// pair reads back. The node file is read and turned into a node table before the edge
// file is opened. A table of more rows than the reader's batch size (65536), which
// arrives in several batches, is joined as several batches are: the reserved columns
// first, then the others in file order. The result has no schema.
//
// Failures: IoError (a file cannot be created, opened or read, with the operating
// system's error; the Parquet writer or reader fails); the node and edge table rules
// and DanglingEdge as the frames report them.
#pragma once

#include <filesystem>
#include <memory>

#include <arrow/type_fwd.h>

namespace vormid {
class GraphFrame;
}

namespace vormid::io {

// One record batch as one Parquet file with the writer's default properties and the
// Arrow schema stored.
void write_record_batch_parquet(const std::shared_ptr<arrow::RecordBatch>& batch,
                                const std::filesystem::path& path);

void write_parquet_graph(const GraphFrame& graph, const std::filesystem::path& nodes_path,
                         const std::filesystem::path& edges_path);

GraphFrame read_parquet_graph(const std::filesystem::path& nodes_path,
                              const std::filesystem::path& edges_path);

// The one record batch of a whole Parquet file, checked in full. IoError as above.
std::shared_ptr<arrow::RecordBatch> read_parquet_batch(const std::filesystem::path& path);

}  // namespace vormid::io
