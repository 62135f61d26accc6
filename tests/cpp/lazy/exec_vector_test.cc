// The vectorised predicate evaluation against the row-at-a-time reference: random
// expressions over random tables must give the same flags, or the same first error
// with the same message.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/util/pool.hpp"
#include "exec_fixtures.hpp"
#include "lazy/executor/vector_eval.hpp"

namespace vormid {
namespace {

using namespace exectest;

// The message template passed to both evaluators; its {} is filled with the offending value, as
// the expected text "got Int(1)" in the last test shows.
constexpr const char* kMsg = "filter predicate must evaluate to bool, got {}";

// Builds one record batch of a given row count from a shared generator, with one column per kind
// of value a predicate may read. Columns are drawn in a fixed order, so the same generator state
// always yields the same table.
class RandomTable {
 public:
  // The generator is held by reference, so every draw here advances the caller's sequence, and the
  // generator must outlive this object.
  RandomTable(std::mt19937_64& rng, std::int64_t rows) : rng_(rng), rows_(rows) {}

  // These names are the ones RandomExpr refers to; a trailing "n" marks a column built with null
  // probability 0. "i32" is about 90% null, and "nulls" is entirely null because chance(1.0)
  // always fires.
  std::shared_ptr<arrow::RecordBatch> make() {
    Columns cols;
    cols.push_back({"i64", ints(0.1)});
    cols.push_back({"i64n", ints(0.0)});
    cols.push_back({"i8", small_ints(0.1)});
    cols.push_back({"f64", floats(0.1)});
    cols.push_back({"f64n", floats(0.0)});
    cols.push_back({"s", strings(0.1)});
    cols.push_back({"sn", strings(0.0)});
    cols.push_back({"b", bools(0.1)});
    cols.push_back({"bn", bools(0.0)});
    cols.push_back({"l", lists()});
    cols.push_back({"i32", int32s(0.9)});
    cols.push_back({"nulls", int32s(1.0)});
    return testing::batch_of(cols);
  }

 private:
  // Compares a uniform draw in [0, 1) with p, so p = 0 never fires and p = 1.0 always does.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  // Both bounds are inclusive, as with uniform_int_distribution.
  std::int64_t pick(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }

  // Besides nulls, about 2% of rows hold int64 min or -1, the operands whose negation or quotient
  // overflows; the rest lie in -5..5.
  std::shared_ptr<arrow::Array> ints(double null_p) {
    arrow::Int64Builder b;
    for (std::int64_t r = 0; r < rows_; ++r) {
      if (chance(null_p)) {
        (void)b.AppendNull();
      } else if (chance(0.02)) {
        (void)b.Append(chance(0.5) ? std::numeric_limits<std::int64_t>::min() : -1);
      } else {
        (void)b.Append(pick(-5, 5));
      }
    }
    return b.Finish().ValueOrDie();
  }
  // Truncating division by 16 maps -128..127 onto -8..7.
  std::shared_ptr<arrow::Array> small_ints(double null_p) {
    arrow::Int8Builder b;
    for (std::int64_t r = 0; r < rows_; ++r) {
      if (chance(null_p)) (void)b.AppendNull();
      else (void)b.Append(static_cast<std::int8_t>(pick(-128, 127) / 16));
    }
    return b.Finish().ValueOrDie();
  }
  // The specials (NaN, both zeros, infinity) are only used when null_p > 0, so the null-free
  // "f64n" holds only halves in -5..5, such as pick = -3 giving -1.5.
  std::shared_ptr<arrow::Array> floats(double null_p) {
    arrow::DoubleBuilder b;
    const double specials[] = {std::nan(""), -0.0, 0.0, std::numeric_limits<double>::infinity(), 2.5};
    for (std::int64_t r = 0; r < rows_; ++r) {
      if (chance(null_p)) (void)b.AppendNull();
      else if (null_p > 0 && chance(0.05)) (void)b.Append(specials[pick(0, 4)]);
      else (void)b.Append(static_cast<double>(pick(-10, 10)) / 2);
    }
    return b.Finish().ValueOrDie();
  }
  // Drawn uniformly from seven fixed strings, the empty one among them.
  std::string word() {
    static const char* words[] = {"", "a", "ab", "b", "ba", "\xc3\xa9", "abc"};
    return words[pick(0, 6)];
  }
  std::shared_ptr<arrow::Array> strings(double null_p) {
    arrow::StringBuilder b;
    for (std::int64_t r = 0; r < rows_; ++r) {
      if (chance(null_p)) (void)b.AppendNull();
      else (void)b.Append(word());
    }
    return b.Finish().ValueOrDie();
  }
  std::shared_ptr<arrow::Array> bools(double null_p) {
    arrow::BooleanBuilder b;
    for (std::int64_t r = 0; r < rows_; ++r) {
      if (chance(null_p)) (void)b.AppendNull();
      else (void)b.Append(chance(0.5));
    }
    return b.Finish().ValueOrDie();
  }
  // Append on the list builder opens a new row, and words appended to the child builder afterwards
  // belong to it, giving 0 to 2 words per row; no row of this column is null.
  std::shared_ptr<arrow::Array> lists() {
    auto values = std::make_shared<arrow::StringBuilder>();
    arrow::ListBuilder b(arrow::default_memory_pool(), values);
    for (std::int64_t r = 0; r < rows_; ++r) {
      (void)b.Append();
      for (std::int64_t k = pick(0, 2); k > 0; --k) (void)values->Append(word());
    }
    return b.Finish().ValueOrDie();
  }
  // Each non-null value is 1.
  std::shared_ptr<arrow::Array> int32s(double null_p) {
    arrow::Int32Builder b;
    for (std::int64_t r = 0; r < rows_; ++r) {
      if (chance(null_p)) (void)b.AppendNull();
      else (void)b.Append(1);
    }
    return b.Finish().ValueOrDie();
  }

