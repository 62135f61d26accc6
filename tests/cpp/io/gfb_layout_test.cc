// The bytes the writer produces: envelope, packing, the three JSON records, the
// payload forms of the compression modes, and a file that reads back to its graph.
#include <arrow/api.h>
#include <arrow/io/memory.h>
#include <arrow/ipc/api.h>
#include <gtest/gtest.h>

#include "gfb_fixtures.hpp"

namespace vormid::io::gfb {
namespace {

using namespace testing;
using vormid::testing::expect_gf_error;

TEST(GfbLayout, EnvelopePackingAndRecords) {
  const std::string file = encode(small_graph(), GfbCompression::Zstd);
  ASSERT_GE(file.size(), 20u);
  // The first 12 bytes are the fixed envelope, so the header block always starts at offset 12.
  EXPECT_EQ(file.substr(0, 12), std::string("GFRAME\x01\x00\x01\x00\x00\x00", 12));

  // The last 8 bytes give the footer's JSON length f, and the footer text sits just before them.
  const std::uint64_t f = load_u64(file.data() + file.size() - 8);
  const std::string footer_text = file.substr(file.size() - 8 - f, f);
  const GfbFooter footer = parse_footer(footer_text);
  // The header block has a 4-byte length h at offset 12. Its JSON starts at 16 and the schema
  // block at 16 + h.
  const std::uint32_t h = load_u32(file.data() + 12);
  // Blocks back to back; no schema: a length field of eight zero bytes.
  EXPECT_EQ(footer.header_offset, 12u);
  EXPECT_EQ(footer.schema_offset, 16u + h);
  // With no schema, the schema block is only its 8-byte length field, all zero, so the node block
  // starts 8 bytes later.
  EXPECT_EQ(file.substr(footer.schema_offset, 8), std::string(8, '\0'));
  EXPECT_EQ(footer.node_offset, footer.schema_offset + 8);
  // Node, edge and index blocks are each an 8-byte length followed by that many payload bytes,
  // laid out with no gaps.
  EXPECT_EQ(footer.edge_offset, footer.node_offset + 8 + load_u64(file.data() + footer.node_offset));
  EXPECT_EQ(footer.index_offset, footer.edge_offset + 8 + load_u64(file.data() + footer.edge_offset));
  EXPECT_EQ(footer.footer_offset,
            footer.index_offset + 8 + load_u64(file.data() + footer.index_offset));
  // The file ends with the footer JSON and then its length, with nothing after.
  EXPECT_EQ(file.size(), footer.footer_offset + f + 8);
  // Re-rendering the parsed footer gives the same bytes, so the footer has one fixed form with
  // header_offset as its first key.
  EXPECT_EQ(footer_text, footer_json(footer));
  EXPECT_EQ(footer_text.substr(0, 32), "{\"header_offset\":12,\"schema_offs");

  // Compact, keys in their order, label and type lists sorted by bytes.
  EXPECT_EQ(file.substr(16, h),
            "{\"gfb_version_major\":1,\"gfb_version_minor\":0,\"created_at\":"
            "\"2026-03-01T12:00:05Z\",\"node_count\":3,\"edge_count\":3,\"has_schema\":false,"
            "\"compression\":\"zstd\",\"node_columns\":[\"_id\",\"_label\",\"age\"],"
            "\"edge_columns\":[\"_src\",\"_dst\",\"_type\",\"_direction\",\"weight\"],"
            "\"node_labels\":[\"Admin\",\"Person\",\"admin\"],\"edge_types\":[\"KNOWS\","
            "\"LIKES\"],\"metadata\":{}}");
  // The index block is decompressed with the file's mode. node_id_to_row maps each id to its
  // node-table row. Byte order puts "Admin" and "Person" before "admin", as uppercase letters sort
  // first.
  const auto index = decode_block(file, footer.index_offset, GfbCompression::Zstd);
  EXPECT_EQ(buffer_text(*index),
            "{\"node_id_to_row\":{\"a\":0,\"b\":1,\"c\":2},\"node_labels\":[\"Admin\","
            "\"Person\",\"admin\"],\"edge_types\":[\"KNOWS\",\"LIKES\"]}");
}

TEST(GfbLayout, SchemaMetadataAndTextEscapes) {
  GfbWriteOptions options;
  options.compression = GfbCompression::None;
  // The schema keeps its key order ("b" before "a") and the number 1e20 as written.
  options.schema = nlohmann::ordered_json::parse(R"({"b": [1, 2.5, 1e20, "x"], "a": null})");
  // Metadata is written with keys in byte order (Alpha, beta, zeta). 1.0 stays "1.0", and é is not
  // escaped.
  options.metadata["zeta"] = "é\"\n";
  options.metadata["Alpha"] = 1.0;
  options.metadata["beta"] = nlohmann::ordered_json::array({true, -3});
  const std::string file = encode_gfb(small_graph(), options, kCreatedAt);
  const Parts parts = Parts::of(file);
  EXPECT_EQ(parts.schema, R"({"b":[1,2.5,1e20,"x"],"a":null})");
  EXPECT_NE(parts.header.find("\"has_schema\":true"), std::string::npos);
  EXPECT_NE(parts.header.find(R"("metadata":{"Alpha":1.0,"beta":[true,-3],"zeta":"é\"\n"}})"),
            std::string::npos)
      << parts.header;
  // The reader keeps the metadata and never looks at the schema document.
  const GfbHeaderOwned header = parse_header(parts.header);
  EXPECT_EQ(header.metadata.at("zeta"), "é\"\n");
  EXPECT_EQ(header.metadata.at("beta")[1], -3);
  // Default read options accept a file that carries a schema block.
  EXPECT_EQ(read_gfb_bytes_with_options(file, {}).node_count(), 3u);
}

