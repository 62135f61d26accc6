/*
 * Builds SPARQL query texts for node pages, edge pages and expansions by filling a caller's
 * template with a projection, FILTER lines and paging numbers. Each builder starts with a fresh
 * ParamRegistry and ColumnVariables. Filter values go through push_param, which writes them into
 * the text as literals and also records them in the registry. Columns become variables through
 * ColumnVariables, which refuses clashes within the one query. The template is then filled in one
 * pass, and the registry's values are moved into the returned SparqlQuery.
 */
#include "connect/sparql.hpp"

#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "connect/predicate.hpp"
#include "core/text/debug.hpp"
#include "core/text/float_text.hpp"

namespace vormid::connect {

namespace {

// Operator spellings for compile_predicate, where {0} and {1} are the compiled operands; every
// boolean combination is fully parenthesized, so nesting never depends on SPARQL precedence.
const PredicateSyntax kSparqlSyntax{
    .connector = SparqlDialect::kConnector,
    .binary = {"=", "!=", ">", ">=", "<", "<=", "+", "-", "*", "/"},
    .list_contains = "({0} = {1})",
    .and_ = "(({0}) && ({1}))",
    .or_ = "(({0}) || ({1}))",
    .not_ = "(!({0}))",
    .string_ops = {"(CONTAINS({0}, {1}))", "(STRSTARTS({0}, {1}))", "(STRENDS({0}, {1}))"},
};

// Appended only to the non-finite values below; finite doubles are written bare.
constexpr std::string_view kXsdDouble = "^^<http://www.w3.org/2001/XMLSchema#double>";

// Backslashes are doubled along with the other three escapes: a"b becomes "a\"b" and a\b becomes
// "a\\b". Every other byte, tabs and non-ASCII included, is copied unchanged.
void append_string_literal(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
}

// For example, negative infinity becomes "-INF" followed by the xsd:double suffix. Finite values
// return early with float_message's text, so the suffix is never added to them.
void append_float_literal(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "\"NaN\"";
  } else if (std::isinf(x)) {
    out += x > 0 ? "\"INF\"" : "\"-INF\"";
  } else {
    out += text::float_message(x);
    return;
  }
  out += kXsdDouble;
}

// The variables of the columns one query names. A user column's variable is read as
// <prefix><name> and, when projected, bound as ?<name>.
class ColumnVariables {
 public:
  // `fixed`: the connector's own variables (without '?') and the reserved columns they
  // hold.
  ColumnVariables(std::string prefix, std::map<std::string, std::string> fixed)
      : prefix_(std::move(prefix)), fixed_(std::move(fixed)) {}

  // The variable a predicate reads for user column `column`.
  std::string reference(const std::string& column) {
    // A read registers the column so that a later clash is caught. Only the prefixed name is
    // checked against the fixed variables, because a read variable always carries the prefix.
    return "?" + prefix_ + checked(column, false);
  }

  // The projection of user column `column`.
  std::string project(const std::string& column) {
    // With prefix n, column first_name gives "(?nfirstname AS ?firstname)".
    std::string v = checked(column, true);
    return fmt::format("(?{}{} AS ?{})", prefix_, v, v);
  }

 private:
  // Returns the bare variable name. A projected column must also keep its bare name off the fixed
  // variables: an edge column named src reads as ?esrc but would be projected as ?src.
  std::string checked(const std::string& column, bool projected) {
    std::string v = sparql_variable_name(column);
    if (v.empty()) {
      throw GFError::invalid_config(fmt::format(
          "SPARQL column {} has no ASCII letter or digit to name its variable", text::quote(column)));
    }
    check_not_fixed(column, prefix_ + v);
    if (projected) check_not_fixed(column, v);
    // Meeting the same column again is allowed, for example read in a predicate and then
    // projected. A different column with the same stripped name, such as first_name after
    // firstname, throws, and so does a second projection.
    auto [it, inserted] = seen_.try_emplace(v, Use{column, projected});
    if (!inserted) {
      if (it->second.column != column || (projected && it->second.projected)) {
        throw GFError::invalid_config(fmt::format(
            "SPARQL columns {} and {} both map to the variable ?{}{}",
            text::quote(it->second.column), text::quote(column), prefix_, v));
      }
      // Once a column has been projected, it stays marked as projected for the rest of the query.
      it->second.projected = it->second.projected || projected;
    }
    return v;
  }

