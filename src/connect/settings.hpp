// The settings of the three connectors, their debug texts and the source keys.
//
// Settings are plain values, copied as given and never validated: only a backend would
// read the connection fields, and the builders read only the collection and graph
// names (ArangoDB) and the templates (SPARQL).
//
// Secrets: a password is never written anywhere. Debug texts show "<redacted>" in place
// of a password field, whatever it holds, and an address that carries a password in
// its user information (bolt://user:secret@host) is shown and keyed with the password
// replaced by <redacted>. Keys and debug texts end up in plan text and reprs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vormid::connect {

struct Neo4jConfig {
  std::string uri;
  std::string user;
  std::string password;
  std::optional<std::string> database;  // absent: the server's default

  // Neo4jConfig { uri: "...", user: "...", password: "<redacted>", database: None }
  std::string debug() const;
};

struct ArangoConfig {
  std::string endpoint;
  std::string database;
  std::string graph;              // the named graph of expand
  std::string vertex_collection;
  std::string edge_collection;
  std::string username;
  std::string password;

  std::string debug() const;
};

struct SparqlConfig {
  std::string endpoint;
  std::string node_template;
  std::string edge_template;
  std::optional<std::string> expand_template;  // absent: expand fails

  std::string debug() const;
};

// Source keys: the settings texts unchanged but for a password in the address.
//   neo4j://<uri>[?db=<database>]    arangodb://<endpoint>?db=<database>&graph=<graph>
//   sparql://<endpoint>
std::string source_key(const Neo4jConfig& config);
std::string source_key(const ArangoConfig& config);
std::string source_key(const SparqlConfig& config);

// `address` with the password of its user information replaced by <redacted>: the
// text after the first ':' of everything between "://" (or the start, without a scheme)
// and the last '@' of the address, provided no '/', '?' or '#' comes before that ':'
// (then the '@' belongs to a path or query, not to user information). The last '@'
// is taken because passwords are often written with an unencoded '@'. Unchanged when
// there is no such password.
std::string redact_address(std::string_view address);

}  // namespace vormid::connect
