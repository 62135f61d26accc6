// Conversions of Python values that no registered function reaches yet (edge-type
// selections, paths, column references) and the exact records behind the ones that are
// reached only indirectly (literal trees, arrays of a given type).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "embed.hpp"
#include "python/convert.hpp"
#include "python/mappings.hpp"

namespace vormid {
namespace {

using pyrt::Ref;
using test::Expect;

// The message for a value of a kind the literal conversion does not take; the table shows it also
// for an int too large even for a float (10**400), for a list holding an unsupported element, and
// for a list that contains itself.
constexpr const char* kUnsupported =
    "TypeError: expected an Expr or a supported literal (None, bool, int, float, str, "
    "homogeneous list)";
// Raised when the elements of one list convert to different kinds; bool and int count as different
// kinds here, and so do None and int.
constexpr const char* kNotHomogeneous =
    "TypeError: list literals must be homogeneous to lower into ScalarValue::List";

// The debug text of scalar_from_py_any(eval(expr)), or the exception it raised.
std::string literal(const std::string& expr) {
  // A fresh namespace per call keeps names from one case out of the next; decimal and fractions
  // are imported so the table can build those values.
  Ref ns = test::new_namespace();
  test::exec("import decimal, fractions", ns.get());
  Ref value = test::eval(expr, ns.get());
  std::string out;
  // The conversion runs inside outcome, so a Python exception it raises comes back as text instead
  // of failing the test; out is set only when it succeeds.
  std::string failure = test::outcome([&] { out = py::scalar_from_py_any(value.get()).debug(); });
  return failure == "ok" ? out : failure;
}

// Order shows in the rows: True gives Bool(true), not Int(1); -2**63 still fits int64 while 2**63
// becomes a Float. Element conversion comes before the homogeneity check of the enclosing list. In
// [1, 'a', {}] the dict fails first and gives kUnsupported. In [[1, 'a'], {}] the inner list fails
// its own check before the dict is reached.
TEST(ScalarFromPyAny, ConvertsLiteralsInTheirFixedOrder) {
  test::expect_outcomes(
      {
          {"None", "Null"},
          {"True", "Bool(true)"},
          {"1", "Int(1)"},
          {"-2**63", "Int(-9223372036854775808)"},
          {"2**63", "Float(9.223372036854776e18)"},
          {"2**70", "Float(1.1805916207174113e21)"},
          {"10**400", kUnsupported},
          {"2.5", "Float(2.5)"},
          {"decimal.Decimal('1.5')", "Float(1.5)"},
          {"fractions.Fraction(1, 2)", "Float(0.5)"},
          {"'x'", "String(\"x\")"},
          {"'\\ud800'",
           "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 0: "
           "surrogates not allowed"},
          {"(1, 2)", "List([Int(1), Int(2)])"},
          {"[1, 2]", "List([Int(1), Int(2)])"},
          {"[]", "List([])"},
          {"[[1], ['a']]", "List([List([Int(1)]), List([String(\"a\")])])"},
          {"[True, False]", "List([Bool(true), Bool(false)])"},
          {"[True, 1]", kNotHomogeneous},
          {"[1, None]", kNotHomogeneous},
          {"[1, 2.0]", kNotHomogeneous},
          {"[None, None]", "List([Null, Null])"},
          {"[1, 'a', {}]", kUnsupported},
          {"[[1, 'a'], {}]", kNotHomogeneous},
          {"{'a': 1}", kUnsupported},
          {"b'x'", kUnsupported},
          {"{1}", kUnsupported},
      },
      literal);
}

TEST(ScalarFromPyAny, NestsWithoutRecursionAndRefusesCycles) {
  // A list that contains itself is refused with the ordinary unsupported message instead of
  // looping forever.
  EXPECT_EQ(literal("(lambda: (l := [], l.append(l), l)[-1])()"), kUnsupported);
  Ref ns = test::new_namespace();
  // 200000 levels of nesting, so a conversion that spent one C++ stack frame per level would be
  // tested far past ordinary depths.
  test::exec("deep = 1\nfor _ in range(200000): deep = [deep]\n", ns.get());
  Ref deep = test::eval("deep", ns.get());
  ScalarValue v = py::scalar_from_py_any(deep.get());
  int depth = 0;
  const ScalarValue* at = &v;
  // Follows the first element of each List down to the innermost value, counting one level per
  // List, so the count must equal the nesting depth built above.
  while (const auto* list = std::get_if<ScalarValue::List>(&at->node)) {
    ++depth;
    at = &list->values().front();
  }
  EXPECT_EQ(depth, 200000);
  EXPECT_EQ(at->debug(), "Int(1)");
}

// Only the Edge table's _direction column narrows to int8: True becomes Int(1) and -128 is
// accepted. 300, a float and a string are refused there. The same values in a Node table's
// _direction or an Edge table's _type keep the plain conversion.
TEST(ScalarFromPyAnyWithContext, OnlyTheEdgeDirectionColumnIsInt8) {
  Ref ns = test::new_namespace();
  // The inner lambda copies kind and column but captures ns by reference; expect_outcomes calls it
  // while ns is still alive in this test.
  auto run = [&](py::TableKind kind, const char* column) {
    return [&ns, kind, column](const std::string& expr) {
      Ref value = test::eval(expr, ns.get());
      std::string out;
      std::string failure = test::outcome([&] {
        out = py::scalar_from_py_any_with_context(value.get(), column, kind).debug();
      });
      return failure == "ok" ? out : failure;
    };
  };
  test::expect_outcomes(
      {
          {"0", "Int(0)"},
          {"True", "Int(1)"},
          {"None", "Null"},
          {"-128", "Int(-128)"},
          {"300", "TypeError: column _direction must contain int8-compatible values"},
          {"1.0", "TypeError: column _direction must contain int8-compatible values"},
          {"'out'", "TypeError: column _direction must contain int8-compatible values"},
      },
      run(py::TableKind::Edge, "_direction"));
  test::expect_outcomes({{"True", "Bool(true)"}, {"300", "Int(300)"}, {"1.0", "Float(1.0)"}},
                        run(py::TableKind::Node, "_direction"));
  test::expect_outcomes({{"True", "Bool(true)"}}, run(py::TableKind::Edge, "_type"));
}

std::string edge_type(const std::string& expr) {
  Ref ns = test::new_namespace();
  Ref value = test::eval(expr, ns.get());
  std::string out;
  std::string failure =
      test::outcome([&] { out = py::normalize_edge_type_spec(value.get()).debug(); });
  return failure == "ok" ? out : failure;
}

// None and empty sequences mean Any. A string or a one-element sequence gives Single, and longer
// sequences give Multiple with duplicates kept in order. bytes and dict are refused, and a
// surrogate string gets the edge_type TypeError rather than a UnicodeEncodeError.
TEST(NormalizeEdgeTypeSpec, AcceptsNoneAStrOrASequenceOfStr) {
  constexpr const char* kRefused =
      "TypeError: edge_type must be None, a string, or a sequence of strings";
  test::expect_outcomes(
      {
          {"None", "Any"},
          {"[]", "Any"},
          {"()", "Any"},
          {"'KNOWS'", "Single(\"KNOWS\")"},
          {"['KNOWS']", "Single(\"KNOWS\")"},
          {"('A', 'B', 'A')", "Multiple([\"A\", \"B\", \"A\"])"},
          {"[1]", kRefused},
          {"['A', None]", kRefused},
          {"{'A': 1}", kRefused},
          {"b'AB'", kRefused},
          {"5", kRefused},
          {"'\\ud800'", kRefused},
          {"['\\ud800']", kRefused},
      },
      edge_type);
  // A null pointer also gives Any, so an argument that was not passed needs no separate check.
  EXPECT_EQ(py::normalize_edge_type_spec(nullptr).debug(), "Any");
}

TEST(PathFromPyAny, AcceptsStrAndPathLikeOfStrOnly) {
  Ref ns = test::new_namespace();
  test::exec("import pathlib\n"
             "class BytesPath:\n"
             "    def __fspath__(self): return b'x.gf'\n",
             ns.get());
  EXPECT_EQ(py::path_from_py_any(test::eval("'dir/file.gf'", ns.get()).get()),
            std::filesystem::path("dir/file.gf"));
  EXPECT_EQ(py::path_from_py_any(test::eval("pathlib.Path('a') / 'b.gf'", ns.get()).get()),
            std::filesystem::path("a/b.gf"));
  // bytes, a path-like returning bytes, an int, None and a string that cannot encode all get the
  // same TypeError; streaming bad names the failing input.
  for (const char* bad : {"b'file.gf'", "BytesPath()", "5", "None", "'\\ud800x'"}) {
    Ref value = test::eval(bad, ns.get());
    EXPECT_EQ(test::outcome([&] { py::path_from_py_any(value.get()); }),
              "TypeError: path arguments must be str or os.PathLike[str]")
        << bad;
  }
}

// "a.b.c" splits only at the first dot, so the field keeps "b.c"; a leading, trailing or lone dot
// leaves one side empty and the whole text becomes a plain Col.
TEST(ExprFromColName, SplitsAtTheFirstDotWhenBothSidesAreNonEmpty) {
  EXPECT_EQ(py::expr_from_col_name("person.age").debug(),
            "PatternCol { alias: \"person\", field: \"age\" }");
  EXPECT_EQ(py::expr_from_col_name("a.b.c").debug(),
            "PatternCol { alias: \"a\", field: \"b.c\" }");
  for (const char* plain : {"age", ".x", "x.", "."}) {
    EXPECT_EQ(py::expr_from_col_name(plain).debug(),
              "Col { name: \"" + std::string(plain) + "\" }");
  }
}

TEST(PythonToDirection, TakesTheFourLowerCaseWords) {
  EXPECT_EQ(py::python_to_direction("out"), Direction::Out);
  EXPECT_EQ(py::python_to_direction("in"), Direction::In);
  EXPECT_EQ(py::python_to_direction("both"), Direction::Both);
  EXPECT_EQ(py::python_to_direction("none"), Direction::None);
  // Matching is exact and case-sensitive: capitalised "None" is refused with a ValueError that
  // lists the four accepted words.
  EXPECT_EQ(test::outcome([] { py::python_to_direction("None"); }),
            "ValueError: invalid direction: None; expected one of: out, in, both, none");
}

// ---- arrays of a given type ------------------------------------------------------------

std::string build(std::vector<ScalarValue> values, std::shared_ptr<arrow::DataType> type) {
  // Returns the exception text on failure; otherwise the array must have exactly the requested
  // type and pass full validation before its printed form is compared.
  std::shared_ptr<arrow::Array> out;
  std::string failure =
      test::outcome([&] { out = py::build_array_from_scalar_values(values, type); });
  if (failure != "ok") return failure;
  EXPECT_TRUE(out->type()->Equals(*type));
  EXPECT_TRUE(out->ValidateFull().ok());
  return out->ToString();
}

// int8 takes -128..127 and refuses 128. Bool(true) is refused for int8 here, unlike the _direction
// context conversion above. float64 takes Int(1) and prints it as 1, and list(utf8) takes null
// entries, empty lists and null elements.
TEST(BuildArrayFromScalarValues, FitsValuesToTheType) {
  using S = ScalarValue;
  EXPECT_EQ(build({S::integer(-128), S::null(), S::integer(127)}, arrow::int8()),
            "[\n  -128,\n  null,\n  127\n]");
  EXPECT_EQ(build({S::integer(128)}, arrow::int8()),
            "TypeError: int8 column value is out of range");
  EXPECT_EQ(build({S::boolean(true)}, arrow::int8()),
            "TypeError: expected int8 column, found Bool(true)");
  EXPECT_EQ(build({S::integer(1), S::floating(0.5)}, arrow::float64()),
            "[\n  1,\n  0.5\n]");
  EXPECT_EQ(build({S::list({S::integer(1)})}, arrow::int64()),
            "TypeError: expected int column, found List([Int(1)])");
  EXPECT_EQ(build({S::null(), S::list({}), S::list({S::null(), S::string("a")})},
                  arrow::list(arrow::utf8())),
            "[\n  null,\n  [],\n  [\n    null,\n    \"a\"\n  ]\n]");
}

// The column type is checked first: list(list(utf8)) and large_list(utf8) are refused even with no
// values to convert.
TEST(BuildArrayFromScalarValues, RefusesOtherTypesBeforeLookingAtValues) {
  using S = ScalarValue;
  EXPECT_EQ(build({S::null()}, arrow::list(arrow::int8())),
            "TypeError: unsupported list element type: Int8");
  EXPECT_EQ(build({}, arrow::list(arrow::list(arrow::utf8()))),
            "TypeError: unsupported list element type: List(Utf8)");
  EXPECT_EQ(build({S::null()}, arrow::int32()),
            "TypeError: unsupported inferred column type: Int32");
  EXPECT_EQ(build({}, arrow::large_list(arrow::utf8())),
            "TypeError: unsupported inferred column type: LargeList(Utf8)");
  EXPECT_EQ(build({S::null()}, arrow::date32()),
            "TypeError: unsupported inferred column type: Date32");
}

}  // namespace
}  // namespace vormid
