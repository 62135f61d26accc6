// The optimizer and each of its passes: plan in, plan out (compared as plan text,
// which shows every field but the scan's source).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/query/optimizer/early_termination.hpp"
#include "core/query/optimizer/optimizer.hpp"
#include "core/query/optimizer/partition_parallel.hpp"
#include "core/query/optimizer/pattern_expansion.hpp"
#include "core/query/optimizer/predicate_pushdown.hpp"
#include "core/query/optimizer/projection_pushdown.hpp"
#include "core/query/optimizer/subgraph_caching.hpp"
#include "core/query/optimizer/traversal_pruning.hpp"
#include "query_fixtures.hpp"

namespace vormid {
namespace {

using namespace qtest;
using Strings = std::vector<std::string>;

// One expectation for a single pass: name labels any failure, in is the plan given to the pass,
// and out is the plan whose text the result must match.
struct RewriteCase {
  std::string name;
  LogicalPlan in;
  LogicalPlan out;
};

// Each case runs on a clone, and the original is formatted before and after, so a pass that
// changed nodes shared with its input would fail the second check. Plans are compared only as
// format_plan text, so the scan's source never affects equality.
void expect_rewrites(const OptimizerPass& pass, const std::vector<RewriteCase>& cases) {
  for (const auto& c : cases) {
    const std::string before = format_plan(c.in);
    // optimize takes its plan by value; clone gives it a copy separate from c.in, which is needed
    // for the unchanged-input check below.
    EXPECT_EQ(format_plan(pass.optimize(c.in.clone())), format_plan(c.out)) << c.name;
    // This check only holds if clone produced nodes the pass could not reach through c.in.
    EXPECT_EQ(format_plan(c.in), before) << c.name << ": the input plan changed";
  }
}

// Each column gets its own threshold, so stacked filters stay distinguishable in plan text and a
// filter that moved shows up clearly.
Expr a_gt_1() { return col_gt("a", 1); }
Expr b_gt_2() { return col_gt("b", 2); }
Expr c_gt_3() { return col_gt("c", 3); }

// ---------------------------------------------------------------------------------
// Optimizer framework

std::vector<std::string> pass_names(const Optimizer& o) {
  // Collects pass names in run order, as the optimizer stores them.
  std::vector<std::string> names;
  for (const auto& p : o.passes()) names.emplace_back(p->name());
  return names;
}

// Passes always run in one fixed order, whatever options are set; disabled passes are skipped. The
// default list has four passes, and setting all seven options adds caching, early termination and
// partition-parallel between pruning and expansion.
TEST(QueryOptimizer, PassListOrderIsFixed) {
  EXPECT_EQ(pass_names(Optimizer::default_optimizer()),
            (Strings{"PredicatePushdown", "ProjectionPushdown", "TraversalPruning",
                     "PatternExpansion"}));
  EXPECT_EQ(pass_names(Optimizer({true, true, true, true, true, true, true})),
            (Strings{"PredicatePushdown", "ProjectionPushdown", "TraversalPruning",
                     "SubgraphCaching", "EarlyTermination", "PartitionParallel",
                     "PatternExpansion"}));
  // none() clears every flag. The two flags are set in the reverse of their run order, so the
  // result shows the order comes from the optimizer and not from the order the flags were set.
  OptimizerOptions two = OptimizerOptions::none();
  two.pattern_expansion = true;
  two.predicate_pushdown = true;
  EXPECT_EQ(pass_names(Optimizer(two)), (Strings{"PredicatePushdown", "PatternExpansion"}));
  // With every flag off, the optimizer holds no passes at all.
  EXPECT_TRUE(Optimizer(OptimizerOptions::none()).passes().empty());
}

// With no passes, run returns the plan as given. The outer filter over the projection, which
// predicate pushdown would move below it, proves that nothing was applied.
TEST(QueryOptimizer, EmptyListReturnsThePlanUnchanged) {
  LogicalPlan p = limit(filter_nodes(filter_nodes(project_nodes(scan(), {"a"}), a_gt_1()), a_gt_1()), 3);
  const std::string text = format_plan(p);
  EXPECT_EQ(format_plan(Optimizer(OptimizerOptions::none()).run(std::move(p))), text);
}

// A keyed source and a limit over a sort are exactly what caching and early termination act on;
// the default optimizer has neither pass, so the text must contain neither Cache( nor Hint(.
TEST(QueryOptimizer, DefaultRunNeverAddsCacheOrHint) {
  LogicalPlan p = limit(sort(filter_nodes(expand(keyed_scan("k")), a_gt_1()), "a"), 2);
  const std::string text = format_plan(Optimizer::default_optimizer().run(std::move(p)));
  EXPECT_EQ(text.find("Cache("), std::string::npos) << text;
  EXPECT_EQ(text.find("Hint("), std::string::npos) << text;
}

TEST(QueryOptimizer, NoFixedPointSecondRunKeepsTheMovedFilter) {
  // Pattern expansion runs last and places a node filter over the expansion; a second
  // run leaves it there (a node filter is never folded into the expansion).
  const Optimizer o = Optimizer::default_optimizer();
  // The where reads only root alias a, so pattern expansion turns a.age > 30 into a plain age > 30
  // node filter under the match and leaves no where.
  LogicalPlan once = o.run(pattern_match(expand(scan()), one_step_pattern(), gt(pattern_col("a", "age"), int_lit(30))));
  EXPECT_EQ(format_plan(once),
            format_plan(pattern_match(filter_nodes(expand(scan()), col_gt("age", 30)),
                                      one_step_pattern(), std::nullopt)));
  // On the second run, predicate pushdown and traversal pruning see the new filter directly over
  // the expansion and must keep it there, so the text matches the first run.
  EXPECT_EQ(format_plan(o.run(std::move(once))),
            format_plan(pattern_match(filter_nodes(expand(scan()), col_gt("age", 30)),
                                      one_step_pattern(), std::nullopt)));
}

TEST(QueryOptimizer, RunLeavesASharedPlanUntouched) {
  // A lazy frame keeps its plan while explain optimizes a copy of it.
  LogicalPlan p = filter_nodes(project_nodes(filter_nodes(expand(scan()), a_gt_1()), {"a"}), a_gt_1());
  const std::string text = format_plan(p);
  // Running all seven passes changes the text, since at least predicate pushdown moves the outer
  // filter below the projection onto the inner one. The original, formatted again afterwards, must
  // still read as before.
  LogicalPlan optimized = Optimizer({true, true, true, true, true, true, true}).run(p.clone());
  EXPECT_NE(format_plan(optimized), text);
  EXPECT_EQ(format_plan(p), text);
}

// ---------------------------------------------------------------------------------
// Predicate pushdown

TEST(QueryPredicatePushdown, Rewrites) {
  // _id may be read below a node projection even when the projection does not list it, so this
  // filter counts as reading only kept columns.
  const Expr name_and_id = and_expr(eq(col("name"), str_lit("x")), eq(col("_id"), str_lit("n1")));
  // A filter moves down only past a projection of its own kind, node or edge, and only while every
  // column it reads survives that projection. Literals and pattern columns count as readable, as
  // do _id for node filters and _direction for edge filters. Any other node stops the move,
  // including another filter, and stacked filters are never merged. A projection whose input is
  // the wrong kind of table or pattern rows keeps the filter above it, so the projection stays the
  // node that reports the error.
  expect_rewrites(
      PredicatePushdown(),
      {
          {"stacked node filters stay separate",
           filter_nodes(filter_nodes(filter_nodes(scan(), c_gt_3()), b_gt_2()), a_gt_1()),
           filter_nodes(filter_nodes(filter_nodes(scan(), c_gt_3()), b_gt_2()), a_gt_1())},
          {"stacked edge filters stay separate",
           filter_edges(filter_edges(scan(), b_gt_2()), a_gt_1()),
           filter_edges(filter_edges(scan(), b_gt_2()), a_gt_1())},
          {"node filter over an edge filter stays",
           filter_nodes(filter_edges(scan(), b_gt_2()), a_gt_1()),
           filter_nodes(filter_edges(scan(), b_gt_2()), a_gt_1())},
          {"over an expansion stays", filter_nodes(expand(scan()), a_gt_1()),
           filter_nodes(expand(scan()), a_gt_1())},
          {"over a sort stays", filter_nodes(sort(scan(), "a"), a_gt_1()),
           filter_nodes(sort(scan(), "a"), a_gt_1())},
          {"over a limit stays", filter_nodes(limit(filter_nodes(scan(), b_gt_2()), 3), a_gt_1()),
           filter_nodes(limit(filter_nodes(scan(), b_gt_2()), 3), a_gt_1())},
          {"over a hint stays", filter_nodes(hint(filter_nodes(scan(), b_gt_2()), H::TopK{1}), a_gt_1()),
           filter_nodes(hint(filter_nodes(scan(), b_gt_2()), H::TopK{1}), a_gt_1())},
          {"over a cache stays", filter_nodes(cache(filter_nodes(scan(), b_gt_2()), "k"), a_gt_1()),
           filter_nodes(cache(filter_nodes(scan(), b_gt_2()), "k"), a_gt_1())},
          {"reads a kept column and _id: moves below the projection",
           filter_nodes(project_nodes(scan(), {"name"}), name_and_id),
           project_nodes(filter_nodes(scan(), name_and_id), {"name"})},
          {"reads a dropped column: stays",
           filter_nodes(project_nodes(scan(), {"name"}), col_gt("age", 3)),
           filter_nodes(project_nodes(scan(), {"name"}), col_gt("age", 3))},
          {"literals only: passes",
           filter_nodes(project_nodes(scan(), {}), eq(int_lit(1), int_lit(1))),
           project_nodes(filter_nodes(scan(), eq(int_lit(1), int_lit(1))), {})},
          {"pattern columns only: passes",
           filter_nodes(project_nodes(scan(), {}), gt(pattern_col("a", "age"), int_lit(1))),
           project_nodes(filter_nodes(scan(), gt(pattern_col("a", "age"), int_lit(1))), {})},
          {"moves below a projection, onto the filter there",
           filter_nodes(project_nodes(filter_nodes(scan(), b_gt_2()), {"a"}), a_gt_1()),
           project_nodes(filter_nodes(filter_nodes(scan(), b_gt_2()), a_gt_1()), {"a"})},
          {"passes two stacked projections",
           filter_nodes(project_nodes(project_nodes(scan(), {"a", "b"}), {"a"}), a_gt_1()),
           project_nodes(project_nodes(filter_nodes(scan(), a_gt_1()), {"a", "b"}), {"a"})},
          {"stops at the first projection it cannot pass",
           filter_nodes(project_nodes(project_nodes(scan(), {"b"}), {"a", "b"}), a_gt_1()),
           project_nodes(filter_nodes(project_nodes(scan(), {"b"}), a_gt_1()), {"a", "b"})},
          {"a filter never passes the filter below it",
           filter_nodes(filter_nodes(project_nodes(scan(), {"a"}), b_gt_2()), a_gt_1()),
           filter_nodes(filter_nodes(project_nodes(scan(), {"a"}), b_gt_2()), a_gt_1())},
          {"edge filter reading _direction and a kept column passes the edge projection",
           filter_edges(project_edges(scan(), {"w"}), and_expr(eq(col("_direction"), int_lit(0)), col_gt("w", 1))),
           project_edges(filter_edges(scan(), and_expr(eq(col("_direction"), int_lit(0)), col_gt("w", 1))), {"w"})},
          {"node filter never passes an edge projection",
           filter_nodes(project_edges(scan(), {"a"}), a_gt_1()),
           filter_nodes(project_edges(scan(), {"a"}), a_gt_1())},
          {"edge filter never passes a node projection",
           filter_edges(project_nodes(scan(), {"a"}), a_gt_1()),
           filter_edges(project_nodes(scan(), {"a"}), a_gt_1())},
          {"edge filter reading _id does not pass an edge projection",
           filter_edges(project_edges(scan(), {}), eq(col("_id"), int_lit(1))),
           filter_edges(project_edges(scan(), {}), eq(col("_id"), int_lit(1)))},
          // The projection would refuse its input: moved first, the filter would be the
          // one to report it, with its own name in the message.
          {"edge filter stays over an edge projection of a node table",
           filter_edges(project_edges(project_nodes(scan(), {}), {"a"}), a_gt_1()),
           filter_edges(project_edges(project_nodes(scan(), {}), {"a"}), a_gt_1())},
          {"node filter stays over a node projection of pattern rows",
           filter_nodes(project_nodes(pattern_match(scan(), one_step_pattern(), std::nullopt), {"a"}), a_gt_1()),
           filter_nodes(project_nodes(pattern_match(scan(), one_step_pattern(), std::nullopt), {"a"}), a_gt_1())},
          {"filters deep in the plan are rewritten too",
           limit(filter_nodes(project_nodes(filter_nodes(scan(), b_gt_2()), {"a"}), a_gt_1()), 4),
           limit(project_nodes(filter_nodes(filter_nodes(scan(), b_gt_2()), a_gt_1()), {"a"}), 4)},
      });
}

// Only a is allowed, so any expression that names b must be rejected, wherever b sits in it.
TEST(QueryPredicatePushdown, UsesOnlyColumns) {
  HashSet<std::string> allowed;
  allowed.insert("a");
  // A single comparison on an allowed column passes the check.
  EXPECT_TRUE(PredicatePushdown::predicate_uses_only_columns(a_gt_1(), allowed));
  // In an And, one unknown column on either side is enough to fail the whole expression.
  EXPECT_FALSE(PredicatePushdown::predicate_uses_only_columns(and_expr(a_gt_1(), b_gt_2()), allowed));
  // Every operand position is looked at.
  for (const Expr& e : {unary(UnaryOp::Neg, col("b")), list_contains(col("a"), col("b")),
                        cast(col("b"), arrow::int64()), or_expr(col("a"), col("b")),
                        not_expr(col("b")), string_op(StringOp::Contains, col("a"), col("b"))}) {
    // Each candidate hides b in a different operand slot: the unary operand, the list_contains
    // needle, the cast input, the right side of Or, the Not operand and the second text argument.
    EXPECT_FALSE(PredicatePushdown::predicate_uses_only_columns(e, allowed)) << e.debug();
  }
  // A pattern column does not count as a plain column read, so x.b passes even though b is not
  // allowed.
  EXPECT_TRUE(PredicatePushdown::predicate_uses_only_columns(pattern_col("x", "b"), allowed));
}

// ---------------------------------------------------------------------------------
// Projection pushdown

LogicalPlan scan_cols(std::optional<Strings> nodes, std::optional<Strings> edges = std::nullopt) {
  // Default source with explicit lists; nullopt leaves a list absent, which is how an unnarrowed
  // scan prints.
  return scan(nullptr, std::move(nodes), std::move(edges));
}

// The pass gathers the columns each domain above a scan needs and writes them, sorted, into the
// scan's list. When the scan had no list, node lists add _id and _label, and edge lists add
// _direction, _dst, _src and _type. Example: project_nodes(scan, {name}) gives the node list _id,
// _label, name. Filters, pre-filters and aggregations add the columns they read, even ones the
// graph lacks. A sort adds its column only to the domain below it, so a sort directly over a scan
// adds nothing.
TEST(QueryProjectionPushdown, Rewrites) {
  // Stacked projections merge into one only when their sets of non-reserved names are equal; the
  // upper list is kept, each name once. Otherwise both stay, and the scan gets their intersection.
  // A pattern match passes no requirement down, and with no projection or aggregation anywhere the
  // lists stay absent.
  expect_rewrites(
      ProjectionPushdown(),
      {
          {"no projection: lists stay absent", limit(filter_nodes(expand(scan()), a_gt_1()), 3),
           limit(filter_nodes(expand(scan()), a_gt_1()), 3)},
          {"node projection narrows the node list (sorted)", project_nodes(scan(), {"name"}),
           project_nodes(scan_cols(Strings{"_id", "_label", "name"}), {"name"})},
          {"a filter below the projection adds what it reads",
           project_nodes(filter_nodes(scan(), col_gt("age", 30)), {"name"}),
           project_nodes(filter_nodes(scan_cols(Strings{"_id", "_label", "age", "name"}),
                                      col_gt("age", 30)),
                         {"name"})},
          // Stacked projections listing different columns stay apart: the upper one must
          // still fail on a column the lower one dropped, the lower one on a column the
          // table lacks, and the lower order decides which missing column is reported.
          {"stacked projections with different lists stay", project_nodes(project_nodes(scan(), {"b", "c"}), {"a", "b"}),
           project_nodes(project_nodes(scan_cols(Strings{"_id", "_label", "b"}), {"b", "c"}), {"a", "b"})},
          {"the same names in another order stay",
           project_nodes(project_nodes(scan(), {"a", "b"}), {"b", "a", "b"}),
           project_nodes(project_nodes(scan_cols(Strings{"_id", "_label", "a", "b"}), {"a", "b"}), {"b", "a", "b"})},
          {"three stacked projections with different lists stay",
           project_nodes(project_nodes(project_nodes(scan(), {"a", "b", "c"}), {"c", "b"}), {"b"}),
           project_nodes(project_nodes(project_nodes(scan_cols(Strings{"_id", "_label", "b"}), {"a", "b", "c"}),
                                       {"c", "b"}),
                         {"b"})},
          {"edge projections with different lists stay and narrow the edge list",
           project_edges(project_edges(filter_edges(scan(), col_gt("x", 1)), {"w", "v"}), {"w"}),
           project_edges(project_edges(filter_edges(scan_cols(std::nullopt, Strings{"_direction", "_dst", "_src", "_type", "w", "x"}),
                                                    col_gt("x", 1)),
                                       {"w", "v"}),
                         {"w"})},
          {"stacked projections with the same list collapse",
           project_nodes(project_nodes(project_nodes(scan(), {"a", "b"}), {"a", "b"}), {"a", "b"}),
           project_nodes(scan_cols(Strings{"_id", "_label", "a", "b"}), {"a", "b"})},
          {"repeats and reserved names do not count; the upper list is kept, each name once",
           project_nodes(project_nodes(scan(), {"a", "_id", "b"}), {"a", "_label", "b", "a"}),
           project_nodes(scan_cols(Strings{"_id", "_label", "a", "b"}), {"a", "b"})},
          {"edge projections with the same list collapse",
           project_edges(project_edges(scan(), {"w", "_src"}), {"_type", "w"}),
           project_edges(scan_cols(std::nullopt, Strings{"_direction", "_dst", "_src", "_type", "w"}), {"w"})},
          {"a pattern match passes nothing down",
           project_nodes(pattern_match(project_nodes(scan(), {"y"}), Pattern(), std::nullopt), {"x"}),
           project_nodes(pattern_match(project_nodes(scan_cols(Strings{"_id", "_label", "y"}), {"y"}),
                                       Pattern(), std::nullopt),
                         {"x"})},
          {"count aggregation needs the reserved edge columns",
           aggregate(scan(), "KNOWS", AggExpr::count()),
           aggregate(scan_cols(std::nullopt, Strings{"_direction", "_dst", "_src", "_type"}), "KNOWS",
                     AggExpr::count())},
          {"an aggregated expression adds its columns, through aliases",
           aggregate(scan(), "KNOWS", AggExpr::alias(AggExpr::sum(col("w")), "s")),
           aggregate(scan_cols(std::nullopt, Strings{"_direction", "_dst", "_src", "_type", "w"}),
                     "KNOWS", AggExpr::alias(AggExpr::sum(col("w")), "s"))},
          {"a required column the graph lacks is still listed",
           project_nodes(filter_nodes(scan(), col_gt("missing", 1)), {}),
           project_nodes(filter_nodes(scan_cols(Strings{"_id", "_label", "missing"}), col_gt("missing", 1)), {})},
          {"a sort adds its column to the domain it consumes",
           project_nodes(sort(limit(filter_nodes(scan(), col_gt("age", 1)), 5), "score"), {"name"}),
           project_nodes(sort(limit(filter_nodes(scan_cols(Strings{"_id", "_label", "age", "name", "score"}),
                                                 col_gt("age", 1)),
                                    5),
                              "score"),
                         {"name"})},
          {"a sort over an edge filter adds to the edge list",
           project_edges(sort(filter_edges(scan(), col_gt("x", 1)), "w"), {}),
           project_edges(sort(filter_edges(scan_cols(std::nullopt, Strings{"_direction", "_dst", "_src", "_type", "w", "x"}),
                                           col_gt("x", 1)),
                              "w"),
                         {})},
          {"a sort directly over a scan adds nothing", project_nodes(sort(scan(), "score"), {"name"}),
           project_nodes(sort(scan_cols(Strings{"_id", "_label", "name"}), "score"), {"name"})},
          {"an expansion's pre-filter adds its columns",
           project_nodes(expand(scan(), col_gt("age", 3)), {"name"}),
           project_nodes(expand(scan_cols(Strings{"_id", "_label", "age", "name"}), col_gt("age", 3)), {"name"})},
          {"existing lists: repeats kept once when narrowed",
           project_nodes(scan_cols(Strings{"a", "a", "zz", "_id"}), {"a"}),
           project_nodes(scan_cols(Strings{"a", "_id"}), {"a"})},
          {"existing lists: left alone when nothing is required",
           filter_nodes(scan_cols(Strings{"a", "a"}, Strings{}), a_gt_1()),
           filter_nodes(scan_cols(Strings{"a", "a"}, Strings{}), a_gt_1())},
      });
}

TEST(QueryProjectionPushdown, Helpers) {
  using PP = ProjectionPushdown;
  // The result follows the second list's order, keeps only names both lists share, and drops
  // repeats: {a,b} with {b,a,b} gives {b,a}. If either list is empty, the result is empty.
  EXPECT_EQ(PP::intersect_projection_columns({"b", "c"}, {"a", "b"}), Strings{"b"});
  EXPECT_EQ(PP::intersect_projection_columns({"a", "b"}, {"b", "a", "b"}), (Strings{"b", "a"}));
  EXPECT_EQ(PP::intersect_projection_columns({}, {"a"}), Strings{});
  EXPECT_EQ(PP::intersect_projection_columns({"a"}, {}), Strings{});

  HashSet<std::string> req;
  req.insert("b");
  req.insert("_id");
  req.insert("a");
  // With no required set, there is nothing to narrow to: an absent list stays absent, and an
  // existing list comes back as it was, repeats included.
  EXPECT_EQ(PP::narrow_existing_columns(std::nullopt, std::nullopt), std::nullopt);
  // An absent list becomes the required set, sorted.
  EXPECT_EQ(PP::narrow_existing_columns(std::nullopt, req), (Strings{"_id", "a", "b"}));
  EXPECT_EQ(PP::narrow_existing_columns(Strings{"x", "x"}, std::nullopt), (Strings{"x", "x"}));
  // An existing list keeps its own order and keeps only names in the set, each once: b,x,b,a with
  // {_id,a,b} gives b,a, and _id is not added.
  EXPECT_EQ(PP::narrow_existing_columns(Strings{"b", "x", "b", "a"}, req), (Strings{"b", "a"}));
  // An empty required set empties an existing list.
  EXPECT_EQ(PP::narrow_existing_columns(Strings{"b"}, HashSet<std::string>{}), Strings{});

  // Presence follows the first argument: an absent first gives an absent result, while an absent
  // second just leaves the first as it is.
  EXPECT_FALSE(PP::union_required(std::nullopt, PP::singleton_column("a")).has_value());
  auto u = PP::union_required(PP::singleton_column("a"), std::nullopt);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->size(), 1u);
  u = PP::union_required(PP::singleton_column("a"), PP::singleton_column("b"));
  EXPECT_EQ(u->size(), 2u);
  // Four reserved edge columns plus w make five; _src is already among them and counts once.
  EXPECT_EQ(PP::edge_available_columns({"w", "_src"}).size(), 5u);
}

// ---------------------------------------------------------------------------------
// Traversal pruning

TEST(QueryTraversalPruning, Rewrites) {
  // A node filter over an expansion is never folded into its pre-filter: the filter
  // tests every node of the expanded graph and yields a node table.
  const Expr type_in_cast = eq(cast(col("_type"), arrow::utf8()), str_lit("T"));
  // The pass leaves every case as it was: a node filter over an expansion, with or without a
  // pre-filter, through a limit, or nested, and any edge filter.
  expect_rewrites(
      TraversalPruning(),
      {
          {"node filter over an expansion stays", filter_nodes(expand(scan()), col_gt("age", 30)),
           filter_nodes(expand(scan()), col_gt("age", 30))},
          {"an existing pre-filter is left alone",
           filter_nodes(expand(scan(), b_gt_2()), a_gt_1()),
           filter_nodes(expand(scan(), b_gt_2()), a_gt_1())},
          {"node reserved columns stay",
           filter_nodes(expand(scan()), list_contains(col("_label"), col("_id"))),
           filter_nodes(expand(scan()), list_contains(col("_label"), col("_id")))},
          {"literals only stay", filter_nodes(expand(scan()), eq(int_lit(1), int_lit(1))),
           filter_nodes(expand(scan()), eq(int_lit(1), int_lit(1)))},
          {"_type inside Not does not fold",
           filter_nodes(expand(scan()), not_expr(eq(col("_type"), str_lit("T")))),
           filter_nodes(expand(scan()), not_expr(eq(col("_type"), str_lit("T"))))},
          {"_type inside a cast does not fold", filter_nodes(expand(scan()), type_in_cast),
           filter_nodes(expand(scan()), type_in_cast)},
          {"a pattern column does not fold",
           filter_nodes(expand(scan()), and_expr(a_gt_1(), gt(pattern_col("a", "x"), int_lit(1)))),
           filter_nodes(expand(scan()), and_expr(a_gt_1(), gt(pattern_col("a", "x"), int_lit(1))))},
          {"only directly on the expansion", filter_nodes(limit(expand(scan()), 2), a_gt_1()),
           filter_nodes(limit(expand(scan()), 2), a_gt_1())},
          {"an edge filter never folds", filter_edges(expand(scan()), a_gt_1()),
           filter_edges(expand(scan()), a_gt_1())},
          {"nested expansions keep their filters",
           filter_nodes(expand(filter_nodes(expand(scan()), b_gt_2())), a_gt_1()),
           filter_nodes(expand(filter_nodes(expand(scan()), b_gt_2())), a_gt_1())},
      });
  // A reference to any reserved edge column makes an expression illegal as a pre-filter.
  for (const char* edge_col : {"_src", "_dst", "_type", "_direction"}) {
    EXPECT_FALSE(TraversalPruning::is_legal_pre_filter(col_gt(edge_col, 1))) << edge_col;
  }
  // The match is case-sensitive, so _TYPE is treated as an ordinary column and allowed.
  EXPECT_TRUE(TraversalPruning::is_legal_pre_filter(col_gt("_TYPE", 1)));
  // Reserved node columns and literal-only expressions are legal.
  EXPECT_TRUE(TraversalPruning::is_legal_pre_filter(list_contains(col("_label"), col("_id"))));
  EXPECT_TRUE(TraversalPruning::is_legal_pre_filter(eq(int_lit(1), int_lit(1))));
  // _type is still found under Not and inside a cast, and a pattern column anywhere is rejected
  // too.
  EXPECT_FALSE(TraversalPruning::is_legal_pre_filter(not_expr(eq(col("_type"), str_lit("T")))));
  EXPECT_FALSE(TraversalPruning::is_legal_pre_filter(type_in_cast));
  EXPECT_FALSE(TraversalPruning::is_legal_pre_filter(and_expr(a_gt_1(), gt(pattern_col("a", "x"), int_lit(1)))));
}

// ---------------------------------------------------------------------------------
// Subgraph caching

TEST(QuerySubgraphCaching, Rewrites) {
  // Fingerprint of the keyed scan: the source key, then the node and edge lists, each printed None
  // when absent.
  const std::string s = "scan:k:nodes=None:edges=None";
  // An expansion prints as expand(child;edge types;hops;direction;pre-filter), here Any, 1, Out
  // and no pre-filter.
  const std::string f1 = "expand(" + s + ";Any;1;Out;None)";
  // Over a keyed source, expansions and aggregations get a Cache node keyed by their fingerprint.
  // Filters and sorts are never wrapped but are printed inside the key, and an existing cache
  // contributes only its key. Example: for expand over expand, the inner node gets f1, and the
  // outer key embeds f1 in place of the inner subtree.
  expect_rewrites(
      SubgraphCaching(),
      {
          {"in-memory source: unchanged", filter_nodes(expand(expand(scan())), a_gt_1()),
           filter_nodes(expand(expand(scan())), a_gt_1())},
          {"an expansion is wrapped, the filter over it is not",
           filter_nodes(expand(keyed_scan("k")), a_gt_1()),
           filter_nodes(cache(expand(keyed_scan("k")), f1), a_gt_1())},
          {"nested expansions are both wrapped, the outer key embeds the inner",
           expand(expand(keyed_scan("k"))),
           cache(expand(cache(expand(keyed_scan("k")), f1)), "expand(" + f1 + ";Any;1;Out;None)")},
          {"a sort is not wrapped but is part of the fingerprint",
           expand(sort(keyed_scan("k"), "score")),
           cache(expand(sort(keyed_scan("k"), "score")), "expand(sort(" + s + ";score;false);Any;1;Out;None)")},
          {"an existing cache and its subtree stay as they were",
           expand(cache(expand(keyed_scan("k")), "old")),
           cache(expand(cache(expand(keyed_scan("k")), "old")), "expand(old;Any;1;Out;None)")},
          {"aggregation prints its type plainly, expansion its selector in debug form",
           aggregate(expand(keyed_scan("k"), std::nullopt, EdgeTypeSpec::single("KNOWS"), 2, Direction::In),
                     "HAS", AggExpr::count()),
           cache(aggregate(cache(expand(keyed_scan("k"), std::nullopt, EdgeTypeSpec::single("KNOWS"), 2, Direction::In),
                                 "expand(" + s + ";Single(\"KNOWS\");2;In;None)"),
                           "HAS", AggExpr::count()),
                 "aggregate_neighbors(expand(" + s + ";Single(\"KNOWS\");2;In;None);HAS;Count)")},
      });
}

TEST(QuerySubgraphCaching, FingerprintTemplates) {
  auto source = std::make_shared<KeyedConnector>("k");
  // Stacks every other kind of node over a keyed scan with explicit lists. The expected text
  // therefore shows each node's template: name(child;fields), with expressions, patterns and hints
  // in debug form and column lists in brackets.
  LogicalPlan p = limit(
      hint(filter_edges(project_edges(project_nodes(filter_nodes(
                                          traverse(pattern_match(scan(source, Strings{"a"}, Strings{}),
                                                                 Pattern(), pattern_col("a", "x")),
                                                   {}),
                                          eq(col("a"), int_lit(1))),
                                      {"a"}),
                        {}),
                        eq(col("w"), float_lit(1.0))),
           H::TopK{2}),
      2);
  EXPECT_EQ(SubgraphCaching::fingerprint(p),
            "limit(hint(filter_edges(project_edges(project_nodes(filter_nodes(traverse("
            "pattern_match(scan:k:nodes=Some([\"a\"]):edges=Some([]);"
            "Pattern { steps: [], node_constraints: {}, step_constraints: [] };"
            "Some(PatternCol { alias: \"a\", field: \"x\" }));[]);"
            "BinaryOp { left: Col { name: \"a\" }, op: Eq, right: Literal { value: Int(1) } });"
            "[\"a\"]);[]);"
            "BinaryOp { left: Col { name: \"w\" }, op: Eq, right: Literal { value: Float(1.0) } });"
            "TopK { n: 2 });2)");
  // An in-memory source has no key, so nothing above it has a fingerprint.
  EXPECT_EQ(SubgraphCaching::fingerprint(expand(scan())), std::nullopt);
  // A Cache node's fingerprint is just its key; the in-memory scan beneath it does not matter.
  EXPECT_EQ(SubgraphCaching::fingerprint(cache(scan(), "c")), "c");
}

// ---------------------------------------------------------------------------------
// Early termination

TEST(QueryEarlyTermination, Rewrites) {
  // Partition-parallel hint used to check that early termination drops it under a limit.
  const auto pp = H::PartitionParallel{ParallelStrategy::ExpandFrontier};
  // A sort of a filtered node table: the kind of sort that may receive a TopK hint.
  const LogicalPlan s = sort(filter_nodes(scan(), a_gt_1()), "a");
  // At each limit, a sort directly below, or under a TopK, gets TopK with the smaller of the limit
  // count and the old hint; the limit takes that count too. Example: limit 5 over TopK 2 becomes
  // limit 2 over TopK 2. Stacked limits fold into one with the smaller count. A TopK over anything
  // but such a sort is dropped.
  expect_rewrites(
      EarlyTermination(),
      {
          {"a sort under a limit gets TopK", limit(s, 5), limit(hint(s, H::TopK{5}), 5)},
          {"limit 0", limit(s, 0), limit(hint(s, H::TopK{0}), 0)},
          {"stacked limits keep the smaller count", limit(limit(s, 5), 3), limit(hint(s, H::TopK{3}), 3)},
          {"stacked limits, smaller on top", limit(limit(s, 3), 5), limit(hint(s, H::TopK{3}), 3)},
          {"only directly under the limit", limit(filter_nodes(s, a_gt_1()), 5),
           limit(filter_nodes(s, a_gt_1()), 5)},
          {"an older TopK is replaced by the limit's count", limit(hint(s, H::TopK{9}), 5),
           limit(hint(s, H::TopK{5}), 5)},
          {"a smaller TopK still cuts the rows", limit(hint(s, H::TopK{2}), 5),
           limit(hint(s, H::TopK{2}), 2)},
          {"a TopK over a non-sort is ignored by execution and dropped",
           limit(hint(filter_nodes(scan(), a_gt_1()), H::TopK{2}), 5),
           limit(filter_nodes(scan(), a_gt_1()), 5)},
          // An early-stopped search keeps other nodes and edges than the limit over the
          // full search: no LimitAware for expansions and traversals.
          {"an expansion under a limit stays as it is", limit(expand(scan()), 5), limit(expand(scan()), 5)},
          {"stacked limits over an expansion collapse", limit(limit(expand(scan()), 3), 5),
           limit(expand(scan()), 3)},
          {"a traversal under a limit stays", limit(traverse(scan(), {step("a", "b")}), 2),
           limit(traverse(scan(), {step("a", "b")}), 2)},
          {"a partition-parallel hint under a limit is dropped", limit(hint(expand(scan()), pp), 5),
           limit(expand(scan()), 5)},
          {"an existing LimitAware over a search is kept", limit(hint(expand(scan()), H::LimitAware{2}), 5),
           limit(hint(expand(scan()), H::LimitAware{2}), 5)},
          {"a pattern match gets LimitAware (it runs in full)",
           limit(pattern_match(scan(), Pattern(), std::nullopt), 4),
           limit(hint(pattern_match(scan(), Pattern(), std::nullopt), H::LimitAware{4}), 4)},
          {"a limit under a hint that is not under a limit is not visited",
           filter_nodes(hint(limit(s, 5), pp), a_gt_1()), filter_nodes(hint(limit(s, 5), pp), a_gt_1())},
          {"a sort of an edge table gets TopK too", limit(sort(filter_edges(scan(), a_gt_1()), "w"), 3),
           limit(hint(sort(filter_edges(scan(), a_gt_1()), "w"), H::TopK{3}), 3)},
          // Such a sort fails; under TopK it would fail with another message.
          {"a sort of a graph gets no hint", limit(sort(expand(scan()), "a"), 5),
           limit(sort(expand(scan()), "a"), 5)},
          {"a sort of pattern rows gets no hint",
           limit(sort(pattern_match(scan(), Pattern(), std::nullopt), "a"), 5),
           limit(sort(pattern_match(scan(), Pattern(), std::nullopt), "a"), 5)},
          {"an existing TopK over a sort of a graph is kept", limit(hint(sort(scan(), "a"), H::TopK{2}), 5),
           limit(hint(sort(scan(), "a"), H::TopK{2}), 5)},
          {"limits at several depths", limit(sort(limit(s, 3), "b"), 2),
           limit(hint(sort(limit(hint(s, H::TopK{3}), 3), "b"), H::TopK{2}), 2)},
      });
}

// Feeding the output back must give the same text: the hints and folded limits from the first run
// are then the existing ones the pass keeps.
TEST(QueryEarlyTermination, SecondRunChangesNothing) {
  const EarlyTermination pass;
  // The elements of an initializer list are const, so each plan is copied into p and then moved
  // into the pass.
  for (LogicalPlan p : {limit(limit(sort(scan(), "a"), 4), 7), limit(hint(expand(scan()), H::LimitAware{2}), 5),
                        limit(pattern_match(scan(), Pattern(), std::nullopt), 1)}) {
    LogicalPlan once = pass.optimize(std::move(p));
    const std::string text = format_plan(once);
    EXPECT_EQ(format_plan(pass.optimize(std::move(once))), text);
  }
}

// ---------------------------------------------------------------------------------
// Partition-parallel annotation

TEST(QueryPartitionParallel, Rewrites) {
  const auto frontier = H::PartitionParallel{ParallelStrategy::ExpandFrontier};
  const auto roots = H::PartitionParallel{ParallelStrategy::PatternRoots};
  // ExpandFrontier wraps each expansion and PatternRoots each pattern match; traversals and
  // aggregations get nothing. The walk passes through other hints and caches but stops at a node
  // that already carries the mark, so a marked expansion gets no second hint.
  expect_rewrites(
      PartitionParallel(),
      {
          {"nested expansions are each marked", expand(expand(scan())),
           hint(expand(hint(expand(scan()), frontier)), frontier)},
          {"a pattern match is marked", pattern_match(scan(), Pattern(), std::nullopt),
           hint(pattern_match(scan(), Pattern(), std::nullopt), roots)},
          {"traversal and aggregation are not", aggregate(traverse(scan(), {}), "T", AggExpr::count()),
           aggregate(traverse(scan(), {}), "T", AggExpr::count())},
          {"below other hints and caches", cache(hint(expand(scan()), H::TopK{1}), "k"),
           cache(hint(hint(expand(scan()), frontier), H::TopK{1}), "k")},
          {"an existing mark stops the walk", expand(hint(expand(scan()), frontier)),
           hint(expand(hint(expand(scan()), frontier)), frontier)},
      });
  const PartitionParallel pass;
  // A second run sees the marks from the first and adds none, so the text stays the same.
  LogicalPlan once = pass.optimize(limit(expand(pattern_match(scan(), Pattern(), std::nullopt)), 2));
  const std::string text = format_plan(once);
  EXPECT_EQ(format_plan(pass.optimize(std::move(once))), text);
}

// ---------------------------------------------------------------------------------
// Pattern expansion

TEST(QueryPatternExpansion, Rewrites) {
  const Pattern pat = one_step_pattern();  // root alias a
  // Every case here uses the same one-step pattern, so only the input and the where vary.
  auto pm = [&](LogicalPlan in, std::optional<Expr> where) {
    return pattern_match(std::move(in), pat, std::move(where));
  };
  auto pa = [](const char* alias, const char* field, std::int64_t v) {
    return gt(pattern_col(alias, field), int_lit(v));
  };
  // Three conjuncts that must stay: one naming a non-root alias, one mixing in a plain column, and
  // one with literals only.
  const Expr a_eq_b = eq(pattern_col("a", "x"), pattern_col("b", "x"));
  const Expr mixed = eq(pattern_col("a", "x"), col("x"));
  const Expr literal = eq(int_lit(1), int_lit(1));
  // The where is split on And. Each conjunct that reads only root-alias pattern columns is
  // rewritten to plain columns and moved under the match as one new node filter, placed above any
  // existing one. The rest are rebuilt left-nested as the new where, or nullopt if none remain. An
  // Or is handled as a single conjunct. A pattern with no steps, or with no where, is left
  // unchanged.
  expect_rewrites(
      PatternExpansion(),
      {
          {"root conjunct moves under the match as a plain-column filter",
           pm(scan(), and_expr(pa("a", "age", 30), lt(pattern_col("b", "age"), int_lit(20)))),
           pm(filter_nodes(scan(), col_gt("age", 30)), lt(pattern_col("b", "age"), int_lit(20)))},
          {"a conjunct naming another alias stays", pm(scan(), a_eq_b), pm(scan(), a_eq_b)},
          {"a conjunct mixing a plain column stays", pm(scan(), mixed), pm(scan(), mixed)},
          {"a literal-only conjunct stays", pm(scan(), literal), pm(scan(), literal)},
          {"everything moves: no where left", pm(scan(), and_expr(pa("a", "x", 1), pa("a", "y", 2))),
           pm(filter_nodes(scan(), and_expr(col_gt("x", 1), col_gt("y", 2))), std::nullopt)},
          {"an Or of root comparisons moves as one conjunct",
           pm(scan(), or_expr(pa("a", "x", 1), pa("a", "y", 2))),
           pm(filter_nodes(scan(), or_expr(col_gt("x", 1), col_gt("y", 2))), std::nullopt)},
          {"an Or of root and non-root stays", pm(scan(), or_expr(pa("a", "x", 1), pa("b", "y", 2))),
           pm(scan(), or_expr(pa("a", "x", 1), pa("b", "y", 2)))},
          // Merged into the existing filter, they would be evaluated on the nodes it removes.
          {"moved conjuncts get a node filter of their own above an existing one",
           pm(filter_nodes(scan(), b_gt_2()), and_expr(pa("a", "x", 1), pa("a", "y", 2))),
           pm(filter_nodes(filter_nodes(scan(), b_gt_2()), and_expr(col_gt("x", 1), col_gt("y", 2))),
              std::nullopt)},
          {"no where: unchanged", pm(scan(), std::nullopt), pm(scan(), std::nullopt)},
          {"no steps: unchanged", pattern_match(scan(), Pattern(), pa("a", "x", 1)),
           pattern_match(scan(), Pattern(), pa("a", "x", 1))},
          {"kept conjuncts come back left-nested",
           pm(scan(), and_expr(a_eq_b, and_expr(mixed, literal))),
           pm(scan(), and_expr(and_expr(a_eq_b, mixed), literal))},
          {"a root cast, negation and text test are rebuilt around plain columns",
           pm(scan(), string_op(StringOp::Contains, cast(unary(UnaryOp::Neg, pattern_col("a", "n")), arrow::utf8()),
                                str_lit("1"))),
           pm(filter_nodes(scan(), string_op(StringOp::Contains,
                                             cast(unary(UnaryOp::Neg, col("n")), arrow::utf8()), str_lit("1"))),
              std::nullopt)},
      });
}

TEST(QueryPatternExpansion, Helpers) {
  // root_only starts true and uses starts false; the test sets uses back by hand before the second
  // call.
  bool uses = false;
  bool root_only = true;
  // A literal does not clear root_only, so a root pattern column alongside a literal leaves both
  // flags true.
  PatternExpansion::collect_alias_usage(and_expr(pattern_col("a", "x"), int_lit(1)), "a", uses, root_only);
  EXPECT_TRUE(uses);
  EXPECT_TRUE(root_only);
  uses = false;
  // A plain column clears root_only, and since no pattern column appears, uses stays false.
  PatternExpansion::collect_alias_usage(col("x"), "a", uses, root_only);
  EXPECT_FALSE(uses);
  EXPECT_FALSE(root_only);

  // Rewriting fails with nullopt on another alias, or on any plain column anywhere in the
  // expression.
  EXPECT_EQ(PatternExpansion::rewrite_pattern_expr_for_alias(pattern_col("b", "x"), "a"), std::nullopt);
  EXPECT_EQ(PatternExpansion::rewrite_pattern_expr_for_alias(and_expr(pattern_col("a", "x"), col("y")), "a"),
            std::nullopt);
  auto r = PatternExpansion::rewrite_pattern_expr_for_alias(list_contains(pattern_col("a", "l"), str_lit("v")), "a");
  ASSERT_TRUE(r.has_value());
  // On success, the same expression shape comes back with each a.field replaced by a plain column,
  // compared here by debug text.
  EXPECT_EQ(r->debug(), list_contains(col("l"), str_lit("v")).debug());
}

}  // namespace
}  // namespace vormid
