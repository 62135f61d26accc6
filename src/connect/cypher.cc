/*
 * Builds Cypher text and parameters for node pages, edge pages and expansions. Each builder starts
 * a fresh ParamRegistry. Values are bound as $-parameters through add, while labels and
 * relationship types in patterns are written as backtick-quoted identifiers. Predicates go through
 * compile_predicate with kCypherSyntax and a column mapping for node or edge scope. page_query
 * then adds $skip and $limit and moves the parameters into the returned CypherQuery.
 */
#include "connect/cypher.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "connect/predicate.hpp"

namespace vormid::connect {

namespace {

// Cypher spellings of the predicate operators. Unlike AQL, Cypher writes equality as "=" and
// inequality as "<>", and has ENDS WITH directly.
const PredicateSyntax kCypherSyntax{
    .connector = CypherDialect::kConnector,
    .binary = {"=", "<>", ">", ">=", "<", "<=", "+", "-", "*", "/"},
    .list_contains = "({0} IN {1})",
    .and_ = "(({0}) AND ({1}))",
    .or_ = "(({0}) OR ({1}))",
    .not_ = "(NOT ({0}))",
    .string_ops = {"({0} CONTAINS {1})", "({0} STARTS WITH {1})", "({0} ENDS WITH {1})"},
};

// A predicate on the node variable `var` (n for pages, m for expansions).
std::string node_predicate(ParamRegistry& params, const Expr& predicate, std::string_view var) {
  return compile_predicate(
      predicate, Scope::Nodes, kCypherSyntax,
      [var](const std::string& name) -> std::string {
        // _id is a stored property, but _label maps to the label list. So a predicate on _label
        // tests labels(var), not a property.
        if (name == "_id") return fmt::format("{}.`_id`", var);
        if (name == "_label") return fmt::format("labels({})", var);
        return fmt::format("{}.{}", var, cypher_quoted_ident(name));
      },
      [&params](const ScalarValue& v) { return "$" + params.add(v); });
}

// A predicate on the relationship r between src and dst.
std::string edge_predicate(ParamRegistry& params, const Expr& predicate) {
  return compile_predicate(
      predicate, Scope::Edges, kCypherSyntax,
      [](const std::string& name) -> std::string {
        // Edge predicates see the endpoint nodes' _id properties as _src and _dst. _type comes
        // from type(r), and _direction is the constant 0, as in the projection.
        if (name == "_src") return "src.`_id`";
        if (name == "_dst") return "dst.`_id`";
        if (name == "_type") return "type(r)";
        if (name == "_direction") return "0";
        return "r." + cypher_quoted_ident(name);
      },
      [&params](const ScalarValue& v) { return "$" + params.add(v); });
}

// "(a OR b)" for a non-empty list, "false" for an empty one.
std::string any_of(const std::vector<std::string>& tests) {
  // An empty name list must match nothing, so it becomes false rather than an empty group.
  return tests.empty() ? "false" : "(" + join(tests, " OR ") + ")";
}

std::string where_clause(const std::vector<std::string>& parts) {
  // With no parts, the clause is empty and leaves a blank line in the query. Parts are ANDed, so
  // the label or type group and the predicate must both hold.
  return parts.empty() ? "" : "WHERE " + join(parts, " AND ");
}

// "<var>.`c` AS `c`" per user column, or the whole property map.
void project_properties(std::vector<std::string>& out, std::string_view var,
                        const std::optional<std::vector<std::string>>& columns,
                        const std::vector<std::string>& user_columns) {
  if (!columns) {
    // Without a column list, one map projection of every property comes back as `__props`.
    out.push_back(fmt::format("{} {{ .* }} AS `__props`", var));
    return;
  }
  // With a column list, each name from the user column list is read and returned under the same
  // quoted name. An empty list leaves only the reserved projections.
  for (const std::string& c : user_columns) {
    std::string q = cypher_quoted_ident(c);
    out.push_back(fmt::format("{}.{} AS {}", var, q, q));
  }
}

CypherQuery page_query(ParamRegistry params, std::string_view match,
                       const std::vector<std::string>& where, const std::vector<std::string>& projections,
                       std::uint64_t offset, std::uint64_t limit) {
  // Set here, after the builders have added their value parameters, so they are the same named
  // keys for every page.
  params.set("skip", ScalarValue::integer(static_cast<std::int64_t>(offset)));
  params.set("limit", ScalarValue::integer(static_cast<std::int64_t>(limit)));
  return {fmt::format("{}\n{}\nRETURN {}\nSKIP $skip LIMIT $limit", match, where_clause(where),
                      join(projections, ", ")),
          std::move(params).take()};
}

}  // namespace

// Example: a`b becomes `a``b`. Doubling is Cypher's escape, so the name cannot end the identifier
// early.
std::string cypher_quoted_ident(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  out += '`';
  return out;
}

CypherQuery cypher_node_page(const LoadRequest& request, std::uint64_t offset, std::uint64_t limit) {
  ParamRegistry params;
  std::vector<std::string> where;
  if (request.names) {
    std::vector<std::string> tests;
    // Labels cannot be parameters in a pattern, so each is quoted into the text. For labels A and
    // B, this gives (n:`A` OR n:`B`).
    for (const std::string& label : *request.names) tests.push_back("n:" + cypher_quoted_ident(label));
    where.push_back(any_of(tests));
  }
  if (request.predicate) where.push_back(node_predicate(params, *request.predicate, "n"));
  std::vector<std::string> projections = {"n.`_id` AS `_id`", "labels(n) AS `_label`"};
  project_properties(projections, "n", request.columns,
                     request.columns ? user_node_columns(*request.columns) : std::vector<std::string>{});
  return page_query(std::move(params), "MATCH (n)", where, projections, offset, limit);
}

CypherQuery cypher_edge_page(const LoadRequest& request, std::uint64_t offset, std::uint64_t limit) {
  ParamRegistry params;
  std::vector<std::string> where;
  if (request.names) {
    std::vector<std::string> tests;
    for (const std::string& type : *request.names) {
      // Relationship types are compared as values here, so each is bound as a parameter rather
      // than quoted.
      tests.push_back("type(r) = $" + params.add(ScalarValue::string(type)));
    }
    where.push_back(any_of(tests));
  }
  if (request.predicate) where.push_back(edge_predicate(params, *request.predicate));
  std::vector<std::string> projections = {"src.`_id` AS `_src`", "dst.`_id` AS `_dst`",
                                          "type(r) AS `_type`", "0 AS `_direction`"};
  project_properties(projections, "r", request.columns,
                     request.columns ? user_edge_columns(*request.columns) : std::vector<std::string>{});
  // The edge page matches only one direction, so each relationship appears once per page query.
  return page_query(std::move(params), "MATCH (src)-[r]->(dst)", where, projections, offset, limit);
}

CypherQuery cypher_expand(const ExpandRequest& request) {
  ParamRegistry params;
  std::vector<ScalarValue> seeds;
  for (const std::string& id : request.seed_ids) seeds.push_back(ScalarValue::string(id));
  params.set("seed_ids", ScalarValue::list(std::move(seeds)));
  std::string end_filter;
  if (request.predicate) {
    // The end-node predicate follows the MATCH that binds m. Its text ends in a newline, so with
    // no predicate the RETURN line follows at once.
    end_filter = "WHERE " + node_predicate(params, *request.predicate, "m") + "\n";
  }

  // The hop count is written into the pattern text. For example, hops 3 gives "*1..3".
  const std::string range = fmt::format("*1..{}", request.hops);
  std::string body = std::visit(
      [&range](const auto& spec) -> std::string {
        using S = std::decay_t<decltype(spec)>;
        if constexpr (std::is_same_v<S, EdgeTypeSpec::Single>) {
          // A single type becomes :`T`*1..n. A list becomes :`A`|`B`*1..n. Any other spec leaves
          // the pattern with no type, so every relationship type is traversed.
          return ":" + cypher_quoted_ident(spec.name) + range;
        } else if constexpr (std::is_same_v<S, EdgeTypeSpec::Multiple>) {
          std::vector<std::string> names;
          for (const std::string& n : spec.names) names.push_back(cypher_quoted_ident(n));
          return ":" + join(names, "|") + range;
        } else {
          return range;
        }
      },
      request.edge_type.node);
  std::string arrow;
  switch (request.direction) {
    case Direction::Out: arrow = fmt::format("-[{}]->", body); break;
    case Direction::In: arrow = fmt::format("<-[{}]-", body); break;
    // Both and None both give an undirected pattern.
    case Direction::Both:
    case Direction::None: arrow = fmt::format("-[{}]-", body); break;
  }
  // DISTINCT inside collect drops duplicate paths, so the answer is one row holding the list of
  // paths.
  return {fmt::format("MATCH (seed)\nWHERE seed.`_id` IN $seed_ids\nMATCH path = (seed){}(m)\n{}"
                      "RETURN collect(DISTINCT path) AS paths",
                      arrow, end_filter),
          std::move(params).take()};
}

}  // namespace vormid::connect
