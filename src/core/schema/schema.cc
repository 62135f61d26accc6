/*
 * Constructs a Schema whose three maps each own their hash keys, finds node and edge declarations
 * by name, and renders FieldDef, NodeSchema, EdgeSchema and Schema as debug text through the text
 * helpers. Each struct's debug names its members in a fixed order, and Schema::debug passes each
 * map through sorted_map_debug, which orders entries by key so that two equal schemas give the
 * same text whatever their hash iteration order.
 */
#include "core/schema/schema.hpp"

#include <algorithm>

#include "core/text/debug.hpp"

namespace vormid {

// Each map is made by new_with_own_keys rather than default-constructed, so every schema starts
// with hash keys of its own.
Schema::Schema()
    : node_schemas(new_with_own_keys<NodeSchemaMap>()),
      edge_schemas(new_with_own_keys<EdgeSchemaMap>()),
      namespaces(new_with_own_keys<NamespaceMap>()) {}

// ---- lookups ---------------------------------------------------------------

const NodeSchema* Schema::node_schema(std::string_view label) const {
  auto it = node_schemas.find(label);
  return it == node_schemas.end() ? nullptr : &it->second;
}

const EdgeSchema* Schema::edge_schema(std::string_view edge_type) const {
  auto it = edge_schemas.find(edge_type);
  return it == edge_schemas.end() ? nullptr : &it->second;
}

// ---- debug text ------------------------------------------------------------

namespace {

// Renders the fields in declaration order, each as its own FieldDef::debug text, joined by
// text::debug_list.
std::string fields_debug(const std::vector<FieldDef>& fields) {
  std::vector<std::string> items;
  items.reserve(fields.size());
  for (const FieldDef& f : fields) items.push_back(f.debug());
  return text::debug_list(items);
}

// Entries sorted by key, so that the text is the same whatever the hash keys.
template <class Map, class Render>
std::string sorted_map_debug(const Map& map, Render render) {
  // Sorting pointers to the entries rather than copies costs one pointer per entry; keys are
  // unique within a map, so the order is total and an unstable sort still gives one result.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& e : map) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<std::pair<std::string, std::string>> rendered;
  rendered.reserve(entries.size());
  for (const auto* e : entries) rendered.emplace_back(text::quote(e->first), render(e->second));
  return text::debug_map(rendered);
}

}  // namespace

std::string FieldDef::debug() const {
  // The default appears as the debug text of its value, or as the empty option when there is none;
  // both flags are always written.
  return text::debug_struct(
      "FieldDef", {{"name", text::quote(name)},
                   {"ty", ty.debug()},
                   {"default", text::debug_option(default_value
                                                      ? std::optional(default_value->debug())
                                                      : std::nullopt)},
                   {"unique", text::debug_bool(unique)},
                   {"index", text::debug_bool(index)}});
}

std::string NodeSchema::debug() const {
  return text::debug_struct(
      "NodeSchema",
      {{"name", text::quote(name)},
       {"fields", fields_debug(fields)},
       {"extends", text::debug_option(extends ? std::optional(text::quote(*extends))
                                              : std::nullopt)}});
}

std::string EdgeSchema::debug() const {
  return text::debug_struct("EdgeSchema",
                            {{"name", text::quote(name)}, {"fields", fields_debug(fields)}});
}

std::string Schema::debug() const {
  return text::debug_struct(
      "Schema",
      {{"node_schemas",
        sorted_map_debug(node_schemas, [](const NodeSchema& s) { return s.debug(); })},
       {"edge_schemas",
        sorted_map_debug(edge_schemas, [](const EdgeSchema& s) { return s.debug(); })},
       {"namespaces",
        sorted_map_debug(namespaces, [](const std::string& s) { return text::quote(s); })}});
}

}  // namespace vormid
