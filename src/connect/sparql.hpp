// The SPARQL connector: the caller's query templates, filled with a projection, a block
// of FILTER lines and the page numbers.
//
// SPARQL has no parameters, so values are written into the text as literals: strings
// between double quotes with backslash, double quote, line feed and carriage return
// escaped (every backslash is doubled, so no \u escape can form from a value); numbers
// in plain decimal; not-a-number and the infinities as typed xsd:double literals, the
// only form endpoints parse. The query record's parameter map holds the same values
// under p0, p1, ..., for the backend's information.
//
// Columns become variables: a user column's variable name is its name with every
// character but ASCII letters and digits dropped (first_name -> firstname), read as
// ?n<name> on nodes, ?e<name> on edges and ?m<name> on expansion end nodes, and
// projected as (?n<name> AS ?<name>). Names do not survive this mapping intact, so a
// query is refused (InvalidConfig) when two columns it names would share a variable,
// when a column would share a variable of the connector's own (?nId, ?nLabel; ?src,
// ?dst, ?etype), when a column is projected twice, or when a name keeps no character
// at all: each would read one column's values as another's or give a query that does
// not parse.
//
// A template is filled in one pass: the text put in for one placeholder is never
// searched for another. A load whose template has no {{offset}} is sent once (asking
// again would return the same rows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connect/dialect_connector.hpp"
#include "connect/query.hpp"
#include "connect/settings.hpp"

namespace vormid::connect {

// The SPARQL literal text of a value; a Null is UNDEF, a list "(a, b)".
std::string sparql_literal(const ScalarValue& value);

// The variable name of a user column (may be empty).
std::string sparql_variable_name(std::string_view column);

// "" for no filters, else each as "FILTER (<filter>)", one per line.
std::string join_filters(const std::vector<std::string>& filters);

// The template with every {{projection}}, {{filters}}, {{limit}} and {{offset}} replaced,
// in one pass over the template. InvalidConfig "SPARQL template must contain
// {{projection}} and {{filters}} placeholders" unless both of those occur.
std::string apply_template(std::string_view tmpl, std::string_view projection,
                           std::string_view filters, std::uint64_t limit, std::uint64_t offset);

// The query of one node or edge page from the config's templates, and of an expansion
// (UnsupportedOperation "SparqlConnector expand() requires expand_template in
// SparqlConfig" without an expand template). Throw the predicate's refusal
// (predicate.hpp), the template error, or a column refusal (above).
SparqlQuery sparql_node_page(const SparqlConfig& config, const LoadRequest& request,
                             std::uint64_t offset, std::uint64_t limit);
SparqlQuery sparql_edge_page(const SparqlConfig& config, const LoadRequest& request,
                             std::uint64_t offset, std::uint64_t limit);
SparqlQuery sparql_expand(const SparqlConfig& config, const ExpandRequest& request);

// The dialect description of the SPARQL connector (dialect_connector.hpp).
struct SparqlQueries {
  using Dialect = SparqlDialect;
  using Config = SparqlConfig;
  static constexpr auto node_page = &sparql_node_page;
  static constexpr auto edge_page = &sparql_edge_page;
  static constexpr auto expand = &sparql_expand;
  // Whether the load's template takes an offset.
  static bool pages_by_offset(const SparqlConfig& config, Scope scope);
};

using SparqlConnector = DialectConnector<SparqlQueries>;

}  // namespace vormid::connect
