// What the fuzz targets share: reading back everything a reader returned (so that a
// table that only looks valid is touched where it is not), comparing two readings
// that must agree, and handing bytes to readers that take a path.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <arrow/api.h>

#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/value_text.hpp"

namespace vormid::fuzz {

// The text of the first rows' cells, as a table shows them.
inline void read_cells(const arrow::Array& array) {
  const std::int64_t n = std::min<std::int64_t>(array.length(), 64);
  for (std::int64_t row = 0; row < n; ++row) (void)text::value_to_text(array, row);
}

inline void read_cells(const arrow::RecordBatch& batch) {
  for (const auto& column : batch.columns()) read_cells(*column);
}

// Cells of both tables, the adjacency of the first nodes both ways, the COO export.
inline void read_graph(const GraphFrame& graph) {
  read_cells(*graph.nodes().batch());
  read_cells(*graph.edges().batch());
  const std::size_t n = std::min<std::size_t>(graph.node_count(), 16);
  for (std::uint32_t row = 0; row < n; ++row) {
    const std::string_view id = graph.row_node_id(row);
    (void)graph.out_neighbors(id);
    (void)graph.in_neighbors(id);
  }
  (void)graph.to_coo();
}

[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

// Two tables that must be the same, metadata included (a NaN equals a NaN).
inline void require_same(const arrow::RecordBatch& a, const arrow::RecordBatch& b,
                         std::string_view what) {
  if (!a.schema()->Equals(*b.schema(), /*check_metadata=*/true) ||
      !a.Equals(b, arrow::EqualOptions::Defaults().nans_equal(true))) {
    finding(std::string(what) + " differ:\n" + a.ToString() + "\nand\n" + b.ToString());
  }
}

inline void require_same(const GraphFrame& a, const GraphFrame& b, std::string_view what) {
  require_same(*a.nodes().batch(), *b.nodes().batch(), std::string(what) + ": node tables");
  require_same(*a.edges().batch(), *b.edges().batch(), std::string(what) + ": edge tables");
}

// The outcome of a read: a value or the error's text.
template <class T>
struct Outcome {
  std::unique_ptr<T> value;
  std::string error;
};

template <class T, class F>
Outcome<T> attempt(F&& read) {
  Outcome<T> out;
  try {
    out.value = std::make_unique<T>(read());
  } catch (const GFError& e) {
    out.error = e.debug();
  }
  return out;
}

// A file of this process, rewritten for each input, for readers that take a path. In
// memory (/dev/shm) where that exists.
class ScratchFile {
 public:
  explicit ScratchFile(std::string_view name) {
    const std::filesystem::path dir =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path_ = dir / ("vormid-fuzz-" + std::to_string(::getpid()) + "-" + std::string(name));
  }
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::filesystem::path& write(std::string_view bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) finding("cannot write " + path_.string());
    return path_;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vormid::fuzz