  void check_not_fixed(const std::string& column, const std::string& variable) const {
    auto it = fixed_.find(variable);
    if (it != fixed_.end()) {
      throw GFError::invalid_config(fmt::format("SPARQL column {} maps to the variable ?{}, which holds {}",
                                                text::quote(column), variable, it->second));
    }
  }

  // The first column that claimed a variable, and whether it has been projected yet.
  struct Use {
    std::string column;
    bool projected;
  };
  std::string prefix_;
  std::map<std::string, std::string> fixed_;
  // Lives for one query only, so the clash checks cover exactly the columns that one query names.
  std::map<std::string, Use> seen_;
};

ColumnVariables node_variables(const std::string& prefix) {
  // The fixed names carry the prefix, so a node column named Id reads as ?nId and is refused.
  return ColumnVariables(prefix, {{prefix + "Id", "_id"}, {prefix + "Label", "_label"}});
}

ColumnVariables edge_variables() {
  // The edge variables carry no prefix, yet an edge column named type reads as "e" + "type" =
  // ?etype and is refused.
  return ColumnVariables("e", {{"src", "_src"}, {"dst", "_dst"}, {"etype", "_type"}});
}

// The literal goes into the query text; the registry only keeps the value alongside it.
std::string push_param(ParamRegistry& params, const ScalarValue& value) {
  params.add(value);
  return sparql_literal(value);
}

// A predicate on nodes (prefix n or m) or edges (prefix e).
std::string predicate_text(ParamRegistry& params, ColumnVariables& variables, const Expr& predicate,
                           Scope scope, const std::string& prefix) {
  return compile_predicate(
      predicate, scope, kSparqlSyntax,
      [&](const std::string& name) -> std::string {
        // Reserved columns map straight to connector variables and never reach the clash checks.
        // On edges, _direction is the constant "out", matching the edge projection.
        if (scope == Scope::Nodes) {
          if (name == "_id") return "?" + prefix + "Id";
          if (name == "_label") return "?" + prefix + "Label";
        } else {
          if (name == "_src") return "?src";
          if (name == "_dst") return "?dst";
          if (name == "_type") return "?etype";
          if (name == "_direction") return "\"out\"";
        }
        return variables.reference(name);
      },
      [&params](const ScalarValue& v) { return push_param(params, v); });
}

// "<var> = a || <var> = b" for a non-empty list, "false" for an empty one.
std::string any_equal(ParamRegistry& params, std::string_view var,
                      const std::vector<std::string>& values) {
  // An empty list gives FILTER (false), so the query keeps no row.
  if (values.empty()) return "false";
  std::vector<std::string> tests;
  for (const std::string& v : values) {
    // For values {a, b} on ?nLabel this yields ?nLabel = "a" || ?nLabel = "b".
    tests.push_back(fmt::format("{} = {}", var, push_param(params, ScalarValue::string(v))));
  }
  return join(tests, " || ");
}

SparqlQuery page_query(ParamRegistry params, std::string_view tmpl, std::vector<std::string> projection,
                       const std::vector<std::string>& filters, std::uint64_t offset,
                       std::uint64_t limit) {
  // apply_template takes limit before offset; take() moves the collected values out of the
  // registry.
  return {apply_template(tmpl, join(projection, " "), join_filters(filters), limit, offset),
          std::move(params).take()};
}

}  // namespace