TEST(GfbLayout, PayloadFormsOfTheModes) {
  const GraphFrame g = small_graph();
  const Parts plain = Parts::of(encode(g, GfbCompression::None));
  // Without compression, a table payload is an Arrow IPC file, which begins with "ARROW1".
  EXPECT_EQ(plain.node.substr(0, 6), "ARROW1");
  const Parts lz4 = Parts::of(encode(g, GfbCompression::Lz4));
  // An lz4 payload starts with a 4-byte prefix holding the uncompressed size.
  EXPECT_EQ(load_u32(lz4.node.data()), plain.node.size());
  EXPECT_NE(lz4.header.find("\"compression\":\"lz4\""), std::string::npos);
  const Parts zstd = Parts::of(encode(g, GfbCompression::Zstd));
  EXPECT_EQ(zstd.node.substr(0, 4), "\x28\xB5\x2F\xFD");  // a Zstandard frame
  // The index decompresses to the same JSON in every mode.
  EXPECT_EQ(buffer_text(*decompress_block(zstd.index, GfbCompression::Zstd)), plain.index);
  EXPECT_EQ(buffer_text(*decompress_block(lz4.index, GfbCompression::Lz4)), plain.index);
}

TEST(GfbLayout, SameGraphSameBytesAndRoundTrip) {
  const GraphFrame g = small_graph();
  for (GfbCompression mode : {GfbCompression::None, GfbCompression::Zstd, GfbCompression::Lz4}) {
    const std::string file = encode(g, mode);
    // The fixed created_at makes two encodings of one graph byte-identical.
    EXPECT_EQ(file, encode(g, mode));
    const GraphFrame back = read_gfb_bytes_with_options(file, {});
    // Batches are compared with their metadata. back.schema() is null because no schema was
    // written.
    EXPECT_TRUE(back.nodes().batch()->Equals(*g.nodes().batch(), /*check_metadata=*/true));
    EXPECT_TRUE(back.edges().batch()->Equals(*g.edges().batch(), true));
    EXPECT_EQ(back.schema(), nullptr);
  }
}

