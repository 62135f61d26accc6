// The declared graph schema: node labels and edge types with their typed fields,
// resolution of a label's fields through its `extends` chain, and the check of a
// whole graph against the declarations.
//
// A `Schema` is a plain value: it owns its maps, copies deeply (keeping each map's
// hash keys), and a const one may be read from several threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/schema/types.hpp"
#include "core/util/hash.hpp"

namespace vormid {

class GraphFrame;

// One declared field.
struct FieldDef {
  std::string name;
  GFType ty;
  // The declared default. It is never filled into data: it only makes the field
  // optional.
  std::optional<GFValue> default_value;
  bool unique = false;
  // Carried and merged on inheritance; no check reads it.
  bool index = false;

  FieldDef(std::string name, GFType ty, std::optional<GFValue> default_value = std::nullopt,
           bool unique = false, bool index = false)
      : name(std::move(name)),
        ty(std::move(ty)),
        default_value(std::move(default_value)),
        unique(unique),
        index(index) {}

  // Required: the type is not Optional and there is no default.
  bool is_required() const { return !ty.is_optional() && !default_value.has_value(); }

  // FieldDef { name: "age", ty: Int, default: None, unique: false, index: false }
  std::string debug() const;

  bool operator==(const FieldDef&) const = default;
};

// A node label: its own fields in declaration order and the label it extends.
struct NodeSchema {
  std::string name;
  std::vector<FieldDef> fields;
  std::optional<std::string> extends;

  std::string debug() const;
  bool operator==(const NodeSchema&) const = default;
};

// An edge type and its fields. Edge types do not inherit.
struct EdgeSchema {
  std::string name;
  std::vector<FieldDef> fields;

  std::string debug() const;
  bool operator==(const EdgeSchema&) const = default;
};

class Schema {
 public:
  // Each map has hash keys of its own (a copy keeps them); iteration order is
  // unspecified and nothing depends on it.
  using NodeSchemaMap = HashMap<std::string, NodeSchema>;
  using EdgeSchemaMap = HashMap<std::string, EdgeSchema>;
  using NamespaceMap = HashMap<std::string, std::string>;
  // Working state of one resolution.
  using LabelSet = HashSet<std::string>;

  // Three empty maps, each with fresh hash keys.
  Schema();

  // A map put in place of one of these should come from new_with_own_keys, so that it
  // keeps keys of its own.
  NodeSchemaMap node_schemas;  // label -> declaration
  EdgeSchemaMap edge_schemas;  // edge type -> declaration
  NamespaceMap namespaces;     // namespace name -> text; carried, never checked

  // The declaration as written (own fields only), or null. The pointer lives as long
  // as the schema is not changed.
  const NodeSchema* node_schema(std::string_view label) const;
  const EdgeSchema* edge_schema(std::string_view edge_type) const;

  // The fields of `label` with those of its ancestors: the parent's resolved fields
  // in their order (an overriding field takes the place of the one it overrides),
  // then the label's new fields in declaration order.
  //
  // `visited` (made with new_with_own_keys) and `label_path` hold the labels being
  // resolved, the label first asked for first; on success they are as they were
  // given, on failure they are left as the failure found them. Throws
  // CircularInheritance ("A -> B -> A"), SchemaMismatch (label not declared, refused
  // field type, override changing a type) or TypeMismatch (a default that does not
  // fit its type); the first problem ends the call. Walks the chain in a loop, so
  // its length costs no stack. Every call walks the whole chain: to resolve many
  // labels, LabelResolution (resolution.hpp) resolves the whole schema in one pass.
  std::vector<FieldDef> resolve_node_fields(std::string_view label, LabelSet& visited,
                                            std::vector<std::string>& label_path) const;

  // The label with its resolved fields and no parent. Throws as resolve_node_fields.
  NodeSchema resolved_node_schema(std::string_view label) const;
  // The resolved fields alone. Throws as resolve_node_fields.
  std::vector<FieldDef> resolved_fields(std::string_view label) const;

  // Every violation of the schema by `graph`: node violations in node row order,
  // preceded by one entry per label whose declaration cannot be resolved (sorted by
  // label), then edge violations in edge row order. Never throws a GFError; an
  // empty result means the graph conforms. Node checks run only when node schemas
  // are declared, edge checks only when edge schemas are.
  std::vector<SchemaValidationError> validate_graph(const GraphFrame& graph) const;

  // The head of validate_graph's list and its length.
  struct FirstViolations {
    std::vector<SchemaValidationError> first;  // the first min(keep, count) entries
    std::size_t count = 0;                     // entries in the whole list
  };
  // The same walk as validate_graph, keeping only the first `keep` entries: the ones
  // after them are counted and never built, so a graph with millions of violations
  // costs `keep` records (what a SchemaValidation error shows). The walk still visits
  // every row and every declared field, and honours interrupts (check_interrupt).
  FirstViolations first_violations(const GraphFrame& graph, std::size_t keep) const;

  // Schema { node_schemas: {...}, edge_schemas: {...}, namespaces: {...} }, each
  // map's entries sorted by key so the text does not depend on hash order.
  std::string debug() const;

  // Same declarations and namespaces (hash keys and order aside).
  bool operator==(const Schema&) const = default;
};

}  // namespace vormid