  std::mt19937_64& rng_;
  std::int64_t rows_;
};

// Random expressions, mostly well typed so that many rows decide without error.
class RandomExpr {
 public:
  explicit RandomExpr(std::mt19937_64& rng) : rng_(rng) {}

  // Only the number and any subtrees are bounded by depth; this function recurses in cases 0 to 3
  // whatever the depth, spawning on average (2+2+2+1)/10 = 0.7 nested predicates per call, so
  // trees stay finite. And has twice the weight of Or because it takes two cases.
  Expr predicate(int depth) {
    switch (pick(0, 9)) {
      case 0:
      case 1: return and_expr(predicate(depth - 1), predicate(depth - 1));
      case 2: return or_expr(predicate(depth - 1), predicate(depth - 1));
      case 3: return not_expr(predicate(depth - 1));
      case 4: return string_op(static_cast<StringOp>(pick(0, 2)), text(), text());
      case 5: return chance(0.5) ? col(chance(0.5) ? "b" : "bn") : any(depth - 1);
      default: {
        // Operators 0..5 are drawn here and 6..9 in number; the enum's order decides which
        // operators those are.
        const auto op = static_cast<BinaryOp>(pick(0, 5));
        if (chance(0.6)) return bin(number(depth - 1), op, number(depth - 1));
        if (chance(0.5)) return bin(text(), op, text());
        return bin(any(depth - 1), op, any(depth - 1));
      }
    }
  }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // At depth 0, or with chance 0.4, a leaf: a numeric column or a literal. The last case gives a
  // null or an integer zero, so arithmetic above it meets nulls and zero divisors.
  Expr number(int depth) {
    if (depth <= 0 || chance(0.4)) {
      switch (pick(0, 7)) {
        case 0: return col("i64");
        case 1: return col("i64n");
        case 2: return col("i8");
        case 3: return col("f64");
        case 4: return col("f64n");
        case 5: return int_lit(pick(-3, 3));
        case 6: return float_lit(chance(0.1) ? std::nan("") : pick(-6, 6) / 2.0);
        default: return chance(0.5) ? null_lit() : int_lit(0);
      }
    }
    switch (pick(0, 4)) {
      case 0: return unary(UnaryOp::Neg, number(depth - 1));
      case 1: return cast(number(depth - 1), chance(0.5) ? arrow::int64() : arrow::float64());
      default: return bin(number(depth - 1), static_cast<BinaryOp>(pick(6, 9)), number(depth - 1));
    }
  }

  // Always a leaf; case 4 yields a null literal one time in five.
  Expr text() {
    switch (pick(0, 4)) {
      case 0: return col("s");
      case 1: return col("sn");
      case 2: return str_lit(chance(0.5) ? "a" : "");
      case 3: return cast(col("sn"), arrow::utf8());
      default: return chance(0.8) ? str_lit("b") : null_lit();
    }
  }

