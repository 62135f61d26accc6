// The writer behind the debug text of literals, expressions and aggregations.
//
// These three types nest into one another (a literal inside an expression inside an
// aggregation) and each can be arbitrarily deep, so the writer keeps one explicit work
// list for all of them: a node writes its head at once and queues its children between
// the pieces of text that follow them. Output length is linear in the tree size.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/query/expr.hpp"

namespace vormid {

class DebugPrinter {
 public:
  explicit DebugPrinter(std::string& out) : out_(out) {}

  void print(const ScalarValue& v) { run(&v); }
  void print(const Expr& e) { run(&e); }
  void print(const AggExpr& a) { run(&a); }

 private:
  using Item = std::variant<std::string_view, std::string, const ScalarValue*, const Expr*,
                            const AggExpr*>;

  template <class Root>
  void run(Root root) {
    stack_.clear();
    stack_.emplace_back(root);
    drain();
  }
  void drain();
  void expand(const ScalarValue& v);
  void expand(const Expr& e);
  void expand(const AggExpr& a);

  // Queues items so that they are written in the order given.
  template <class... Items>
  void then(Items&&... items) {
    Item list[] = {Item(std::forward<Items>(items))...};
    for (std::size_t i = sizeof...(Items); i > 0; --i) stack_.push_back(std::move(list[i - 1]));
  }

  std::string& out_;
  std::vector<Item> stack_;
};

}  // namespace vormid
