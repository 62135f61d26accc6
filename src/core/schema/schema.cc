#include "core/schema/schema.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/text/debug.hpp"

namespace vormid {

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

// ---- resolution ------------------------------------------------------------

namespace {

void check_default(const FieldDef& field) {
  if (field.default_value && !gf_value_matches_type(*field.default_value, field.ty)) {
    throw GFError::type_mismatch(fmt::format(
        "default for field {} does not match declared type {}", field.name, field.ty.debug()));
  }
}

// Adds one label's own fields to the fields resolved so far (`position` maps each
// name in `fields` to its place).
void apply_own_fields(std::string_view label, const NodeSchema& decl,
                      std::vector<FieldDef>& fields, HashMap<std::string, std::size_t>& position) {
  for (const FieldDef& own : decl.fields) {
    own.ty.validate();
    check_default(own);
    auto [it, inserted] = position.try_emplace(own.name, fields.size());
    if (inserted) {
      fields.push_back(own);
      continue;
    }
    FieldDef& earlier = fields[it->second];
    if (earlier.ty != own.ty) {
      throw GFError::schema_mismatch(
          fmt::format("node label {} cannot override field {} from {} to {}", label, own.name,
                      earlier.ty.debug(), own.ty.debug()));
    }
    // Same name and type: only the default and the two flags can change.
    if (own.default_value) earlier.default_value = own.default_value;
    earlier.unique = earlier.unique || own.unique;
    earlier.index = earlier.index || own.index;
    check_default(earlier);
  }
}

}  // namespace

std::vector<FieldDef> Schema::resolve_node_fields(std::string_view label, LabelSet& visited,
                                                  std::vector<std::string>& label_path) const {
  // Climb from the label to its root ancestor first: a cycle or an undeclared label
  // anywhere on the chain is found before any field is looked at, and the fields are
  // then laid down from the root downwards.
  const std::size_t path_start = label_path.size();
  std::vector<const NodeSchema*> chain;
  std::string_view current = label;
  while (true) {
    if (!visited.insert(std::string(current)).second) {
      auto first = std::find(label_path.begin(), label_path.end(), current);
      if (first == label_path.end()) first = label_path.begin();
      std::string path;
      for (auto it = first; it != label_path.end(); ++it) {
        path += *it;
        path += " -> ";
      }
      path += current;
      throw GFError::circular_inheritance(std::move(path));
    }
    label_path.emplace_back(current);
    const NodeSchema* decl = node_schema(current);
    if (decl == nullptr) {
      throw GFError::schema_mismatch(
          fmt::format("node label {} is not declared in schema", current));
    }
    chain.push_back(decl);
    if (!decl->extends) break;
    current = *decl->extends;
  }

  // chain[i] is the declaration of label_path[path_start + i].
  std::vector<FieldDef> fields;
  auto position = new_with_own_keys<HashMap<std::string, std::size_t>>();
  for (std::size_t i = chain.size(); i-- > 0;) {
    apply_own_fields(label_path[path_start + i], *chain[i], fields, position);
  }

  for (std::size_t i = path_start; i < label_path.size(); ++i) visited.erase(label_path[i]);
  label_path.resize(path_start);
  return fields;
}

NodeSchema Schema::resolved_node_schema(std::string_view label) const {
  auto visited = new_with_own_keys<LabelSet>();
  std::vector<std::string> label_path;
  return NodeSchema{std::string(label), resolve_node_fields(label, visited, label_path),
                    std::nullopt};
}

std::vector<FieldDef> Schema::resolved_fields(std::string_view label) const {
  return resolved_node_schema(label).fields;
}

// ---- debug text ------------------------------------------------------------

namespace {

std::string fields_debug(const std::vector<FieldDef>& fields) {
  std::vector<std::string> items;
  items.reserve(fields.size());
  for (const FieldDef& f : fields) items.push_back(f.debug());
  return text::debug_list(items);
}

// Entries sorted by key, so that the text is the same whatever the hash keys.
template <class Map, class Render>
std::string sorted_map_debug(const Map& map, Render render) {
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
