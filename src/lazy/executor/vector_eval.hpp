// Vectorised evaluation of per-row predicates over Arrow buffers.
//
// The vectorised pass runs an ExprProgram over whole column ranges with tight loops on
// typed buffers (Int8/Int64/Float64/Utf8/Boolean columns, literals, comparisons,
// arithmetic, negation, casts, And/Or/Not, text tests). It never decides a hard case on
// its own: any row where the row-at-a-time evaluator could fail or could yield
// something other than a boolean (a null operand of a logical operator, a NaN in an
// ordering, a zero integer divisor, incomparable kinds, a null result) is handed back
// as "deferred", and the caller evaluates exactly those rows with the reference
// evaluator, in row order. Expressions outside the vectorised subset (list operands,
// unreadable column types, pattern fields, missing columns) are declined as a whole.
// So the result — every flag, the first error and its message — is the reference's by
// construction; differential tests check it on random expressions and tables.
//
// Thread-safety: pure functions over read-only inputs. predicate_flags splits large
// tables over the worker pool; results do not depend on the number of workers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/query/expr.hpp"
#include "lazy/executor/expr_program.hpp"

namespace arrow {
class RecordBatch;
}

namespace vormid {

// One flag (0 or 1) per row of `batch`: the predicate's Bool value for that row. The
// first row, in row order, whose evaluation fails or yields a non-Bool value ends the
// call: with the evaluation's error, or with TypeMismatch whose message is
// `non_bool_template` ("... got {}") filled with the value's debug text. A table
// without rows evaluates nothing.
std::vector<std::uint8_t> predicate_flags(const Expr& predicate, const arrow::RecordBatch& batch,
                                          std::string_view non_bool_template);

// The same, computed row by row with the reference evaluator only.
std::vector<std::uint8_t> predicate_flags_reference(const Expr& predicate,
                                                    const arrow::RecordBatch& batch,
                                                    std::string_view non_bool_template);

// The vectorised pass over rows [begin, end) alone: flags for the rows it decided and
// the rows it deferred (ascending, absolute row numbers; their flags are 0). Nothing
// when the expression is outside the vectorised subset.
struct VectorPass {
  std::vector<std::uint8_t> flags;     // end - begin entries
  std::vector<std::int64_t> deferred;  // rows left to the reference evaluator
};
std::optional<VectorPass> vectorised_predicate(const ExprProgram& program,
                                               const arrow::RecordBatch& batch,
                                               std::int64_t begin, std::int64_t end);

}  // namespace vormid
