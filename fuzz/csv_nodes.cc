// Hostile CSV files through the node import (read_csv_nodes): the first byte picks the
// options, the rest is the file, written to a scratch file since the import reads from
// a path. A table that reads is read back cell by cell.
//
// Option byte: bit 0 no header row; bit 1 a `label` option (else the `_label` column);
// bit 2 ids from the column "id"; bit 3 an id prefix; bit 4 types inferred from the
// first two records (else all); bits 5-6 the delimiter: ',' ';' '\t' '|'.
#include <cstdint>
#include <string_view>

#include "core/frame/node_frame.hpp"
#include "io/csv/reader.hpp"
#include "read_back.hpp"

namespace {

using vormid::NodeFrame;

vormid::io::CsvNodeReadOptions options_of(std::uint8_t bits) {
  vormid::io::CsvNodeReadOptions options;
  options.has_header = (bits & 1) == 0;
  if (bits & 2) options.label = "Row";
  if (bits & 4) options.id_col = "id";
  if (bits & 8) options.id_prefix = "n";
  if (bits & 16) options.infer_schema_rows = 2;
  options.delimiter = ",;\t|"[(bits >> 5) & 3];
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static vormid::fuzz::ScratchFile file("nodes.csv");
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto& path = file.write(text);
  auto read = vormid::fuzz::attempt<NodeFrame>(
      [&] { return vormid::io::read_csv_nodes(path, options_of(data[0])); });
  if (read.value) vormid::fuzz::read_cells(*read.value->batch());
  return 0;
}
