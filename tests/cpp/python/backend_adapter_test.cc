// The adapter that puts a database connector behind a lazy frame's scan: it forwards
// everything, and its key reaches the subgraph-caching pass without a password.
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
#include "python/backend_adapter.hpp"

namespace vormid {
namespace {

// Wraps a connect::Connector in the adapter, exposing it through the Connector interface that plan
// scans use.
std::shared_ptr<const Connector> adapter_over(std::shared_ptr<const connect::Connector> inner) {
  return std::make_shared<const py::BackendConnectorAdapter>(std::move(inner));
}

// The error text of running `d`, or "" when it succeeds.
template <class D>
std::string error_of(D d) {
  // Operations return deferred objects that do their work in run(). A GFError thrown there becomes
  // the returned text.
  try {
    d.run();
  } catch (const GFError& e) {
    return e.text();
  }
  return "";
}

TEST(BackendConnectorAdapter, ForwardsEveryOperation) {
  // The credentials appear both in the URL and as separate fields. The checks below assert that
  // neither leaks.
  auto inner = std::make_shared<const connect::ArangoConnector>(
      connect::ArangoConfig{"http://root:hunter2@h", "d", "g", "V", "E", "root", "hunter2"});
  auto adapter = adapter_over(inner);
  // debug wraps the inner connector's debug text and adds no credentials.
  EXPECT_EQ(adapter->debug(), "BackendConnectorAdapter { inner: " + inner->debug() + " }");
  EXPECT_EQ(adapter->debug().find("hunter2"), std::string::npos);
  EXPECT_EQ(adapter->cache_source_key(), inner->cache_source_key());
  // The cache key keeps the URL's user and host but redacts its password.
  EXPECT_EQ(*adapter->cache_source_key(), "arangodb://http://root:<redacted>@h?db=d&graph=g");

  const std::string not_linked = "connector error: ArangoDB HTTP backend is not linked in this build";
  std::vector<std::string> labels = {"A"};
  EXPECT_EQ(error_of(adapter->load_nodes(&labels, nullptr, nullptr, 10)), not_linked);
  // A batch size of zero is refused by the config check before the unlinked backend is reached.
  EXPECT_EQ(error_of(adapter->load_edges(nullptr, nullptr, nullptr, 0)),
            "invalid config: batch_size must be greater than zero");
  EXPECT_EQ(error_of(adapter->expand({"s"}, EdgeTypeSpec::any(), 1, Direction::Out, nullptr)), not_linked);
  // The write's argument is never read: an unchecked empty graph serves.
  GraphFrame empty = GraphFrame::new_unchecked(NodeFrame(), EdgeFrame());
  EXPECT_EQ(error_of(adapter->write(empty)), "unsupported operation: ArangoConnector write() is not implemented yet");
}

TEST(BackendConnectorAdapter, KeysFingerprintPlansWithoutPasswords) {
  auto source = adapter_over(std::make_shared<const connect::Neo4jConnector>(
      connect::Neo4jConfig{"bolt://neo:topsecret@h:7687", "neo", "topsecret", "films"}));
  // An Expand over a Scan of the adapter. With subgraph caching enabled, the optimizer wraps it in
  // a Cache node whose key embeds the source key.
  LogicalPlan plan = LogicalPlan::Expand{LogicalPlan(LogicalPlan::Scan{source, std::nullopt, std::nullopt}),
                                         EdgeTypeSpec::any(), 1, Direction::Out, std::nullopt};
  OptimizerOptions options;
  options.subgraph_caching = true;
  std::string text = format_plan(Optimizer(options).run(std::move(plan)));
  // The first line of the formatted plan is the Cache node, and its key carries the redacted URL.
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Cache(key=expand(scan:neo4j://bolt://neo:<redacted>@h:7687?db=films:nodes=None:edges=None;Any;1;Out;None))");
  EXPECT_EQ(text.find("topsecret"), std::string::npos);
}

}  // namespace
}  // namespace vormid
