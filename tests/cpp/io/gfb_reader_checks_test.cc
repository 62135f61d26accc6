// Every check of the reader, one mutated file each, in the order the reader makes
// them; then that a file with two faults reports the earlier one.
#include <functional>
#include <limits>

#include <arrow/api.h>
#include <arrow/io/memory.h>
#include <arrow/ipc/api.h>
#include <gtest/gtest.h>

#include "gfb_fixtures.hpp"

namespace vormid::io::gfb {
namespace {

using namespace testing;
using vormid::testing::batch_of;
using vormid::testing::labels_type;

// An IPC file image of these batches (any number, zero included) with `schema`.
std::string image_of(const std::shared_ptr<arrow::Schema>& schema,
                     const std::vector<std::shared_ptr<arrow::RecordBatch>>& batches) {
  auto sink = arrow::io::BufferOutputStream::Create().ValueOrDie();
  auto writer = arrow::ipc::MakeFileWriter(sink, schema).ValueOrDie();
  for (const auto& b : batches) EXPECT_TRUE(writer->WriteRecordBatch(*b).ok());
  EXPECT_TRUE(writer->Close().ok());
  return buffer_text(*sink->Finish().ValueOrDie());
}

// Builds a three-row node batch for the given `_id` JSON. The number of ids is half the count of
// double quotes in `ids_json`; for example, `["a","b","a"]` has six quotes, giving n = 3. Each id
// gets a one-item `_label` list `["P"]`. The `age` column is fixed at three values, so callers
// pass exactly three ids.
std::shared_ptr<arrow::RecordBatch> nodes_batch(const std::string& ids_json) {
  std::string labels = "[";
  // The first label is written without a leading comma and every later one with it, so n = 3 gives
  // `[["P"],["P"],["P"]` before the closing bracket is added.
  for (std::size_t i = 0, n = std::count(ids_json.begin(), ids_json.end(), '"') / 2; i < n; ++i) {
    labels += i ? ",[\"P\"]" : "[\"P\"]";
  }
  return batch_of({{"_id", arr(arrow::utf8(), ids_json)},
                   {"_label", arr(labels_type(), labels + "]")},
                   {"age", arr(arrow::int64(), "[1,2,3]")}});
}

// A Utf8 `_id` whose offsets run backwards and past the data: only a full check of
// the batch sees it.
std::shared_ptr<arrow::RecordBatch> corrupt_offsets_batch() {
  // Three Utf8 rows need four 32-bit offsets, hence 16 bytes. The explicit length is required
  // because the literal holds NUL bytes, and the `const char*` constructor alone would stop at the
  // first one.
  auto offsets = arrow::Buffer::FromString(std::string(
      "\x00\x00\x00\x00\x01\x00\x00\x00\xE8\x03\x00\x00\x03\x00\x00\x00", 16));
  // The buffers are no validity bitmap, the offsets and the data `abc`. `MakeArray` builds the
  // array from them as given, so the bad offsets survive into the IPC image.
  auto ids = arrow::MakeArray(arrow::ArrayData::Make(
      arrow::utf8(), 3, {nullptr, offsets, arrow::Buffer::FromString("abc")}));
  return batch_of({{"_id", ids},
                   {"_label", arr(labels_type(), R"([["P"],["P"],["P"]])")},
                   {"age", arr(arrow::int64(), "[1,2,3]")}});
}

// Overwrites the eight bytes at `at` with what `append_u64` writes for `v`. The file keeps its
// length as long as `at + 8` lies within it.
void put_u64(std::string& file, std::uint64_t at, std::uint64_t v) {
  std::string le;
  append_u64(le, v);
  file.replace(at, 8, le);
}

// Cases that give only `text` leave `prefix` empty and are compared whole. Cases that give an
// empty `text` and a `prefix` are compared only on their opening characters.
struct Case {
  const char* name;
  std::function<std::string()> make;
  ErrorKind kind;
  std::string text;     // the whole message; or
  std::string prefix;   // its beginning, where the text comes from a library
};

// Member order matters: `good` is encoded from `graph`, then `parts` and `footer` are taken from
// `good`. Declaring them in another order would read members that are not yet built.
class GfbReaderChecks : public ::testing::Test {
 protected:
  const GraphFrame graph = small_graph();
  const std::string good = encode(graph, GfbCompression::None);
  const Parts parts = Parts::of(good);
  const GfbFooter footer = [this] {
    // The last eight bytes hold the footer's length f. The footer JSON sits just before them,
    // starting at size - 8 - f.
    const std::uint64_t f = load_u64(good.data() + good.size() - 8);
    return parse_footer(std::string_view(good).substr(good.size() - 8 - f, f));
  }();

