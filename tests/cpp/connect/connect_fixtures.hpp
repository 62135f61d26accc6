// Requests, expressions and a scripted backend for the connector tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../core/frame_fixtures.hpp"
#include "../core/query_fixtures.hpp"
#include "connect/backend.hpp"
#include "connect/query.hpp"

namespace vormid::ctest {

using namespace vormid::connect;
using vormid::testing::edges_of;
using vormid::testing::expect_gf_error;
using vormid::testing::ids_of;
using vormid::testing::nodes_of;
using qtest::eq;
using qtest::gt;
using qtest::int_lit;
using qtest::lt;
using qtest::str_lit;

using Names = std::optional<std::vector<std::string>>;
// A present but empty list (matches nothing; projects no user column).
inline const Names kEmptyList = std::vector<std::string>{};

inline LoadRequest load(Names names = std::nullopt, Names columns = std::nullopt,
                        std::optional<Expr> predicate = std::nullopt) {
  return LoadRequest{std::move(names), std::move(columns), std::move(predicate)};
}

inline ExpandRequest expand_request(std::vector<std::string> seeds, EdgeTypeSpec type,
                                    std::uint32_t hops, Direction direction,
                                    std::optional<Expr> predicate = std::nullopt) {
  return ExpandRequest{std::move(seeds), std::move(type), hops, direction, std::move(predicate)};
}

// "name=Debug" pairs of a parameter map, in key order, joined by "; ".
inline std::string params_text(const ParamMap& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += "; ";
    out += k + "=" + v.debug();
  }
  return out;
}

// The Cast and PatternCol refusals and the two scope refusals, for every dialect.
inline Expr cast_of(Expr e) { return cast(std::move(e), arrow::int64()); }

// A backend that answers from a script: the row count of each page in turn (node ids
// and edge endpoints numbered from the page's offset parameter), or an error at a
// given call. It records every query it is given.
template <class Dialect>
class ScriptedBackend final : public Backend<Dialect> {
 public:
  using Query = QueryRecord<Dialect>;

  explicit ScriptedBackend(std::vector<int> page_rows, std::optional<std::size_t> failing_call = {},
                           std::string offset_param = "skip")
      : page_rows_(std::move(page_rows)),
        failing_call_(failing_call),
        offset_param_(std::move(offset_param)) {}

  std::string debug() const override { return "ScriptedBackend"; }

  Deferred<NodeFrame> load_nodes(Query query) const override {
    std::size_t call = record(std::move(query));
    return Deferred<NodeFrame>([this, call] {
      check_failure(call);
      std::vector<std::string> ids;
      for (int i = 0; i < rows(call); ++i) ids.push_back("n" + std::to_string(first_row(call) + i));
      return nodes_of(ids);
    });
  }

  Deferred<EdgeFrame> load_edges(Query query) const override {
    std::size_t call = record(std::move(query));
    return Deferred<EdgeFrame>([this, call] {
      check_failure(call);
      std::vector<testing::E> edges;
      for (int i = 0; i < rows(call); ++i) {
        std::string k = std::to_string(first_row(call) + i);
        edges.push_back({"a" + k, "b" + k});
      }
      return edges_of(edges);
    });
  }

  Deferred<std::pair<NodeFrame, EdgeFrame>> expand(Query query) const override {
    record(std::move(query));
    return Deferred<std::pair<NodeFrame, EdgeFrame>>(
        [] { return std::pair<NodeFrame, EdgeFrame>(nodes_of({"s", "m"}), edges_of({{"s", "m"}})); });
  }

  mutable std::vector<Query> queries;

 private:
  std::size_t record(Query query) const {
    queries.push_back(std::move(query));
    return queries.size() - 1;
  }
  void check_failure(std::size_t call) const {
    if (failing_call_ && *failing_call_ == call) throw GFError::connector_error("page failed");
  }
  int rows(std::size_t call) const { return call < page_rows_.size() ? page_rows_[call] : 0; }
  std::int64_t first_row(std::size_t call) const {
    const ScalarValue& offset = queries[call].params.at(offset_param_);
    return std::get<ScalarValue::Int>(offset.node).value;
  }

  std::vector<int> page_rows_;
  std::optional<std::size_t> failing_call_;
  std::string offset_param_;
};

}  // namespace vormid::ctest
