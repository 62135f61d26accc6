/*
 * Gives each grammar rule the name that parse errors print, by indexing a table of names kept in
 * the same order as the rule numbering.
 */
#include "io/gf/rule.hpp"

namespace vormid::io::gf {

std::string_view rule_name(Rule rule) {
  // The entries must follow the enumeration's order exactly, one per rule; `float_` prints as
  // "float".
  static constexpr std::string_view kNames[kRuleCount] = {
      "EOI",          "WHITESPACE",       "file",
      "top_item",     "bom",              "comment",
      "newline",      "meta_block",       "namespace_block",
      "import_stmt",  "node_schema",      "edge_schema",
      "extends_clause", "field_def",      "directive",
      "unique_directive", "index_directive", "default_directive",
      "type_expr",    "optional_scalar_type", "list_type_optional",
      "list_type",    "list_bare_optional", "list_bare",
      "type_expr_non_optional", "base_type", "node_decl",
      "node_label_clause", "label_list",  "edge_decl",
      "edge_body",    "out_edge",         "in_edge",
      "bi_edge",      "undirected_edge",  "props",
      "object",       "pair_list",        "pair",
      "value",        "list",             "value_list",
      "boolean",      "null",             "node_id",
      "node_ref",     "label",            "edge_type",
      "ident",        "string",           "string_inner",
      "escape",       "unicode_escape",   "integer",
      "float",        "exponent",         "datetime",
      "date",
  };
  // The rule's number is the index: EOI reads entry 0 and date reads entry 57, the last.
  return kNames[static_cast<int>(rule)];
}

}  // namespace vormid::io::gf
