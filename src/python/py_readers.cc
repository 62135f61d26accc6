/*
 * Builds lazy frames over database connectors. Each reader moves its arguments into the
 * connector's config, makes a shared const connector and passes it to lazy_frame_over, which wraps
 * it in a LazyGraphFrame whose plan starts as a scan of that connector. Secret arguments arrive as
 * pyrt::SecretText; only their value is moved into the config, and the readers themselves do no
 * other checking.
 */
#include "python/py_readers.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "connect/aql.hpp"
#include "connect/cypher.hpp"
#include "connect/sparql.hpp"
#include "python/py_lazy_graph_frame.hpp"

namespace vormid::py {

namespace {

// A frame without a graph over a scan of all node and edge columns of `connector`.
PyLazyGraphFrame lazy_frame_over(std::shared_ptr<const Connector> connector) {
  // The connector is held as shared const, so every plan built from this frame can refer to the
  // same connector; the null second argument is the missing graph.
  return {LazyGraphFrame(LogicalPlan::Scan{std::move(connector), std::nullopt, std::nullopt}, nullptr)};
}

// Passwords, and the addresses that may carry credentials (a URL's user information),
// are secrets: text of theirs that cannot be encoded fails without showing it
// (pyrt::SecretText). User names, database names, collections and templates are not.
PyLazyGraphFrame read_neo4j(pyrt::SecretText uri, std::string user, pyrt::SecretText password,
                            std::optional<std::string> database) {
  // The config is filled in by position, so this order must stay uri, user, password, database;
  // swapping two strings would still compile.
  return lazy_frame_over(std::make_shared<const connect::Neo4jConnector>(connect::Neo4jConfig{
      std::move(uri.value), std::move(user), std::move(password.value), std::move(database)}));
}

PyLazyGraphFrame read_arangodb(pyrt::SecretText endpoint, std::string database, std::string graph,
                               std::string vertex_collection, std::string edge_collection,
                               std::string username, pyrt::SecretText password) {
  // This order is positional too: endpoint, database, graph, vertex collection, edge collection,
  // username, password.
  return lazy_frame_over(std::make_shared<const connect::ArangoConnector>(connect::ArangoConfig{
      std::move(endpoint.value), std::move(database), std::move(graph),
      std::move(vertex_collection), std::move(edge_collection), std::move(username),
      std::move(password.value)}));
}

PyLazyGraphFrame read_sparql(pyrt::SecretText endpoint, std::string node_template,
                             std::string edge_template, std::optional<std::string> expand_template) {
  // The optional expand template is moved through unchanged, so None reaches the config as absent.
  return lazy_frame_over(std::make_shared<const connect::SparqlConnector>(connect::SparqlConfig{
      std::move(endpoint.value), std::move(node_template), std::move(edge_template),
      std::move(expand_template)}));
}

}  // namespace

// The docstring states the behaviour of collecting; the password is taken as SecretText, so its
// text is never shown.
const pyrt::Callable kReadNeo4jFunction = pyrt::function<&read_neo4j>(
    "read_neo4j(uri, user, password, database=None)",
    "Create a lazy graph frame backed by a Neo4j database.\n"
    "\n"
    "No connection is opened and no query is sent: the frame can be built up with the\n"
    "LazyGraphFrame methods and explained, but this build links no Neo4j client, so\n"
    "collecting it raises NotImplementedError. The password is never shown.");

// username and password default to empty strings in the signature and are passed on as given.
const pyrt::Callable kReadArangodbFunction = pyrt::function<&read_arangodb>(
    "read_arangodb(endpoint, database, graph, vertex_collection, edge_collection, "
    "username=\"\", password=\"\")",
    "Create a lazy graph frame backed by an ArangoDB graph.\n"
    "\n"
    "Nodes come from `vertex_collection`, edges from `edge_collection`, expansions\n"
    "traverse the named `graph`. No connection is opened and no query is sent: the frame\n"
    "can be built up and explained, but this build links no ArangoDB client, so\n"
    "collecting it raises NotImplementedError. The password is never shown.");

// The endpoint is taken as SecretText, like the other readers' addresses.
const pyrt::Callable kReadSparqlFunction = pyrt::function<&read_sparql>(
    "read_sparql(endpoint, node_template, edge_template, expand_template=None)",
    "Create a lazy graph frame backed by a SPARQL endpoint.\n"
    "\n"
    "The templates are SPARQL queries with the placeholders {{projection}} and\n"
    "{{filters}} (required) and {{limit}} and {{offset}} (for paging); without an\n"
    "`expand_template` the frame cannot expand. No query is sent: the frame can be built\n"
    "up and explained, but this build links no SPARQL client, so collecting it raises\n"
    "NotImplementedError.");

}  // namespace vormid::py
