#include "connect/query.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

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

template <std::size_t N>
std::vector<std::string> without(const std::vector<std::string>& columns,
                                 const std::array<std::string_view, N>& reserved) {
  std::vector<std::string> out;
  for (const std::string& c : columns) {
    if (std::find(reserved.begin(), reserved.end(), c) == reserved.end()) out.push_back(c);
  }
  return out;
}

constexpr std::array<std::string_view, 2> kNodeReserved = {"_id", "_label"};
constexpr std::array<std::string_view, 4> kEdgeReserved = {"_src", "_dst", "_type", "_direction"};

}  // namespace

std::vector<std::string> user_node_columns(const std::vector<std::string>& columns) {
  return without(columns, kNodeReserved);
}

std::vector<std::string> user_edge_columns(const std::vector<std::string>& columns) {
  return without(columns, kEdgeReserved);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::format("{}", fmt::join(parts, separator));
}

}  // namespace vormid::connect