std::string sparql_literal(const ScalarValue& value) {
  std::string out;
  // Lists nest as deep as the caller built them: walk them with a stack of
  // (list, next item) instead of recursion.
  std::vector<std::pair<const std::vector<ScalarValue>*, std::size_t>> lists;
  // A non-null v is written at the top of the loop. A list writes "(" and pushes a frame; the top
  // frame then supplies its next item or closes. For [1, [2]] the output is "(", "1", ", (", "2",
  // ")", ")", giving (1, (2)).
  const ScalarValue* v = &value;
  while (true) {
    if (v != nullptr) {
      std::visit(
          [&](const auto& n) {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, ScalarValue::Null>) {
              out += "UNDEF";
            } else if constexpr (std::is_same_v<N, ScalarValue::String>) {
              append_string_literal(out, n.value);
            } else if constexpr (std::is_same_v<N, ScalarValue::Int>) {
              out += fmt::format("{}", n.value);
            } else if constexpr (std::is_same_v<N, ScalarValue::Float>) {
              append_float_literal(out, n.value);
            } else if constexpr (std::is_same_v<N, ScalarValue::Bool>) {
              out += n.value ? "true" : "false";
            } else {
              out += '(';
              lists.emplace_back(&n.values(), 0);
            }
          },
          v->node);
    }
    if (lists.empty()) break;
    // The binding is taken again on every pass, because pushing a nested list inside the visit may
    // reallocate the vector.
    auto& [items, next] = lists.back();
    if (next == items->size()) {
      out += ')';
      lists.pop_back();
      // Nothing is written on the next pass; the loop only resumes the parent list.
      v = nullptr;
      continue;
    }
    if (next > 0) out += ", ";
    v = &(*items)[next++];
  }
  return out;
}

