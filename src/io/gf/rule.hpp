// The rules of the graph text grammar, numbered in grammar order.
//
// A rule's name is what parse errors print when they list the rules expected at the
// failing position. The numbering is part of the format's description: `EOI` is 0,
// `date` is 57.
//
// Everything about the rules comes from the one list below: the enumeration, their
// count, their names, and the bit each has in a RuleMask (a set of rules, as the
// failure tracking keeps them).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vormid::io::gf {

// X(identifier, name as the grammar writes it), in grammar order.
#define VORMID_GF_RULES(X)                            \
  X(EOI, "EOI")                                       \
  X(WHITESPACE, "WHITESPACE")                         \
  X(file, "file")                                     \
  X(top_item, "top_item")                             \
  X(bom, "bom")                                       \
  X(comment, "comment")                               \
  X(newline, "newline")                               \
  X(meta_block, "meta_block")                         \
  X(namespace_block, "namespace_block")               \
  X(import_stmt, "import_stmt")                       \
  X(node_schema, "node_schema")                       \
  X(edge_schema, "edge_schema")                       \
  X(extends_clause, "extends_clause")                 \
  X(field_def, "field_def")                           \
  X(directive, "directive")                           \
  X(unique_directive, "unique_directive")             \
  X(index_directive, "index_directive")               \
  X(default_directive, "default_directive")           \
  X(type_expr, "type_expr")                           \
  X(optional_scalar_type, "optional_scalar_type")     \
  X(list_type_optional, "list_type_optional")         \
  X(list_type, "list_type")                           \
  X(list_bare_optional, "list_bare_optional")         \
  X(list_bare, "list_bare")                           \
  X(type_expr_non_optional, "type_expr_non_optional") \
  X(base_type, "base_type")                           \
  X(node_decl, "node_decl")                           \
  X(node_label_clause, "node_label_clause")           \
  X(label_list, "label_list")                         \
  X(edge_decl, "edge_decl")                           \
  X(edge_body, "edge_body")                           \
  X(out_edge, "out_edge")                             \
  X(in_edge, "in_edge")                               \
  X(bi_edge, "bi_edge")                               \
  X(undirected_edge, "undirected_edge")               \
  X(props, "props")                                   \
  X(object, "object")                                 \
  X(pair_list, "pair_list")                           \
  X(pair, "pair")                                     \
  X(value, "value")                                   \
  X(list, "list")                                     \
  X(value_list, "value_list")                         \
  X(boolean, "boolean")                               \
  X(null, "null")                                     \
  X(node_id, "node_id")                               \
  X(node_ref, "node_ref")                             \
  X(label, "label")                                   \
  X(edge_type, "edge_type")                           \
  X(ident, "ident")                                   \
  X(string, "string")                                 \
  X(string_inner, "string_inner")                     \
  X(escape, "escape")                                 \
  X(unicode_escape, "unicode_escape")                 \
  X(integer, "integer")                               \
  X(float_, "float") /* `float` is a C++ keyword */   \
  X(exponent, "exponent")                             \
  X(datetime, "datetime")                             \
  X(date, "date")

#define VORMID_GF_RULE_ENUMERATOR(id, name) id,
#define VORMID_GF_RULE_ONE(id, name) +1
#define VORMID_GF_RULE_NAME(id, name) name,

enum class Rule : std::uint8_t { VORMID_GF_RULES(VORMID_GF_RULE_ENUMERATOR) };

inline constexpr int kRuleCount = 0 VORMID_GF_RULES(VORMID_GF_RULE_ONE);

inline constexpr std::array<std::string_view, kRuleCount> kRuleNames = {
    VORMID_GF_RULES(VORMID_GF_RULE_NAME)};

#undef VORMID_GF_RULE_ENUMERATOR
#undef VORMID_GF_RULE_ONE
#undef VORMID_GF_RULE_NAME
#undef VORMID_GF_RULES

static_assert(static_cast<int>(Rule::EOI) == 0 && static_cast<int>(Rule::date) == 57,
              "the numbering of the rules is part of the format's description");

// A set of rules: bit r stands for the rule numbered r.
using RuleMask = std::uint64_t;
static_assert(kRuleCount <= std::numeric_limits<RuleMask>::digits,
              "every rule needs a bit of its own in a RuleMask");

constexpr RuleMask rule_bit(Rule rule) { return RuleMask{1} << static_cast<int>(rule); }

// The rule's name as the grammar writes it ("node_decl", "float", "EOI").
constexpr std::string_view rule_name(Rule rule) { return kRuleNames[static_cast<int>(rule)]; }

}  // namespace vormid::io::gf
