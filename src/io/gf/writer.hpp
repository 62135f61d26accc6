// The graph text writer: a GraphFrame as .gf text that reads back as the same graph.
//
// One line per node, "(id: Label1|Label2 { key: value, ... })", a blank line after
// the nodes (when there are any), then one line per edge, "src -[TYPE]-> dst { ... }",
// with the arrow of its `_direction` (an In row is written from its `_dst`, "dst
// <-[TYPE]- src", which reads back as the same row). Properties are the user columns
// in table order, null values left out. Only nodes, labels, edges and properties are
// written: no schema, metadata, namespace, import or comment.
//
// Values: Boolean true/false; integers in decimal; floats as positional decimals that
// read back exactly (integral ones with ".0"); texts quoted, with \" \\ \n \r \t and
// \u00XX escapes for the other control characters; Date32 as 2024-01-31; timestamps
// without a time zone as 2024-01-31T12:00:00; lists of texts, booleans, integers or
// floats as [a, null, b].
//
// What the text cannot hold is refused before anything is written, so no text ever
// reads back as a different graph:
//   - TypeMismatch "unsupported column type for .gf serialisation: {type}" for any
//     other column type (also timestamps with a time zone), raised at the column's
//     first non-null value (a column null everywhere is left out, never refused);
//   - UnsupportedOperation for ids, labels, edge types and property names that are
//     not identifiers (an ASCII letter, then ASCII letters, digits or "_"), for two
//     columns of one name, for a list column none of whose lists holds a non-null
//     item (its item type would not read back), for infinite or not-a-number floats,
//     for timestamps with a fraction of a second and for dates outside the years
//     0000 to 9999;
//   - ColumnNotFound for a missing or mistyped reserved column, TypeMismatch
//     "direction column has unexpected type {type}" for a `_direction` column that
//     is neither Int8 nor Int64 (the low 8 bits of an Int64 are its code), and
//     InvalidDirection for a code outside 0 to 3.
// The first failure in the text's order is reported (node rows, then edge rows).
// A `Both` row is written as a two-way arrow, which reads back as two rows.
//
// Rows are rendered in blocks on the worker pool and joined in order.
#pragma once

#include <filesystem>
#include <string>

#include "core/frame/graph_frame.hpp"

namespace vormid::io::gf {

// The whole text of the graph.
std::string serialise_graph(const GraphFrame& graph);

// Writes the text to `path` as OutputFile does (io/file_io.hpp): a missing or regular
// target through a temporary file beside it, renamed into place, so a failure (of the
// text or of the write) leaves an existing file as it was; a FIFO or a character
// device in place. The text is complete before the target is looked at. Throws the
// failures above, or IoError with the operating system's text.
void write_gf(const GraphFrame& graph, const std::filesystem::path& path);

}  // namespace vormid::io::gf
