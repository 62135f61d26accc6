#include "connect/query.hpp"

#include <fmt/format.h>

#include "core/direction.hpp"

namespace vormid::connect {

std::string ParamRegistry::add(ScalarValue value) {
  std::string name = fmt::format("p{}", next_param_++);
  params_.insert_or_assign(name, std::move(value));
  return name;
}

void ParamRegistry::set(std::string name, ScalarValue value) {
  params_.insert_or_assign(std::move(name), std::move(value));
}

LoadRequest LoadRequest::copy_of(const std::vector<std::string>* names,
                                 const std::vector<std::string>* columns, const Expr* predicate) {
  LoadRequest r;
  if (names != nullptr) r.names = *names;
  if (columns != nullptr) r.columns = *columns;
  if (predicate != nullptr) r.predicate = predicate->clone();
  return r;
}

ExpandRequest ExpandRequest::copy_of(const std::vector<std::string>& seed_ids,
                                     const EdgeTypeSpec& edge_type, std::uint32_t hops,
                                     Direction direction, const Expr* predicate) {
  return ExpandRequest{seed_ids, edge_type, hops, direction,
                       predicate != nullptr ? std::optional<Expr>(predicate->clone())
                                            : std::nullopt};
}

namespace {

std::vector<std::string> without(const std::vector<std::string>& columns,
                                 bool (*reserved)(std::string_view)) {
  std::vector<std::string> out;
  for (const std::string& c : columns) {
    if (!reserved(c)) out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<std::string> user_node_columns(const std::vector<std::string>& columns) {
  return without(columns, &is_node_reserved);
}

std::vector<std::string> user_edge_columns(const std::vector<std::string>& columns) {
  return without(columns, &is_edge_reserved);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::format("{}", fmt::join(parts, separator));
}

}  // namespace vormid::connect