TEST(GfbLayout, EmptyTablesStillHaveOneBatchImages) {
  using namespace vormid::testing;
  // Both tables have no rows.
  const GraphFrame g = GraphFrame::create(nodes_of({}), edges_of({}));
  const std::string file = encode(g, GfbCompression::None);
  const Parts parts = Parts::of(file);
  // Each image still holds exactly one record batch, of zero rows.
  for (const std::string* image : {&parts.node, &parts.edge}) {
    auto reader = arrow::ipc::RecordBatchFileReader::Open(
                      std::make_shared<arrow::io::BufferReader>(arrow::Buffer::FromString(*image)))
                      .ValueOrDie();
    EXPECT_EQ(reader->num_record_batches(), 1);
    EXPECT_EQ(reader->ReadRecordBatch(0).ValueOrDie()->num_rows(), 0);
  }
  // Empty label and type lists are written as [].
  EXPECT_NE(parts.header.find("\"node_labels\":[],\"edge_types\":[]"), std::string::npos);
  const GraphFrame back = read_gfb_bytes_with_options(file, {});
  EXPECT_EQ(back.node_count(), 0u);
  EXPECT_EQ(back.edge_count(), 0u);
}

TEST(GfbLayout, MetadataSurvivesInTheImages) {
  using namespace vormid::testing;
  auto base = node_batch({"x"}, {{"score", arr(arrow::int32(), "[7]")}});
  // Field 2 is "score", after _id and _label. The schema gets table-level metadata and that field
  // gets its own.
  auto schema = base->schema()
                    ->WithMetadata(arrow::key_value_metadata({"origin"}, {"test"}))
                    ->SetField(2, base->schema()->field(2)->WithMetadata(
                                      arrow::key_value_metadata({"unit"}, {"pt"})))
                    .ValueOrDie();
  const GraphFrame g = GraphFrame::create(
      NodeFrame::from_record_batch(arrow::RecordBatch::Make(schema, 1, base->columns())),
      edges_of({}));
  const GraphFrame back = read_gfb_bytes_with_options(encode(g), {});
  // Both levels of metadata survive the round trip.
  EXPECT_TRUE(back.nodes().batch()->schema()->Equals(*schema, /*check_metadata=*/true));
}

TEST(GfbLayout, LabelChecksOfTheWriter) {
  using namespace vormid::testing;
  // The writer's label pass refuses what a node table built unchecked may hold.
  auto large = NodeFrame::from_valid_batch(batch_of({
      {"_id", arr(arrow::utf8(), R"(["a"])")},
      {"_label", arr(arrow::large_list(arrow::utf8()), R"([["A"]])")},
  }));
  // A large_list _label is refused as a "non-List array": List is accepted, LargeList is not.
  expect_gf_error([&] { collect_node_labels(large); }, ErrorKind::ReservedColumnType,
                  "reserved column has wrong type: _label, expected List<Utf8>, got non-List array");
  auto ints = NodeFrame::from_valid_batch(batch_of({
      {"_id", arr(arrow::utf8(), R"(["a"])")},
      {"_label", arr(arrow::list(arrow::int32()), R"([[1]])")},
  }));
  // A list of Int32 fails on its child type instead.
  expect_gf_error([&] { collect_node_labels(ints); }, ErrorKind::ReservedColumnType,
                  "reserved column has wrong type: _label, expected List<Utf8>, got non-Utf8 child array");
  auto none = NodeFrame::from_valid_batch(batch_of({{"_id", arr(arrow::utf8(), R"(["a"])")}}));
  // A node table with no _label column gives a missing-column error.
  expect_gf_error([&] { collect_node_labels(none); }, ErrorKind::MissingReservedColumn,
                  "missing reserved column: _label");
}

TEST(GfbLayout, TimestampForm) {
  const std::string t = utc_timestamp_now();
  // The result has 20 characters in the same pattern as kCreatedAt: date, 'T', time, 'Z'.
  ASSERT_EQ(t.size(), 20u);
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], 'T');
  EXPECT_EQ(t[19], 'Z');
}

TEST(GfbLayout, CompressionTexts) {
  EXPECT_EQ(parse_compression("none"), GfbCompression::None);
  EXPECT_EQ(parse_compression("zstd"), GfbCompression::Zstd);
  EXPECT_EQ(parse_compression("lz4"), GfbCompression::Lz4);
  // Parsing is exact. A different case, a leading space, empty text and an unknown mode are all
  // refused, and the message ends with the text given.
  for (const char* bad : {"ZSTD", " zstd", "", "gzip"}) {
    expect_gf_error([&] { parse_compression(bad); }, ErrorKind::UnsupportedOperation,
                    std::string("unsupported operation: unsupported gfb compression mode ") + bad);
  }
}

}  // namespace
}  // namespace vormid::io::gfb
