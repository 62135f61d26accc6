// Reading a .gf text stops when the interrupt checker says so, in each of its stages:
// parsing, the schema resolution, the frame builder (property checks, columns, the
// edge table) and the validation against the schema (also of a row with many fields).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../interrupt_checker.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/schema/resolution.hpp"
#include "core/schema/schema.hpp"
#include "io/file_io.hpp"
#include "io/gf/builder.hpp"
#include "io/gf/parser.hpp"
#include "io/gf/reader.hpp"

namespace vormid::io::gf {
namespace {

using vormid::testing::CheckerScope;
using vormid::testing::g_consulted;

// Enough of everything for each stage to reach a check: labels on a long chain, node
// and edge statements, property columns.
std::string large_text(bool with_schema) {
  constexpr int kLabels = 3000;
  constexpr int kRows = 5000;
  std::string text;
  if (with_schema) {
    for (int k = 0; k < kLabels; ++k) text += fmt::format("node L{} extends L{} {{ }}\n", k, k + 1);
    text += fmt::format("node L{} {{ x: Int? }}\nedge T {{ w: Int? }}\n", kLabels);
  }
  for (int i = 0; i < kRows; ++i) {
    text += fmt::format("(n{}: L{} {{x: {}, y: \"v{}\"}})\n", i, i % kLabels, i, i);
  }
  for (int i = 0; i + 1 < kRows; ++i) text += fmt::format("n{} -[T]-> n{} {{w: {}}}\n", i, i + 1, i);
  return text;
}

// A declaration of one label or edge type with 300 required fields, and 15 nodes and
// edges that carry it without a field: few rows, each with many checks. (The checks
// of a label's resolution and planning count its fields: a few hundred leave the
// checks to the rows.)
std::string wide_declaration(const char* kind) {
  std::string text = fmt::format("{} W {{ ", kind);
  for (int k = 0; k < 300; ++k) text += fmt::format("f{}: Int ", k);
  return text + "}\n";
}
std::string few_rows() {
  constexpr int kRows = 15;
  std::string text;
  for (int i = 0; i < kRows; ++i) text += fmt::format("(n{}: W)\n", i);
  for (int i = 0; i < kRows; ++i) text += fmt::format("n{} -[W]-> n{}\n", i, (i + 1) % kRows);
  return text;
}

// The text parsed in one part, as the reader keeps it for the builder.
ParsedText parsed(std::string_view text) {
  ParsedText out;
  out.parts.push_back(std::make_unique<ChunkTables>());
  const WalkResult result = walk_text(text, 0, text.size(), true, out.header, *out.parts[0]);
  EXPECT_FALSE(result.failed);
  return out;
}

TEST(GfInterrupt, EveryStageStops) {
  const std::string text = large_text(true);
  const std::string plain = large_text(false);
  const GraphFrame graph = read_gf_text(text);
  const Schema& schema = *graph.schema();
  const GraphFrame wide_label = read_gf_text(wide_declaration("node"));
  const GraphFrame wide_edge_type = read_gf_text(wide_declaration("edge"));
  const GraphFrame few = read_gf_text(few_rows());

  // Each stage: what it needs, made without a checker, then the stage itself.
  struct Stage {
    std::string name;
    std::function<std::function<void()>()> prepare;
  };
  const std::vector<Stage> stages = {
      {"parse", [&] { return std::function<void()>([&] { parsed(text); }); }},
      {"schema resolution",
       [&] { return std::function<void()>([&] { LabelResolution all(schema); }); }},
      {"build with a schema",
       [&] {
         auto bytes = std::make_shared<FileBytes>(FileBytes::copy_of(text));
         auto tables = std::make_shared<ParsedText>(parsed(text));
         return std::function<void()>(
             [=] { build_graph(std::move(*bytes), std::move(*tables)); });
       }},
      {"build without a schema",
       [&] {
         auto bytes = std::make_shared<FileBytes>(FileBytes::copy_of(plain));
         auto tables = std::make_shared<ParsedText>(parsed(plain));
         return std::function<void()>(
             [=] { build_graph(std::move(*bytes), std::move(*tables)); });
       }},
      {"edge table",
       [&] {
         return std::function<void()>(
             [&] { EdgeFrame::from_record_batch(graph.edges().batch()); });
       }},
      {"validation", [&] { return std::function<void()>([&] { schema.validate_graph(graph); }); }},
      {"validation of a wide label",
       [&] {
         return std::function<void()>([&] { wide_label.schema()->validate_graph(few); });
       }},
      {"validation of a wide edge type",
       [&] {
         return std::function<void()>(
             [&] { wide_edge_type.schema()->validate_graph(few); });
       }},
      {"whole read", [&] { return std::function<void()>([&] { read_gf_text(text); }); }},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    {
      const std::function<void()> run = stage.prepare();
      const CheckerScope checker(false);
      EXPECT_NO_THROW(run());
      EXPECT_GE(g_consulted.load(), 1);
    }
    const std::function<void()> run = stage.prepare();
    const CheckerScope checker(true);
    EXPECT_THROW(run(), Interrupted);
    EXPECT_EQ(g_consulted.load(), 1);
  }
}

}  // namespace
}  // namespace vormid::io::gf
