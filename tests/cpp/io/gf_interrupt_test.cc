// Reading a .gf text stops when the interrupt checker says so, in each of its stages:
// parsing, the schema resolution, the frame builder (property checks, columns, the
// edge table) and the validation against the schema (also of a row with many fields).
// One statement may hold any number of fields: each stage also stops within one.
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
#include "io/gf/columns.hpp"
#include "io/gf/grammar.hpp"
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

// One node statement of 20,000 properties (its own schema declares each of them when
// `with_schema`): a single item, so only checks within an item can stop its stages.
constexpr int kWideFields = 20000;
std::string one_wide_statement(bool with_schema) {
  std::string text;
  if (with_schema) {
    text += "node W { ";
    for (int k = 0; k < kWideFields; ++k) text += fmt::format("p{}: Int ", k);
    text += "}\n";
  }
  text += "(a: W {";
  for (int k = 0; k < kWideFields; ++k) text += fmt::format("{}p{}: {}", k ? ", " : "", k, k);
  return text + "})\n";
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
  const std::string wide = one_wide_statement(false);
  const std::string wide_declared = one_wide_statement(true);
  const std::string wide_unclosed = wide.substr(0, wide.size() - 2);  // no ")": fails
  std::vector<std::string> wide_keys;
  for (int k = 0; k < kWideFields; ++k) wide_keys.push_back(fmt::format("p{}", k));
  std::vector<Prop> wide_props;
  for (int k = 0; k < kWideFields; ++k) wide_props.push_back(Prop{wide_keys[k], static_cast<std::uint32_t>(k)});
  const std::vector<Lit> wide_lits(kWideFields, Lit{.kind = GFValue::Kind::Int});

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
      {"matching one wide statement",
       [&] {
         return std::function<void()>([&] {
           ItemMatcher matcher(wide);
           EXPECT_EQ(matcher.match(0), ItemMatcher::Outcome::Item);
         });
       }},
      {"reporting one wide statement that fails",
       [&] { return std::function<void()>([&] { failure_report(wide_unclosed, 0); }); }},
      {"parsing one wide statement",
       [&] { return std::function<void()>([&] { parsed(wide); }); }},
      {"one wide row of a property table",
       [&] {
         return std::function<void()>([&] {
           PropertyTable table;
           table.add_row(wide_props, wide_lits);
         });
       }},
      {"building one wide statement",
       [&] {
         auto tables = std::make_shared<ParsedText>(parsed(wide));
         return std::function<void()>(
             [=] { build_graph(FileBytes::copy_of(""), std::move(*tables)); });
       }},
      {"reading one wide statement with its schema",
       [&] { return std::function<void()>([&] { read_gf_text(wide_declared); }); }},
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