  // Each call edits its own copy, so the fixture's `parts` stays the unmutated baseline for every
  // case.
  std::string with(const std::function<void(Parts&)>& edit) const {
    Parts p = parts;
    edit(p);
    return p.assemble();
  }
  // Starts each time from the unedited `parts`; the footer-offset case below relies on this when
  // it calls repeatedly.
  std::string with_footer(const std::function<void(GfbFooter&)>& edit) const {
    return parts.assemble(edit);
  }
};

// Every case must make the read throw a `GFError` of the expected kind and message; a read that
// succeeds is a failure.
TEST_F(GfbReaderChecks, EachCheckInOrder) {
  // Used as a footer length no file can hold, and as `max - 4`, a node length that overflows once
  // added to the block's position.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The builders capture the fixture by reference and run inside the loop below, while the fixture
  // is still alive.
  const std::vector<Case> cases = {
      // 1-5: envelope and footer length
      {"19 bytes", [&] { return good.substr(0, 19); }, ErrorKind::ParseError,
       "parse error: gfb file is too short"},
      {"19 bytes of magic", [&] { return std::string("GFRAME\x01\x00\x01\x00\x00\x00\0\0\0\0\0\0\0", 19); },
       ErrorKind::ParseError, "parse error: gfb file is too short"},
      {"magic", [&] { std::string f = good; f[5] = 'X'; return f; }, ErrorKind::ParseError,
       "parse error: invalid gfb magic"},
      {"magic version byte", [&] { std::string f = good; f[6] = 2; return f; }, ErrorKind::ParseError,
       "parse error: invalid gfb magic"},
      {"major version", [&] { std::string f = good; f[8] = 2; return f; },
       ErrorKind::UnsupportedOperation, "unsupported operation: unsupported gfb major version 2"},
      {"minor version", [&] { std::string f = good; f[10] = 1; return f; },
       ErrorKind::UnsupportedOperation, "unsupported operation: unsupported gfb minor version 1"},
      {"footer length 2^64-1", [&] { std::string f = good; put_u64(f, f.size() - 8, max); return f; },
       ErrorKind::ParseError, "parse error: invalid gfb footer length"},
      {"footer length L-7", [&] { std::string f = good; put_u64(f, f.size() - 8, f.size() - 7); return f; },
       ErrorKind::ParseError, "parse error: invalid gfb footer length"},
      // 6: footer JSON
      {"20 bytes, empty footer", [&] { return good.substr(0, 12) + std::string(8, '\0'); },
       ErrorKind::ParseError, "",
       "parse error: syntax error while parsing value - unexpected end of input"},
      {"footer not JSON", [&] { std::string f = good; f[f.size() - 9] = '#'; return f; },
       ErrorKind::ParseError, "", "parse error: syntax error while parsing"},
      {"footer key missing",
       [&] { std::string f = good; const std::string key = "\"footer_offset\"";
             // `rfind` picks the last occurrence, the footer's own key. The replacement has the
             // same length, so the footer length in the last eight bytes stays right and only the
             // missing field is reported.
             f.replace(f.rfind(key), key.size(), "\"footer_offsex\""); return f; },
       ErrorKind::ParseError, "", "parse error: missing field `footer_offset` at line 1 column"},
      // 7: footer offsets
      {"equal offsets", [&] { return with_footer([](GfbFooter& f) { f.node_offset = f.schema_offset; }); },
       ErrorKind::ParseError, "parse error: gfb footer offsets are not strictly increasing"},
      {"footer offset = file length",
       [&] {
         std::string file = good;
         // Each pass stores the previous file length as `footer_offset`. Writing it can change the
         // footer's digit count and thus the file length, so repeated passes let the stored value
         // settle on the final length.
         for (int i = 0; i < 4; ++i) {  // the footer's own length moves the file length
           const std::uint64_t len = file.size();
           file = with_footer([&](GfbFooter& f) { f.footer_offset = len; });
         }
         return file;
       },
       ErrorKind::ParseError, "parse error: gfb footer offset is out of bounds"},
      // 8: header block
      {"header past file end", [&] { std::string f = good; f[14] = '\x7F'; return f; },
       ErrorKind::ParseError, "parse error: gfb block extends past file end"},
      {"header not JSON", [&] { return with([](Parts& p) { p.header[0] = '['; }); },
       ErrorKind::ParseError, "", "parse error: "},
      {"header value mistyped",
       [&] { return with([](Parts& p) { p.header = replaced(p.header, "\"node_count\":3", "\"node_count\":\"3\""); }); },
       ErrorKind::ParseError, "", "parse error: invalid type: string \"3\", expected u64 at line 1 column"},
      // 9-11: header contents
      {"header version",
       [&] { return with([](Parts& p) { p.header = replaced(p.header, "\"gfb_version_minor\":0", "\"gfb_version_minor\":1"); }); },
       ErrorKind::SchemaMismatch, "schema mismatch: header version does not match envelope version"},
      {"compression ZSTD",
       [&] { return with([](Parts& p) { p.header = replaced(p.header, "\"none\"", "\"ZSTD\""); }); },
       ErrorKind::UnsupportedOperation, "unsupported operation: unsupported gfb compression mode ZSTD"},
      {"has_schema without schema",
       [&] { return with([](Parts& p) { p.header = replaced(p.header, "\"has_schema\":false", "\"has_schema\":true"); }); },
       ErrorKind::SchemaMismatch, "schema mismatch: header has_schema does not match schema block length"},
      {"schema without has_schema",
       [&] { return with([](Parts& p) { p.schema = "{}"; p.schema_length = 2; }); },
       ErrorKind::SchemaMismatch, "schema mismatch: header has_schema does not match schema block length"},
      // 12-13: node and edge blocks
      {"node length overflow",
       [&] { std::string f = good; put_u64(f, footer.node_offset, max - 4); return f; },
       ErrorKind::ParseError, "parse error: gfb block length overflow"},
      {"node past file end",
       [&] { std::string f = good; put_u64(f, footer.node_offset, f.size()); return f; },
       ErrorKind::ParseError, "parse error: gfb block extends past file end"},
      {"node image not IPC", [&] { return with([](Parts& p) { p.node = "not an arrow file"; }); },
       ErrorKind::IoError, "", "Invalid: "},
      {"node image without batch",
       [&] { return with([&](Parts& p) { p.node = image_of(graph.nodes().batch()->schema(), {}); }); },
       ErrorKind::ParseError, "parse error: arrow ipc block is empty"},
      {"node image with two batches",
       [&] {
         // The batch is taken out first so the same object is written twice, giving the node block
         // two record batches.
         auto b = graph.nodes().batch();
         return with([&](Parts& p) { p.node = image_of(b->schema(), {b, b}); });
       },
       ErrorKind::ParseError, "parse error: gfb blocks must contain exactly one record batch"},
      {"node image with corrupt offsets",
       [&] {
         // The schema still says Utf8 `_id`, so only checking the batch's contents can catch the
         // offsets.
         auto b = corrupt_offsets_batch();
         return with([&](Parts& p) { p.node = image_of(b->schema(), {b}); });
       },
       ErrorKind::IoError, "", "Invalid: "},
      {"edge image with two batches",
       [&] {
         auto b = graph.edges().batch();
         return with([&](Parts& p) { p.edge = image_of(b->schema(), {b, b}); });
       },
       ErrorKind::ParseError, "parse error: gfb blocks must contain exactly one record batch"},
      // 14: row counts
      {"header counts",
       [&] { return with([](Parts& p) { p.header = replaced(p.header, "\"node_count\":3", "\"node_count\":4"); }); },
       ErrorKind::SchemaMismatch,
       "schema mismatch: header counts do not match payload counts: nodes 4 vs 3, edges 3 vs 3"},
      // 15-16: index
      {"index not JSON", [&] { return with([](Parts& p) { p.index = "{\"node_id_to_row\":"; }); },
       ErrorKind::ParseError, "", "parse error: syntax error while parsing value - unexpected end of input"},
      {"index size", [&] { return with([](Parts& p) { p.index = replaced(p.index, ",\"c\":2", ""); }); },
       ErrorKind::SchemaMismatch, "schema mismatch: index node_id_to_row size does not match node row count"},
      // 17: tables; 19: endpoints
      {"repeated node id",
       [&] {
         // The index still holds three entries (removing `c` alone breaks the size check), so
         // checks 15-16 pass and the table check finds the repeated `a`.
         auto b = nodes_batch(R"(["a","b","a"])");
         return with([&](Parts& p) { p.node = image_of(b->schema(), {b}); });
       },
       ErrorKind::DuplicateNodeId, "duplicate node id: a"},
      {"dangling edge",
       [&] {
         // The node `c` becomes `x` both in the table and in the index, so every check before the
         // endpoints passes. An edge from `b` still names `c` and now dangles.
         auto b = nodes_batch(R"(["a","b","x"])");
         return with([&](Parts& p) {
           p.node = image_of(b->schema(), {b});
           p.index = replaced(p.index, "\"c\":2", "\"x\":2");
         });
       },
       ErrorKind::DanglingEdge, "dangling edge: b -> c"},
  };
  // `SCOPED_TRACE` tags every failure with the case name. Only `GFError` is caught, so any other
  // exception escapes and fails the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.make();
    try {
      read_gfb_bytes_with_options(file, {});
      ADD_FAILURE() << "no error";
    } catch (const GFError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.text();
      // An empty prefix means the whole message is compared; otherwise only as many leading
      // characters as the prefix holds.
      if (c.prefix.empty()) {
        EXPECT_EQ(e.text(), c.text);
      } else {
        EXPECT_EQ(e.text().substr(0, c.prefix.size()), c.prefix) << e.text();
      }
    }
  }
}

TEST_F(GfbReaderChecks, SchemaBytesAreNeverRead) {
  // has_schema true and a schema length that runs past the end: step 11 passes, and so
  // does the whole read, since the blocks are found through the footer.
  const std::string file = with([](Parts& p) {
    p.header = replaced(p.header, "\"has_schema\":false", "\"has_schema\":true");
    // 2^40 runs far past the file end but is nonzero, so it agrees with `has_schema` true.
    p.schema_length = std::uint64_t{1} << 40;
  });
  // Three edges show the whole read completed with the untouched edge block.
  EXPECT_EQ(read_gfb_bytes_with_options(file, {}).edge_count(), 3u);
}

TEST_F(GfbReaderChecks, TheEarlierOfTwoFaultsIsReported) {
  auto two = graph.nodes().batch();
  // A broken index and a broken node block: the node block is checked first.
  vormid::testing::expect_gf_error(
      [&] {
        read_gfb_bytes_with_options(with([&](Parts& p) {
                                      // Two batches in the node block and an unparsable index: the
                                      // block check (12-13) comes before the index (15-16).
                                      p.node = image_of(two->schema(), {two, two});
                                      p.index = "x";
                                    }),
                                    {});
      },
      ErrorKind::ParseError, "parse error: gfb blocks must contain exactly one record batch");
  // Wrong counts and a broken index: the counts come first.
  vormid::testing::expect_gf_error(
      [&] {
        read_gfb_bytes_with_options(with([](Parts& p) {
                                      // The header now claims five edges against three, and the
                                      // index is again unparsable; the count check (14) runs
                                      // first.
                                      p.header = replaced(p.header, "\"edge_count\":3", "\"edge_count\":5");
                                      p.index = "x";
                                    }),
                                    {});
      },
      ErrorKind::SchemaMismatch,
      "schema mismatch: header counts do not match payload counts: nodes 3 vs 3, edges 5 vs 3");
  // A node table fault before an edge table fault.
  auto bad_edges = vormid::testing::edge_batch({{"a", "b", "T", 9}});
  vormid::testing::expect_gf_error(
      [&] {
        auto nodes = nodes_batch(R"(["a","a","b"])");
        read_gfb_bytes_with_options(with([&](Parts& p) {
                                      p.node = image_of(nodes->schema(), {nodes});
                                      p.edge = image_of(bad_edges->schema(), {bad_edges});
                                      // Set to one so the count check passes with the one-row edge
                                      // block and both table checks are reached.
                                      p.header = replaced(p.header, "\"edge_count\":3", "\"edge_count\":1");
                                    }),
                                    {});
      },
      ErrorKind::DuplicateNodeId, "duplicate node id: a");
}

// Requested columns are reduced to those of the table in table order, with reserved columns always
// kept. `age, _id, age` yields `_id, _label, age`, and an empty edge list yields only the four
// reserved edge columns.
TEST_F(GfbReaderChecks, Projections) {
  GfbReadOptions options;
  options.node_columns = std::vector<std::string>{"age", "_id", "age"};
  options.edge_columns = std::vector<std::string>{};
  const GraphFrame g = read_gfb_bytes_with_options(good, options);
  EXPECT_EQ(g.nodes().column_names(), (std::vector<std::string>{"_id", "_label", "age"}));
  EXPECT_EQ(g.edges().column_names(),
            (std::vector<std::string>{"_src", "_dst", "_type", "_direction"}));
  options.node_columns = std::vector<std::string>{"age", "height"};
  // Unknown node columns are reported with the `_node:` prefix; `age` is valid, so `height` is the
  // one named.
  vormid::testing::expect_gf_error([&] { read_gfb_bytes_with_options(good, options); },
                                   ErrorKind::ColumnNotFound, "column not found: _node:height");
  // Resetting restores all node columns, so only the unknown edge column `colour` can fail.
  options.node_columns.reset();
  options.edge_columns = std::vector<std::string>{"_src", "colour"};
  vormid::testing::expect_gf_error([&] { read_gfb_bytes_with_options(good, options); },
                                   ErrorKind::ColumnNotFound, "column not found: _edge:colour");
}

}  // namespace
}  // namespace vormid::io::gfb
