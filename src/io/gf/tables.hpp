// The node and edge tables of one part of a .gf text, filled statement by statement.
//
// The reserved columns are kept as they come; the property columns infer their types
// on the way (columns.hpp). A text read in parts has one ChunkTables per part, joined
// in text order by the frame builder. Belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <arrow/type_fwd.h>

#include "io/gf/columns.hpp"
#include "io/gf/parser.hpp"

namespace vormid::io::gf {

class ChunkTables final : public StatementSink {
 public:
  ChunkTables();

  void node(const NodeStatement& statement) override;
  void edge(const EdgeStatement& statement) override;

  std::size_t node_rows() const { return node_ids_.size(); }
  std::size_t edge_rows() const { return src_.size(); }
  PropertyTable& node_props() { return node_props_; }
  PropertyTable& edge_props() { return edge_props_; }
  // Any property column holds an inference failure or a value it could not store.
  bool any_error() const { return node_props_.any_error() || edge_props_.any_error(); }

  // The reserved columns, each finished once: `_id` (Utf8), `_label` (List of Utf8,
  // no nulls), `_src`, `_dst`, `_type` (Utf8), `_direction` (Int8).
  std::shared_ptr<arrow::Array> finish_ids();
  std::shared_ptr<arrow::Array> finish_labels();
  std::shared_ptr<arrow::Array> finish_sources();
  std::shared_ptr<arrow::Array> finish_targets();
  std::shared_ptr<arrow::Array> finish_types();
  std::shared_ptr<arrow::Array> finish_directions();

 private:
  TextColumn node_ids_;
  TextColumn labels_;
  GrowBuffer label_offsets_;
  PropertyTable node_props_;
  TextColumn src_;
  TextColumn dst_;
  TextColumn types_;
  GrowBuffer directions_;
  PropertyTable edge_props_;
  InterruptEvery interrupt_;  // a node may carry millions of labels
};

}  // namespace vormid::io::gf