  // Anything at all, including kinds the vectorised pass declines.
  Expr any(int depth) {
    // Case 5 names a column RandomTable never builds, so lookup errors arise; cases 2, 6 and the
    // last add lists, and 7 and 8 add casts to other types.
    switch (pick(0, 11)) {
      case 0: return number(depth);
      case 1: return text();
      case 2: return col("l");
      case 3: return col("i32");
      case 4: return col("nulls");
      case 5: return col("missing");
      case 6: return list_contains(col("l"), text());
      case 7: return cast(number(depth), chance(0.5) ? arrow::utf8() : arrow::int32());
      case 8: return cast(col("nulls"), arrow::boolean());
      case 9: return bool_lit(chance(0.5));
      case 10: return pattern_col("a", "b");
      default: return lit(ScalarValue::list({ScalarValue::integer(1)}));
    }
  }

  std::mt19937_64& rng_;
};

// Flags, or "error: <kind> <text>".
std::string outcome(const std::function<std::vector<std::uint8_t>()>& fn) {
  // Flags become one character per row so two results compare as strings; an error becomes its
  // kind as an integer plus its text, so a differing kind or message fails the comparison. Only
  // GFError is caught; anything else escapes and fails the test.
  try {
    const auto flags = fn();
    std::string s;
    for (auto f : flags) s.push_back(f ? '1' : '0');
    return s;
  } catch (const GFError& e) {
    return "error: " + std::to_string(static_cast<int>(e.kind())) + " " + e.text();
  }
}

// For each of 12 tables, 250 random predicates run through the vectorised evaluator and the
// row-at-a-time reference, and the two outcomes must match exactly.
TEST(ExecVector, MatchesTheReferenceOnRandomExpressions) {
  std::mt19937_64 rng(20240611);
  int decided = 0;
  int failed = 0;
  int vectorised = 0;
  for (int table = 0; table < 12; ++table) {
    // Row counts fall in 2..301, so the slice below can start at 1 and still keep at least one
    // row.
    RandomTable gen(rng, 2 + static_cast<std::int64_t>(rng() % 300));
    auto batch = gen.make();
    // Every other table is a slice, so arrays start at an offset.
    if (table % 2) batch = batch->Slice(1 + static_cast<std::int64_t>(rng() % (batch->num_rows() - 1)));
    // Each table gets a new expression generator on the same rng, so expressions differ from table
    // to table.
    RandomExpr exprs(rng);
    for (int i = 0; i < 250; ++i) {
      // Depths 1 to 4.
      const Expr e = exprs.predicate(1 + static_cast<int>(rng() % 4));
      const std::string fast = outcome([&] { return predicate_flags(e, *batch, kMsg); });
      const std::string ref = outcome([&] { return predicate_flags_reference(e, *batch, kMsg); });
      ASSERT_EQ(fast, ref) << e.debug();
      (fast.rfind("error", 0) == 0 ? failed : decided) += 1;
      // Also counts how often the vectorised pass accepts the compiled program over the full row
      // range; a pass that declines returns no value.
      const ExprProgram p = ExprProgram::compile(e);
      vectorised += vectorised_predicate(p, *batch, 0, batch->num_rows()).has_value();
    }
  }
  // Both outcomes must be well represented for the comparison to mean something.
  EXPECT_GT(decided, 600);
  // Out of 12 × 250 = 3000 predicates.
  EXPECT_GT(failed, 300);
  EXPECT_GT(vectorised, 1500);
}

// A fixed list of common shapes must be taken by the vectorised pass whole: accepted, with no row
// deferred to the reference, and with the reference's flags.
TEST(ExecVector, HotPathsAreVectorised) {
  std::mt19937_64 rng(7);
  // The fixed seed makes the table, and so the nulls in "b" below, the same on every run.
  RandomTable gen(rng, 1000);
  auto batch = gen.make();
  const std::vector<Expr> exprs = {
      gt(col("i64n"), int_lit(0)),
      gt(col("i64"), float_lit(0.5)),
      lt(col("f64n"), int_lit(1)),
      bin(col("sn"), BinaryOp::GtEq, str_lit("ab")),
      and_expr(gt(col("i64n"), int_lit(0)), not_expr(eq(col("sn"), str_lit("a")))),
      or_expr(col("bn"), string_op(StringOp::StartsWith, col("sn"), str_lit("a"))),
      eq(col("i64"), null_lit()),
  };
  for (const Expr& e : exprs) {
    const ExprProgram p = ExprProgram::compile(e);
    auto pass = vectorised_predicate(p, *batch, 0, batch->num_rows());
    ASSERT_TRUE(pass.has_value()) << e.debug();
    EXPECT_TRUE(pass->deferred.empty()) << e.debug();  // no row needs the reference
    EXPECT_EQ(pass->flags, predicate_flags_reference(e, *batch, kMsg)) << e.debug();
  }
  // A null in an And operand is an error, never "unknown": such rows are deferred.
  const ExprProgram p = ExprProgram::compile(and_expr(col("b"), bool_lit(true)));
  // With a 10% null rate over 1000 rows, "b" holds nulls here, and those rows land in deferred.
  auto pass = vectorised_predicate(p, *batch, 0, batch->num_rows());
  ASSERT_TRUE(pass.has_value());
  EXPECT_FALSE(pass->deferred.empty());
}

TEST(ExecVector, FirstErrorAcrossChunksAndWorkers) {
  // Several vectorisation chunks; the first failing rows lie in a late chunk.
  const std::int64_t rows = 300000;
  arrow::Int64Builder xs;
  arrow::Int64Builder ds;
  // x cycles 0..6; d is 1..3 except for zeros at rows 200003 and 280000 and a null at 250001.
  for (std::int64_t r = 0; r < rows; ++r) {
    (void)xs.Append(r % 7);
    if (r == 250001) (void)ds.AppendNull();
    else (void)ds.Append(r == 200003 || r == 280000 ? 0 : 1 + r % 3);
  }
  auto batch = testing::batch_of({{"x", xs.Finish().ValueOrDie()}, {"d", ds.Finish().ValueOrDie()}});
  // Fails at the first zero divisor.
  const Expr div = gt(bin(col("x"), BinaryOp::Div, col("d")), int_lit(1));
  // Never divides, so only the null row fails.
  const Expr nulls = gt(bin(col("x"), BinaryOp::Add, col("d")), int_lit(1));
  // Never fails on zeros; its outcome at the null row is whatever the reference gives.
  const Expr ok = bin(col("x"), BinaryOp::GtEq, col("d"));
  for (const Expr* e : {&div, &nulls, &ok}) {
    const std::string ref = outcome([&] { return predicate_flags_reference(*e, *batch, kMsg); });
    EXPECT_EQ(outcome([&] { return predicate_flags(*e, *batch, kMsg); }), ref);
    // The second run happens while a SingleWorkerScope is alive, and must give the same outcome as
    // the first.
    pool::SingleWorkerScope one;
    EXPECT_EQ(outcome([&] { return predicate_flags(*e, *batch, kMsg); }), ref);
  }
  // Row 200003 is the first zero divisor and 200003 % 7 = 6, so the error reads Int(6) / Int(0),
  // although a later chunk also fails at 250001.
  EXPECT_EQ(outcome([&] { return predicate_flags(div, *batch, kMsg); }),
            "error: 11 type mismatch: integer division by zero: Int(6) / Int(0)");
  // Row 250001 holds the only null, and 250001 % 7 = 3.
  EXPECT_EQ(outcome([&] { return predicate_flags(nulls, *batch, kMsg); }),
            "error: 11 type mismatch: arithmetic expects numeric operands, got Int(3) and Null");
}

TEST(ExecVector, NonBooleanResultsAndEmptyTables) {
  // One non-null and one null row.
  auto batch = testing::batch_of({{"x", arr(arrow::int64(), "[1, null]")}});
  // Row 0 yields Int(1), which is not a bool, so the first error names it through kMsg.
  EXPECT_EQ(outcome([&] { return predicate_flags(col("x"), *batch, kMsg); }),
            "error: 11 type mismatch: filter predicate must evaluate to bool, got Int(1)");
  // Comparing with a null literal is no error: row 0 gives 0 and the null row gives 1.
  EXPECT_EQ(outcome([&] { return predicate_flags(eq(col("x"), null_lit()), *batch, kMsg); }), "01");
  // A slice of zero rows.
  auto empty = batch->Slice(0, 0);
  // Nothing is evaluated on an empty table, so an ill-typed predicate goes unnoticed.
  EXPECT_EQ(outcome([&] { return predicate_flags(col("nope"), *empty, kMsg); }), "");
}

}  // namespace
}  // namespace vormid
