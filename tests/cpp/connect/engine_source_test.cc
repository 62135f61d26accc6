// A database connector as the source behind a lazy frame's scan: every operation
// reached through the engine's interface is the connector's own, and its key reaches
// the subgraph-caching pass without a password.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connect/aql.hpp"
#include "connect/cypher.hpp"
#include "connect/sparql.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/query/logical_plan.hpp"
#include "core/query/optimizer/optimizer.hpp"

namespace vormid {
namespace {

// The error text of running `d`, or "" when it succeeds.
template <class D>
std::string error_of(D d) {
  try {
    d.run();
  } catch (const GFError& e) {
    return e.text();
  }
  return "";
}

TEST(ConnectorSource, EveryOperationIsTheConnectorsOwn) {
  const std::shared_ptr<const Connector> source = std::make_shared<const connect::ArangoConnector>(
      connect::ArangoConfig{"http://root:hunter2@h", "d", "g", "V", "E", "root", "hunter2"});
  EXPECT_EQ(source->debug().find("hunter2"), std::string::npos);
  EXPECT_EQ(*source->cache_source_key(), "arangodb://http://root:<redacted>@h?db=d&graph=g");

  const std::string not_linked = "connector error: ArangoDB HTTP backend is not linked in this build";
  std::vector<std::string> labels = {"A"};
  EXPECT_EQ(error_of(source->load_nodes(&labels, nullptr, nullptr, 10)), not_linked);
  EXPECT_EQ(error_of(source->load_edges(nullptr, nullptr, nullptr, 0)),
            "invalid config: batch_size must be greater than zero");
  EXPECT_EQ(error_of(source->expand({"s"}, EdgeTypeSpec::any(), 1, Direction::Out, nullptr)), not_linked);
  // The write's argument is never read: an unchecked empty graph serves.
  GraphFrame empty = GraphFrame::new_unchecked(NodeFrame(), EdgeFrame());
  EXPECT_EQ(error_of(source->write(empty)), "unsupported operation: ArangoConnector write() is not implemented yet");
}

TEST(ConnectorSource, KeysFingerprintPlansWithoutPasswords) {
  const std::shared_ptr<const Connector> source = std::make_shared<const connect::Neo4jConnector>(
      connect::Neo4jConfig{"bolt://neo:topsecret@h:7687", "neo", "topsecret", "films"});
  LogicalPlan plan = LogicalPlan::Expand{LogicalPlan(LogicalPlan::Scan{source, std::nullopt, std::nullopt}),
                                         EdgeTypeSpec::any(), 1, Direction::Out, std::nullopt};
  OptimizerOptions options;
  options.subgraph_caching = true;
  std::string text = format_plan(Optimizer(options).run(std::move(plan)));
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Cache(key=expand(scan:neo4j://bolt://neo:<redacted>@h:7687?db=films:nodes=None:edges=None;Any;1;Out;None))");
  EXPECT_EQ(text.find("topsecret"), std::string::npos);
}

}  // namespace
}  // namespace vormid
