/*
 * Builds AQL text and its bind parameters for node pages, edge pages and expansions. Each public
 * builder starts a fresh ParamRegistry, sets its named parameters, then lets page_filters or the
 * expansion code add one parameter per value through bind. compile_predicate renders the predicate
 * using kAqlSyntax and the column mapping in predicate_text. page_query or the expansion's own
 * format joins the clauses, and take() moves the finished parameters into the returned AqlQuery.
 */
#include "connect/aql.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "connect/predicate.hpp"

namespace vormid::connect {

namespace {

// AQL spellings of the predicate operators. There is no ends-with function, so it is built from
// SUBSTRING. For "abcdef" and "def", LENGTH gives 6 − 3 = 3, and SUBSTRING from offset 3 yields
// "def", which equals the suffix.
const PredicateSyntax kAqlSyntax{
    .connector = AqlDialect::kConnector,
    .binary = {"==", "!=", ">", ">=", "<", "<=", "+", "-", "*", "/"},
    .list_contains = "({0} IN {1})",
    .and_ = "(({0}) AND ({1}))",
    .or_ = "(({0}) OR ({1}))",
    .not_ = "(!({0}))",
    .string_ops = {"(CONTAINS({0}, {1}))", "(STARTS_WITH({0}, {1}))",
                   "((SUBSTRING({0}, LENGTH({0}) - LENGTH({1})) == {1}))"},
};

// Registers the value as a new parameter and returns its reference text: "@" followed by the name
// that add returns.
std::string bind(ParamRegistry& params, ScalarValue value) { return "@" + params.add(std::move(value)); }

// A predicate over the document variable `var` of a node or edge table.
std::string predicate_text(ParamRegistry& params, const Expr& predicate, Scope scope,
                           std::string_view var) {
  return compile_predicate(
      predicate, scope, kAqlSyntax,
      [scope, var](const std::string& name) -> std::string {
        // Reserved columns map to the document's system attributes (_id, and _from and _to for
        // _src and _dst). _direction has no stored attribute and compiles as the constant 0,
        // matching the edge projection.
        if (scope == Scope::Nodes) {
          if (name == "_id") return fmt::format("{}._id", var);
        } else {
          if (name == "_src") return fmt::format("{}._from", var);
          if (name == "_dst") return fmt::format("{}._to", var);
          if (name == "_direction") return "0";
        }
        // Every other name is quoted, so a name holding a backtick or backslash cannot close the
        // attribute reference.
        return fmt::format("{}.{}", var, aql_quoted_ident(name));
      },
      [&params](const ScalarValue& v) { return bind(params, v); });
}

// "FILTER a OR b" for a non-empty list of tests, "FILTER false" for an empty one.
std::string filter_any(const std::vector<std::string>& tests) {
  // An empty name list must match nothing, not everything, so it becomes an explicit false filter.
  return tests.empty() ? "FILTER false" : "FILTER " + join(tests, " OR ");
}

// The filters of a page: the label or type tests (`test` makes one from its parameter
// text), then the predicate.
std::vector<std::string> page_filters(ParamRegistry& params, const LoadRequest& request,
                                      Scope scope, std::string_view var,
                                      std::string_view test) {
  std::vector<std::string> filters;
  if (request.names) {
    std::vector<std::string> tests;
    for (const std::string& name : *request.names) {
      // `test` holds one {} slot, filled with the bound name. For the node page, label "A" becomes
      // "@pN IN v.`_label`".
      tests.push_back(fmt::format(fmt::runtime(test), bind(params, ScalarValue::string(name))));
    }
    filters.push_back(filter_any(tests));
  }
  if (request.predicate) {
    filters.push_back("FILTER " + predicate_text(params, *request.predicate, scope, var));
  }
  return filters;
}

// "`c`: <var>.`c`" per user column, or the fixed property expression.
void project_properties(std::vector<std::string>& out, std::string_view var,
                        const std::optional<std::vector<std::string>>& columns,
                        const std::vector<std::string>& user_columns, std::string_view all) {
  // With no column list, one projection carries the whole document, minus the attributes it names,
  // under "props".
  if (!columns) {
    out.emplace_back(all);
    return;
  }
  // With a column list, only the names from the user column list are projected, each under its own
  // quoted name. If that list is empty, only the reserved projections remain.
  for (const std::string& c : user_columns) {
    std::string q = aql_quoted_ident(c);
    out.push_back(fmt::format("{}: {}.{}", q, var, q));
  }
}

AqlQuery page_query(ParamRegistry params, std::string_view loop,
                    const std::vector<std::string>& filters,
                    const std::vector<std::string>& projections) {
  // The doubled braces give the literal braces of the RETURN object. LIMIT takes offset first,
  // then count. With no filters, the joined text is empty and leaves a blank line.
  return {fmt::format("{}\n{}\nLIMIT @offset, @limit\nRETURN {{ {} }}", loop, join(filters, "\n"),
                      join(projections, ", ")),
          std::move(params).take()};
}

void set_page(ParamRegistry& params, std::uint64_t offset, std::uint64_t limit) {
  params.set("offset", ScalarValue::integer(static_cast<std::int64_t>(offset)));
  params.set("limit", ScalarValue::integer(static_cast<std::int64_t>(limit)));
}

}  // namespace

// Example: a`b becomes `a\`b`, and a\b becomes `a\\b`.
std::string aql_quoted_ident(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`' || c == '\\') out += '\\';
    out += c;
  }
  out += '`';
  return out;
}

AqlQuery aql_node_page(const ArangoConfig& config, const LoadRequest& request,
                       std::uint64_t offset, std::uint64_t limit) {
  ParamRegistry params;
  // The key carries its own "@", so the query refers to it as @@vertex_collection, a collection
  // parameter rather than a value.
  params.set("@vertex_collection", ScalarValue::string(config.vertex_collection));
  set_page(params, offset, limit);
  std::vector<std::string> filters =
      page_filters(params, request, Scope::Nodes, "v", "{} IN v.`_label`");
  // The reserved columns come first and are always projected, whatever column list was asked for.
  std::vector<std::string> projections = {"`_id`: v._id", "`_label`: v.`_label`"};
  project_properties(projections, "v", request.columns,
                     request.columns ? user_node_columns(*request.columns) : std::vector<std::string>{},
                     "props: UNSET(v, ['_id', '_key', '_rev'])");
  return page_query(std::move(params), "FOR v IN @@vertex_collection", filters, projections);
}

AqlQuery aql_edge_page(const ArangoConfig& config, const LoadRequest& request,
                       std::uint64_t offset, std::uint64_t limit) {
  ParamRegistry params;
  // Set the same way as the vertex collection, as @@edge_collection.
  params.set("@edge_collection", ScalarValue::string(config.edge_collection));
  set_page(params, offset, limit);
  std::vector<std::string> filters =
      page_filters(params, request, Scope::Edges, "e", "e.`_type` == {}");
  // _direction is projected as the constant 0 on every edge, the same value the predicate mapping
  // gives it.
  std::vector<std::string> projections = {"`_src`: e._from", "`_dst`: e._to",
                                          "`_type`: e.`_type`", "`_direction`: 0"};
  project_properties(projections, "e", request.columns,
                     request.columns ? user_edge_columns(*request.columns) : std::vector<std::string>{},
                     "props: UNSET(e, ['_id', '_key', '_rev', '_from', '_to'])");
  return page_query(std::move(params), "FOR e IN @@edge_collection", filters, projections);
}

AqlQuery aql_expand(const ArangoConfig& config, const ExpandRequest& request) {
  ParamRegistry params;
  params.set("@vertex_collection", ScalarValue::string(config.vertex_collection));
  params.set("graph", ScalarValue::string(config.graph));
  std::vector<ScalarValue> seeds;
  for (const std::string& id : request.seed_ids) seeds.push_back(ScalarValue::string(id));
  params.set("seed_ids", ScalarValue::list(std::move(seeds)));

  std::vector<std::string> filters;
  auto type_test = [&params](const std::string& type) {
    return "edge.`_type` == " + bind(params, ScalarValue::string(type));
  };
  // A single type gives one equality filter. A list of types gives an OR of equalities, or FILTER
  // false when the list is empty. Any other spec adds no type filter, so every edge type is
  // traversed.
  if (const auto* single = std::get_if<EdgeTypeSpec::Single>(&request.edge_type.node)) {
    filters.push_back("FILTER " + type_test(single->name));
  } else if (const auto* multiple = std::get_if<EdgeTypeSpec::Multiple>(&request.edge_type.node)) {
    std::vector<std::string> tests;
    for (const std::string& type : multiple->names) tests.push_back(type_test(type));
    filters.push_back(filter_any(tests));
  }
  if (request.predicate) {
    // The expansion's predicate is compiled in node scope on the reached vertex, not on the edge
    // or the seed.
    filters.push_back("FILTER " + predicate_text(params, *request.predicate, Scope::Nodes, "vertex"));
  }
  // Anything other than Out or In traverses in both directions.
  std::string_view direction = request.direction == Direction::Out  ? "OUTBOUND"
                               : request.direction == Direction::In ? "INBOUND"
                                                                    : "ANY";
  // The hop count is written into the text as a number, not as a parameter. For example, hops 2
  // with Out gives "1..2 OUTBOUND".
  return {fmt::format("FOR seed IN @@vertex_collection\nFILTER seed._id IN @seed_ids\n"
                      "FOR vertex, edge, path IN 1..{} {} seed GRAPH @graph\n{}\n"
                      "RETURN {{ vertex: vertex, edge: edge, path: path }}",
                      request.hops, direction, join(filters, "\n")),
          std::move(params).take()};
}

}  // namespace vormid::connect
