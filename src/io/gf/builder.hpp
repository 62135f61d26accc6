// The graph text frame builder: from the tables filled while parsing to a GraphFrame.
//
// Checks come in the format's order, the first failure ending the build:
//   1. nodes: declared property types (each node against the schemas of its labels),
//      column planning (inference failures; a column null everywhere, or whose list
//      items are never typed, takes its declared type or fails), column building
//      (types the builder cannot make; dates not on the calendar), the node table's
//      own validation (DuplicateNodeId, ...);
//   2. the same for edges (against the schema of their edge type);
//   3. the graph: DanglingEdge, then the schema validation when a schema is declared.
// A declared type decides only columns whose values do not: where values exist,
// they decide, also against a declaration.
//
// Node table: `_id`, `_label`, then the node property columns in order of first
// appearance (rows in text order, each row's properties by the bytes of their
// names). Edge table: `_src`, `_dst`, `_type`, `_direction`, then the edge property
// columns likewise. Property types: String Utf8, Int Int64, Float Float64 (Int and
// Float mixed too), Bool Boolean, Date Date32, DateTime Timestamp(Microsecond, None),
// List List of the items' type; a column is nullable when some row lacks it or
// holds null.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/frame/graph_frame.hpp"
#include "io/file_io.hpp"
#include "io/gf/parser.hpp"
#include "io/gf/tables.hpp"

namespace vormid::io::gf {

// What parsing a text produced: its declarations and its tables, in parts that
// follow each other in text order (one part for a text read in one go).
struct ParsedText {
  GfHeader header;
  std::vector<std::unique_ptr<ChunkTables>> parts;
};

// Whether the parts join without any failure: no property column failed, and each
// column's types merge across the parts. Only then does a reading in parts report
// exactly what a reading in one part reports; otherwise the caller reads again in one.
bool parts_join_cleanly(const ParsedText& parsed);

// Builds the graph, consuming both arguments. `text` is the text the parts came from:
// it is walked again for the property checks when the text declares schemas, then
// released early, since the tables own copies of everything. Throws the first failure
// (see above).
GraphFrame build_graph(FileBytes&& text, ParsedText&& parsed);

}  // namespace vormid::io::gf
