// Settings: source keys, debug texts, and passwords kept out of both.
#include "connect/aql.hpp"
#include "connect/cypher.hpp"
#include "connect/sparql.hpp"
#include "connect_fixtures.hpp"

namespace vormid::ctest {
namespace {

TEST(SourceKeys, FromTheSettingsTextsUnchanged) {
  EXPECT_EQ(source_key(Neo4jConfig{"bolt://h:7687", "u", "p", std::nullopt}), "neo4j://bolt://h:7687");
  EXPECT_EQ(source_key(Neo4jConfig{"bolt://h:7687", "u", "p", "films"}), "neo4j://bolt://h:7687?db=films");
  EXPECT_EQ(source_key(ArangoConfig{"http://h:8529/?x", "db", "g", "V", "E", "u", "p"}),
            "arangodb://http://h:8529/?x?db=db&graph=g");
  EXPECT_EQ(source_key(SparqlConfig{" http://h/sparql ", "t", "t", "t"}), "sparql:// http://h/sparql ");
  // Users, passwords, collections and templates take no part.
  EXPECT_EQ(source_key(ArangoConfig{"e", "d", "g", "V1", "E1", "u1", "p1"}),
            source_key(ArangoConfig{"e", "d", "g", "V2", "E2", "u2", "p2"}));
  EXPECT_EQ(Neo4jConnector(Neo4jConfig{"bolt://h", "u", "p", std::nullopt}).cache_source_key(),
            std::optional<std::string>("neo4j://bolt://h"));
}

TEST(DebugTexts, ShowEverythingButThePassword) {
  Neo4jConnector neo4j(Neo4jConfig{"bolt://h", "neo\"4j", "", std::nullopt});
  EXPECT_EQ(neo4j.debug(),
            "Neo4jConnector { config: Neo4jConfig { uri: \"bolt://h\", user: \"neo\\\"4j\", password: "
            "\"<redacted>\", database: None }, backend: UnsupportedNeo4jBackend }");
  ArangoConnector arango(ArangoConfig{"http://h", "d", "g", "V", "E", "root", "hunter2"});
  EXPECT_EQ(arango.debug(),
            "ArangoConnector { config: ArangoConfig { endpoint: \"http://h\", database: \"d\", graph: \"g\", "
            "vertex_collection: \"V\", edge_collection: \"E\", username: \"root\", password: \"<redacted>\" }, "
            "backend: UnsupportedArangoBackend }");
  SparqlConnector sparql(SparqlConfig{"http://h", "N\n", "E", std::nullopt});
  EXPECT_EQ(sparql.debug(),
            "SparqlConnector { config: SparqlConfig { endpoint: \"http://h\", node_template: \"N\\n\", "
            "edge_template: \"E\", expand_template: None }, backend: UnsupportedSparqlBackend }");
  EXPECT_EQ(SparqlConfig({"e", "n", "e", "x"}).debug(),
            "SparqlConfig { endpoint: \"e\", node_template: \"n\", edge_template: \"e\", expand_template: Some(\"x\") }");
  EXPECT_EQ(Neo4jConfig({"u", "v", "w", "db"}).debug(),
            "Neo4jConfig { uri: \"u\", user: \"v\", password: \"<redacted>\", database: Some(\"db\") }");
}

TEST(Redaction, PasswordsInAddressesNeverShow) {
  struct Case {
    const char* address;
    const char* shown;
  } cases[] = {
      {"bolt://user:secret@host:7687", "bolt://user:<redacted>@host:7687"},
      {"bolt://user:se:cr@et@host", "bolt://user:<redacted>@host"},
      {"http://user:p/ss?#@host/sparql", "http://user:<redacted>@host/sparql"},
      {"user:secret@host", "user:<redacted>@host"},
      {"http://user@host/path", "http://user@host/path"},
      {"http://host:8529/db", "http://host:8529/db"},
      {"http://host/a:b@c", "http://host/a:b@c"},
      {"http://host/x?q=a:b@c", "http://host/x?q=a:b@c"},
      {"http://:@host", "http://:<redacted>@host"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_address(c.address), c.shown) << c.address;

  Neo4jConnector neo4j(Neo4jConfig{"bolt://neo:topsecret@h", "neo", "topsecret", "db"});
  ArangoConnector arango(ArangoConfig{"https://root:topsecret@h:8529", "d", "g", "V", "E", "root", "topsecret"});
  SparqlConnector sparql(SparqlConfig{"https://me:topsecret@h/q", "{{projection}}{{filters}}", "", std::nullopt});
  for (const Connector* c : std::initializer_list<const Connector*>{&neo4j, &arango, &sparql}) {
    EXPECT_EQ(c->debug().find("topsecret"), std::string::npos) << c->debug();
    EXPECT_EQ(c->cache_source_key()->find("topsecret"), std::string::npos) << *c->cache_source_key();
    EXPECT_NE(c->cache_source_key()->find(":<redacted>@h"), std::string::npos) << *c->cache_source_key();
  }
  EXPECT_EQ(*neo4j.cache_source_key(), "neo4j://bolt://neo:<redacted>@h?db=db");
  // Keys of the same source with different passwords are equal.
  EXPECT_EQ(source_key(Neo4jConfig{"bolt://neo:a@h", "", "", std::nullopt}),
            source_key(Neo4jConfig{"bolt://neo:b@h", "", "", std::nullopt}));
}

}  // namespace
}  // namespace vormid::ctest
