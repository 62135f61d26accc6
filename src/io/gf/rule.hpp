// The rules of the graph text grammar, numbered in grammar order.
//
// A rule's name is what parse errors print when they list the rules expected at the
// failing position. The numbering is part of the format's description: `EOI` is 0,
// `date` is 57.
#pragma once

#include <cstdint>
#include <string_view>

namespace vormid::io::gf {

enum class Rule : std::uint8_t {
  EOI = 0,
  WHITESPACE,
  file,
  top_item,
  bom,
  comment,
  newline,
  meta_block,
  namespace_block,
  import_stmt,
  node_schema,
  edge_schema,
  extends_clause,
  field_def,
  directive,
  unique_directive,
  index_directive,
  default_directive,
  type_expr,
  optional_scalar_type,
  list_type_optional,
  list_type,
  list_bare_optional,
  list_bare,
  type_expr_non_optional,
  base_type,
  node_decl,
  node_label_clause,
  label_list,
  edge_decl,
  edge_body,
  out_edge,
  in_edge,
  bi_edge,
  undirected_edge,
  props,
  object,
  pair_list,
  pair,
  value,
  list,
  value_list,
  boolean,
  null,
  node_id,
  node_ref,
  label,
  edge_type,
  ident,
  string,
  string_inner,
  escape,
  unicode_escape,
  integer,
  float_,
  exponent,
  datetime,
  date,
};

inline constexpr int kRuleCount = 58;

// The rule's name as the grammar writes it ("node_decl", "float", "EOI").
std::string_view rule_name(Rule rule);

}  // namespace vormid::io::gf
