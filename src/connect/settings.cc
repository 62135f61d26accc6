#include "connect/settings.hpp"

#include <fmt/format.h>

#include "core/text/debug.hpp"

namespace vormid::connect {

namespace {

constexpr std::string_view kRedacted = "<redacted>";

std::string quoted_option(const std::optional<std::string>& value) {
  return text::debug_option(value ? std::optional<std::string>(text::quote(*value))
                                  : std::nullopt);
}

}  // namespace

std::string redact_address(std::string_view address) {
  const std::size_t scheme = address.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(address);
  const std::string_view userinfo = address.substr(start, at - start);
  const std::size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) return std::string(address);
  const std::size_t delimiter = userinfo.find_first_of("/?#");
  if (delimiter != std::string_view::npos && delimiter < colon) return std::string(address);
  return fmt::format("{}{}{}", address.substr(0, start + colon + 1), kRedacted,
                     address.substr(at));
}

std::string Neo4jConfig::debug() const {
  return text::debug_struct("Neo4jConfig", {{"uri", text::quote(redact_address(uri))},
                                            {"user", text::quote(user)},
                                            {"password", text::quote(kRedacted)},
                                            {"database", quoted_option(database)}});
}

std::string ArangoConfig::debug() const {
  return text::debug_struct("ArangoConfig",
                            {{"endpoint", text::quote(redact_address(endpoint))},
                             {"database", text::quote(database)},
                             {"graph", text::quote(graph)},
                             {"vertex_collection", text::quote(vertex_collection)},
                             {"edge_collection", text::quote(edge_collection)},
                             {"username", text::quote(username)},
                             {"password", text::quote(kRedacted)}});
}

std::string SparqlConfig::debug() const {
  return text::debug_struct("SparqlConfig",
                            {{"endpoint", text::quote(redact_address(endpoint))},
                             {"node_template", text::quote(node_template)},
                             {"edge_template", text::quote(edge_template)},
                             {"expand_template", quoted_option(expand_template)}});
}

std::string source_key(const Neo4jConfig& config) {
  std::string key = "neo4j://" + redact_address(config.uri);
  if (config.database) key += "?db=" + *config.database;
  return key;
}

std::string source_key(const ArangoConfig& config) {
  return fmt::format("arangodb://{}?db={}&graph={}", redact_address(config.endpoint),
                     config.database, config.graph);
}

std::string source_key(const SparqlConfig& config) {
  return "sparql://" + redact_address(config.endpoint);
}

}  // namespace vormid::connect