std::string sparql_variable_name(std::string_view column) {
  std::string out;
  for (char c : column) {
    // first_name gives firstname; a name made only of non-ASCII bytes or punctuation gives "",
    // which ColumnVariables refuses.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  }
  return out;
}

std::string join_filters(const std::vector<std::string>& filters) {
  std::vector<std::string> lines;
  for (const std::string& f : filters) lines.push_back("FILTER (" + f + ")");
  return join(lines, "\n");
}

std::string apply_template(std::string_view tmpl, std::string_view projection,
                           std::string_view filters, std::uint64_t limit, std::uint64_t offset) {
  // Only these two placeholders are required; {{limit}} and {{offset}} are optional.
  if (tmpl.find("{{projection}}") == std::string_view::npos ||
      tmpl.find("{{filters}}") == std::string_view::npos) {
    throw GFError::invalid_config(
        "SPARQL template must contain {{projection}} and {{filters}} placeholders");
  }
  const std::string limit_text = fmt::format("{}", limit);
  const std::string offset_text = fmt::format("{}", offset);
  const std::pair<std::string_view, std::string_view> placeholders[] = {
      {"{{projection}}", projection},
      {"{{filters}}", filters},
      {"{{limit}}", limit_text},
      {"{{offset}}", offset_text},
  };
  std::string out;
  std::size_t i = 0;
  // Text up to each "{{" is copied as is. When a known placeholder starts there, its text is
  // appended and scanning resumes after the placeholder in the template, so inserted text is never
  // searched.
  while (i < tmpl.size()) {
    std::size_t open = tmpl.find("{{", i);
    if (open == std::string_view::npos) break;
    out.append(tmpl.substr(i, open - i));
    i = open;
    bool replaced = false;
    for (const auto& [name, text] : placeholders) {
      if (tmpl.substr(open, name.size()) == name) {
        out.append(text);
        i += name.size();
        replaced = true;
        break;
      }
    }
    // An unknown "{{" emits one '{' and advances a single character: "{{{projection}}" gives "{"
    // followed by the projection.
    if (!replaced) {
      out += '{';
      ++i;
    }
  }
  // Copies the tail after the last "{{", or the whole template when it has none.
  out.append(tmpl.substr(i));
  return out;
}

bool SparqlQueries::pages_by_offset(const SparqlConfig& config, Scope scope) {
  const std::string& tmpl = scope == Scope::Nodes ? config.node_template : config.edge_template;
  // Only the placeholder's presence is tested; a template without it is not paged by offset.
  return tmpl.find("{{offset}}") != std::string::npos;
}

SparqlQuery sparql_node_page(const SparqlConfig& config, const LoadRequest& request,
                             std::uint64_t offset, std::uint64_t limit) {
  ParamRegistry params;
  ColumnVariables variables = node_variables("n");
  std::vector<std::string> filters;
  // Each filter becomes its own FILTER line, and SPARQL requires every FILTER in a group to hold.
  // Names here are matched against the node label.
  if (request.names) filters.push_back(any_equal(params, "?nLabel", *request.names));
  if (request.predicate) {
    filters.push_back(predicate_text(params, variables, *request.predicate, Scope::Nodes, "n"));
  }
  // The reserved columns always come first, and user columns follow in the order given.
  std::vector<std::string> projection = {"(?nId AS ?_id)", "(?nLabel AS ?_label)"};
  if (request.columns) {
    for (const std::string& c : user_node_columns(*request.columns)) {
      projection.push_back(variables.project(c));
    }
  }
  return page_query(std::move(params), config.node_template, std::move(projection), filters,
                    offset, limit);
}

SparqlQuery sparql_edge_page(const SparqlConfig& config, const LoadRequest& request,
                             std::uint64_t offset, std::uint64_t limit) {
  ParamRegistry params;
  ColumnVariables variables = edge_variables();
  std::vector<std::string> filters;
  // On edges, the name list selects edge types.
  if (request.names) filters.push_back(any_equal(params, "?etype", *request.names));
  if (request.predicate) {
    filters.push_back(predicate_text(params, variables, *request.predicate, Scope::Edges, "e"));
  }
  std::vector<std::string> projection = {"(?src AS ?_src)", "(?dst AS ?_dst)", "(?etype AS ?_type)",
                                         "(\"out\" AS ?_direction)"};
  if (request.columns) {
    for (const std::string& c : user_edge_columns(*request.columns)) {
      projection.push_back(variables.project(c));
    }
  }
  return page_query(std::move(params), config.edge_template, std::move(projection), filters,
                    offset, limit);
}

SparqlQuery sparql_expand(const SparqlConfig& config, const ExpandRequest& request) {
  // Expansion needs its own template, since it is not paged.
  if (!config.expand_template) {
    throw GFError::unsupported_operation(
        "SparqlConnector expand() requires expand_template in SparqlConfig");
  }
  ParamRegistry params;
  // The seed filter is always present, so an empty seed list matches nothing.
  std::vector<std::string> filters = {any_equal(params, "?seedId", request.seed_ids)};
  // Single and Multiple each add a type filter; any other spec adds none.
  if (const auto* single = std::get_if<EdgeTypeSpec::Single>(&request.edge_type.node)) {
    filters.push_back(any_equal(params, "?etype", {single->name}));
  } else if (const auto* multiple = std::get_if<EdgeTypeSpec::Multiple>(&request.edge_type.node)) {
    filters.push_back(any_equal(params, "?etype", multiple->names));
  }
  if (request.predicate) {
    ColumnVariables variables = node_variables("m");
    filters.push_back(predicate_text(params, variables, *request.predicate, Scope::Nodes, "m"));
  }
  // The doubled braces are fmt escapes: with hops = 3 this gives ?p{1,3}.
  const std::string path = fmt::format("?p{{1,{}}}", request.hops);
  std::string pattern;
  std::string_view word;
  switch (request.direction) {
    case Direction::Out:
      pattern = fmt::format("?seed {} ?m .", path);
      word = "out";
      break;
    case Direction::In:
      pattern = fmt::format("?m {} ?seed .", path);
      word = "in";
      break;
    // None is handled like Both: a union of the two directions.
    case Direction::Both:
    case Direction::None:
      pattern = fmt::format("{{ ?seed {0} ?m . }} UNION {{ ?m {0} ?seed . }}", path);
      word = "both";
      break;
  }
  // For Out with hops = 2 the text is: ?seed ?m ?e ?src ?dst ?etype ?seed ?p{1,2} ?m . "out" AS
  // ?direction. The whole text fills the {{projection}} slot.
  std::string projection =
      fmt::format("?seed ?m ?e ?src ?dst ?etype {} \"{}\" AS ?direction", pattern, word);
  // Limit and offset are written as 0 each.
  return {apply_template(*config.expand_template, projection, join_filters(filters), 0, 0),
          std::move(params).take()};
}

}  // namespace vormid::connect
