// The request loops: paging against a scripted backend, the deferred lifecycle, the
// argument checks, the unsupported backends and the refused writes.
#include <limits>
#include <memory>

#include "connect/aql.hpp"
#include "connect/cypher.hpp"
#include "connect/paging.hpp"
#include "connect/sparql.hpp"
#include "connect_fixtures.hpp"

namespace vormid::ctest {
namespace {

using Scripted = ScriptedBackend<CypherDialect>;

// An empty graph made through the checked constructor; each connector's write() refuses it with
// UnsupportedOperation, so its contents never matter here.
GraphFrame empty_graph() { return GraphFrame::create(nodes_of({}), edges_of({})); }

// `rows` gives how many rows each successive request returns, and `failing` is the zero-based
// index of the request that throws: with 1, the second request is recorded and then fails, as
// FailuresEndTheLoad counts.
std::shared_ptr<Scripted> scripted(std::vector<int> rows, std::optional<std::size_t> failing = {}) {
  return std::make_shared<Scripted>(std::move(rows), failing);
}

// The request is captured by value, so every page's Cypher query is rebuilt from the same request
// with only the offset and limit changing. The `true` argument lets the loop go past the first
// page; the SPARQL test shows a single request when it is false.
Deferred<NodeFrame> cypher_nodes(const std::shared_ptr<Scripted>& backend, std::size_t batch,
                                 LoadRequest request = load(Names{{"Person"}}, std::nullopt,
                                                            gt(col("age"), int_lit(1)))) {
  return paged_load<NodeFrame, CypherDialect>(
      backend, &Backend<CypherDialect>::load_nodes, batch, true,
      [request](std::uint64_t offset, std::uint64_t limit) { return cypher_node_page(request, offset, limit); });
}

// Each recorded query's parameters rendered as one string, so a test can compare whole parameter
// maps page by page.
std::vector<std::string> page_params(const std::vector<CypherQuery>& queries) {
  std::vector<std::string> out;
  for (const CypherQuery& q : queries) out.push_back(params_text(q.params));
  return out;
}

// With a batch of 10, pages of 10, 10 and 3 rows: the first two are full, so another page is
// requested; the 3-row page is short and ends the load with 23 rows. The ids run from n0 to n22
// because the scripted backend numbers rows from the skip value.
TEST(Paging, FullPagesAreFollowedUntilAShortOne) {
  auto backend = scripted({10, 10, 3});
  NodeFrame nodes = cypher_nodes(backend, 10).run();
  EXPECT_EQ(nodes.num_rows(), 23u);
  EXPECT_EQ(ids_of(nodes).front(), "n0");
  EXPECT_EQ(ids_of(nodes).back(), "n22");
  // Each page is built afresh: the label parameter is p0 on every page.
  EXPECT_EQ(page_params(backend->queries),
            (std::vector<std::string>{"limit=Int(10); p0=Int(1); skip=Int(0)",
                                      "limit=Int(10); p0=Int(1); skip=Int(10)",
                                      "limit=Int(10); p0=Int(1); skip=Int(20)"}));
}

// A full first page always forces a second request, even when that request returns nothing, so
// {10, 0} takes two queries for 10 rows, while a short first page of 4 ends after one query.
TEST(Paging, EmptyLastPageShortFirstPageAndLongPages) {
  auto ten_then_none = scripted({10, 0});
  EXPECT_EQ(cypher_nodes(ten_then_none, 10).run().num_rows(), 10u);
  EXPECT_EQ(ten_then_none->queries.size(), 2u);

  auto short_first = scripted({4});
  EXPECT_EQ(ids_of(cypher_nodes(short_first, 10).run()), (std::vector<std::string>{"n0", "n1", "n2", "n3"}));
  EXPECT_EQ(short_first->queries.size(), 1u);

  // A page longer than asked for counts as full (edges: the pages overlap).
  auto longer = scripted({12, 3});
  // Batch 10 with a first page of 12 rows: 12 is at least 10, so offset 10 is requested and
  // returns 3. The edge load keeps every row, giving 12 + 3 = 15.
  EdgeFrame edges = paged_load<EdgeFrame, CypherDialect>(
                        longer, &Backend<CypherDialect>::load_edges, 10, true,
                        [](std::uint64_t o, std::uint64_t b) { return cypher_edge_page(load(), o, b); })
                        .run();
  EXPECT_EQ(edges.num_rows(), 15u);
  EXPECT_EQ(longer->queries.size(), 2u);
}

TEST(Paging, EdgesPageLikeNodes) {
  // The third argument names the parameter the scripted backend numbers rows from; AQL pages carry
  // it as `offset`. Batch 2 with pages of 2, 2 and 1 gives offsets 0, 2 and 4, and the edge
  // collection is bound from the config's "E".
  auto backend = std::make_shared<ScriptedBackend<AqlDialect>>(std::vector<int>{2, 2, 1}, std::nullopt, "offset");
  ArangoConfig config{"e", "d", "g", "V", "E", "", ""};
  EdgeFrame edges = paged_load<EdgeFrame, AqlDialect>(
                        backend, &Backend<AqlDialect>::load_edges, 2, true,
                        [config](std::uint64_t o, std::uint64_t b) { return aql_edge_page(config, load(), o, b); })
                        .run();
  EXPECT_EQ(edges.num_rows(), 5u);
  EXPECT_EQ(backend->queries.size(), 3u);
  EXPECT_EQ(params_text(backend->queries[2].params),
            "@edge_collection=String(\"E\"); limit=Int(2); offset=Int(4)");
}

// The request at index 1 is recorded before it throws, and no third page is asked for after the
// failure.
TEST(Paging, FailuresEndTheLoad) {
  auto failing = scripted({10, 10, 3}, 1);
  expect_gf_error([&] { cypher_nodes(failing, 10).run(); }, ErrorKind::ConnectorError, "connector error: page failed");
  EXPECT_EQ(failing->queries.size(), 2u);

  auto refused = scripted({10});
  expect_gf_error([&] { cypher_nodes(refused, 10, load(std::nullopt, std::nullopt, cast_of(col("a")))).run(); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: Neo4jConnector predicate pushdown does not support Cast");
  // The Cast is refused while the first page's query is built, so no query ever reaches the
  // backend.
  EXPECT_TRUE(refused->queries.empty());

  // A backend that numbers every page from its limit instead of its offset repeats ids:
  // the join's error is the result.
  auto repeating = std::make_shared<Scripted>(std::vector<int>{2, 1}, std::nullopt, "limit");
  expect_gf_error([&] { cypher_nodes(repeating, 2).run(); }, ErrorKind::DuplicateNodeId,
                  "duplicate node id: n2");
}

// Both out-of-range batch sizes are refused before any query is sent; the limit travels as an Int
// parameter, so int64 max is the largest batch accepted.
TEST(Paging, BatchSizeBounds) {
  auto backend = scripted({1});
  expect_gf_error([&] { cypher_nodes(backend, 0).run(); }, ErrorKind::InvalidConfig,
                  "invalid config: batch_size must be greater than zero");
  const std::size_t too_big = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  expect_gf_error([&] { cypher_nodes(backend, too_big).run(); }, ErrorKind::InvalidConfig,
                  "invalid config: batch_size must be at most 9223372036854775807");
  EXPECT_TRUE(backend->queries.empty());
  const std::size_t largest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  // The largest batch passes through unchanged as the limit, and one returned row is a short page
  // that ends the load.
  EXPECT_EQ(cypher_nodes(backend, largest).run().num_rows(), 1u);
  EXPECT_EQ(params_text(backend->queries[0].params),
            "limit=Int(9223372036854775807); p0=Int(1); skip=Int(0)");
}

// Runs once with an OFFSET placeholder in the node template and once without; pages_by_offset
// decides from the config whether paging continues past the first request.
TEST(Paging, SparqlPagingFollowsTheOffsetPlaceholder) {
  for (bool with_offset : {false, true}) {
    SCOPED_TRACE(with_offset);
    std::string tmpl = with_offset ? "{{projection}} {{filters}} LIMIT {{limit}} OFFSET {{offset}}"
                                   : "{{projection}} {{filters}} LIMIT {{limit}}";
    SparqlConfig config{"e", tmpl, tmpl, std::nullopt};
    // Pages are numbered from a fixed parameter: the SPARQL map holds no offset.
    struct Backend final : connect::Backend<SparqlDialect> {
      std::string debug() const override { return "B"; }
      // The query text is recorded when the request is made, before the deferred result runs.
      // `page` is the 1-based request count: requests 1 and 2 return 5 rows, later ones 2. The
      // page prefix keeps ids distinct across pages.
      Deferred<NodeFrame> load_nodes(SparqlQuery q) const override {
        texts.push_back(q.text);
        std::size_t page = texts.size();
        return Deferred<NodeFrame>([page] {
          std::vector<std::string> ids;
          for (int i = 0; i < (page < 3 ? 5 : 2); ++i) ids.push_back(std::to_string(page) + "-" + std::to_string(i));
          return nodes_of(ids);
        });
      }
      Deferred<EdgeFrame> load_edges(SparqlQuery) const override { return Deferred<EdgeFrame>([] { return edges_of({}); }); }
      Deferred<std::pair<NodeFrame, EdgeFrame>> expand(SparqlQuery) const override {
        return Deferred<std::pair<NodeFrame, EdgeFrame>>([] { return std::pair(nodes_of({}), edges_of({})); });
      }
      // Mutable because load_nodes is const and must still record each request.
      mutable std::vector<std::string> texts;
    };
    auto backend = std::make_shared<Backend>();
    NodeFrame nodes = paged_load<NodeFrame, SparqlDialect>(
                          backend, &connect::Backend<SparqlDialect>::load_nodes, 5,
                          SparqlQueries::pages_by_offset(config, Scope::Nodes),
                          [config](std::uint64_t o, std::uint64_t b) { return sparql_node_page(config, load(), o, b); })
                          .run();
    // With the placeholder, pages of 5, 5 and 2 rows give 12, and the third request asks for
    // offset 10. Without it, one full page of 5 still ends the load.
    if (with_offset) {
      EXPECT_EQ(nodes.num_rows(), 12u);
      ASSERT_EQ(backend->texts.size(), 3u);
      EXPECT_TRUE(backend->texts[2].ends_with("LIMIT 5 OFFSET 10")) << backend->texts[2];
    } else {
      EXPECT_EQ(nodes.num_rows(), 5u);
      EXPECT_EQ(backend->texts.size(), 1u);
    }
  }
}

// The checks run in order, hops before seeds: an empty seed list with 0 hops reports the hops
// error. Neither refusal sends a query. A valid request sends exactly one query, and the nodes and
// edge come from the scripted backend.
TEST(Expand, ChecksThenOneQueryThenTheBackendAnswer) {
  auto backend = std::make_shared<Scripted>(std::vector<int>{});
  auto expand = [&](std::vector<std::string> seeds, std::uint32_t hops) {
    return expand_once<CypherDialect>(backend, expand_request(std::move(seeds), EdgeTypeSpec::any(), hops, Direction::Out),
                                      &cypher_expand);
  };
  expect_gf_error([&] { expand({}, 0).run(); }, ErrorKind::InvalidConfig, "invalid config: hops must be greater than zero");
  expect_gf_error([&] { expand({}, 2).run(); }, ErrorKind::InvalidConfig,
                  "invalid config: expand requires at least one seed node id");
  EXPECT_TRUE(backend->queries.empty());
  auto [nodes, edges] = expand({"s"}, 2).run();
  EXPECT_EQ(ids_of(nodes), (std::vector<std::string>{"s", "m"}));
  EXPECT_EQ(edges.num_rows(), 1u);
  ASSERT_EQ(backend->queries.size(), 1u);
  EXPECT_EQ(backend->queries[0].text.substr(0, 9), "MATCH (se");
}

// The connectors as they are built: the unsupported backend of each dialect.
struct Connectors {
  Neo4jConnector neo4j{Neo4jConfig{"bolt://h", "u", "p", std::nullopt}};
  ArangoConnector arango{ArangoConfig{"http://h", "d", "g", "V", "E", "u", "p"}};
  // No expand template is set, so SparqlConnector's expand() is refused before any backend is
  // reached; the loop below skips it for that reason.
  SparqlConnector sparql{SparqlConfig{"http://h", "{{projection}} {{filters}}", "{{projection}} {{filters}}", std::nullopt}};
  // Each connector paired with the message its unlinked backend gives, wrapped by the test as a
  // connector error.
  std::vector<std::pair<const Connector*, std::string>> all() const {
    return {{&neo4j, "Neo4j Bolt backend is not linked in this build"},
            {&arango, "ArangoDB HTTP backend is not linked in this build"},
            {&sparql, "SPARQL HTTP backend is not linked in this build"}};
  }
};

TEST(Connectors, EveryValidRequestReachesTheUnlinkedBackend) {
  Connectors c;
  std::vector<std::string> labels = {"A"}, columns = {"x"};
  Expr pred = gt(col("x"), int_lit(1));
  for (const auto& [connector, not_linked] : c.all()) {
    SCOPED_TRACE(not_linked);
    const std::string error = "connector error: " + not_linked;
    expect_gf_error([&] { connector->load_nodes(&labels, &columns, &pred, 10).run(); }, ErrorKind::ConnectorError, error);
    expect_gf_error([&] { connector->load_edges(nullptr, nullptr, nullptr, 1).run(); }, ErrorKind::ConnectorError, error);
    if (connector != &c.sparql) {
      expect_gf_error([&] { connector->expand({"s"}, EdgeTypeSpec::any(), 1, Direction::Out, &pred).run(); },
                      ErrorKind::ConnectorError, error);
    }
    // Argument checks and query refusals come before the backend.
    expect_gf_error([&] { connector->load_nodes(nullptr, nullptr, nullptr, 0).run(); }, ErrorKind::InvalidConfig,
                    "invalid config: batch_size must be greater than zero");
    // Only the error kind is checked, because the refusal text names the connector.
    Expr refused = cast_of(col("x"));
    try {
      connector->load_edges(nullptr, nullptr, &refused, 5).run();
      ADD_FAILURE() << "expected the Cast refusal";
    } catch (const GFError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::UnsupportedOperation);
    }
    // Zero hops with no seeds yields the hops error for each connector, so hops is checked first.
    expect_gf_error([&] { connector->expand({}, EdgeTypeSpec::any(), 0, Direction::Out, nullptr).run(); },
                    ErrorKind::InvalidConfig, "invalid config: hops must be greater than zero");
  }
  expect_gf_error([&] { c.sparql.expand({"s"}, EdgeTypeSpec::any(), 1, Direction::Out, nullptr).run(); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: SparqlConnector expand() requires expand_template in SparqlConfig");
  // With no seeds, the seed check fires before the missing expand template is reported.
  expect_gf_error([&] { c.sparql.expand({}, EdgeTypeSpec::any(), 1, Direction::Out, nullptr).run(); },
                  ErrorKind::InvalidConfig, "invalid config: expand requires at least one seed node id");
}

// Building the deferred load with batch 0 throws nothing; the check runs only when polled.
TEST(Connectors, NothingRunsUntilPolledAndEachResultCompletesOnce) {
  Connectors c;
  std::vector<std::string> labels = {"A"};
  Deferred<NodeFrame> pending = c.neo4j.load_nodes(&labels, nullptr, nullptr, 0);  // no throw yet
  labels.clear();  // the operation holds its own copy of its arguments
  expect_gf_error([&] { pending.run(); }, ErrorKind::InvalidConfig, "invalid config: batch_size must be greater than zero");
  // A second run of the same deferred raises InternalError instead of repeating the operation, for
  // loads and writes alike.
  EXPECT_THROW(pending.run(), InternalError);
  Deferred<void> write = c.arango.write(empty_graph());
  expect_gf_error([&] { write.run(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: ArangoConnector write() is not implemented yet");
  EXPECT_THROW(write.run(), InternalError);
}

// Each connector's write names the connector in its refusal; each unsupported backend refuses its
// dialect's query with its own message.
TEST(Connectors, WritesAreRefused) {
  Connectors c;
  const std::pair<const Connector*, const char*> connectors[] = {
      {&c.neo4j, "Neo4jConnector"}, {&c.arango, "ArangoConnector"}, {&c.sparql, "SparqlConnector"}};
  for (const auto& [connector, name] : connectors) {
    expect_gf_error([&] { connector->write(empty_graph()).run(); }, ErrorKind::UnsupportedOperation,
                    std::string("unsupported operation: ") + name + " write() is not implemented yet");
  }
  expect_gf_error([] { UnsupportedNeo4jBackend().write(CypherQuery{}).run(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: Neo4j backend write() is not implemented");
  expect_gf_error([] { UnsupportedArangoBackend().write(AqlQuery{}).run(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: Arango backend write() is not implemented");
  expect_gf_error([] { UnsupportedSparqlBackend().write(SparqlQuery{}).run(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: SPARQL backend write() is not implemented");
}

}  // namespace
}  // namespace vormid::ctest
