/*
 * Table-driven tests for the schema's type and value model. They check which nested GFType shapes
 * validate, the Arrow type each shape converts to, and that Arrow types count as equal only when
 * child names, nullability, metadata, zones and units all agree. They also check the debug text of
 * types and values, which values gf_value_matches_type accepts for a type, and that copying a
 * GFValue copies its nested lists and objects. Each loop uses SCOPED_TRACE or a streamed message
 * so that a failing row names its case.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/schema/schema.hpp"
#include "core/schema/types.hpp"
#include "core/util/arrow_type_eq.hpp"
#include "schema_test_util.hpp"

namespace vormid {
namespace {

using namespace schema_test;
using TK = GFType::Kind;
using namespace std::string_literals;

// One-letter builders keep the case tables below short; each just forwards to the matching GFValue
// factory.
GFValue s(std::string v) { return GFValue::string(std::move(v)); }
GFValue i(std::int64_t v) { return GFValue::integer(v); }
GFValue f(double v) { return GFValue::floating(v); }
GFValue l(GFValue::List items) { return GFValue::list(std::move(items)); }

// The reported offence is the innermost one. For opt(opt(list(opt(str())))), the outer Optional
// wraps an Optional, yet the message names List(Optional(T)), the deepest bad pair.
TEST(SchemaTypes, ValidateReportsInnermostOffence) {
  struct Case {
    GFType type;
    // A null message marks a valid type, for which both validate and to_arrow_dtype must not
    // throw.
    const char* message;  // nullptr: valid
  };
  const std::vector<Case> cases = {
      {list(opt(int_t())), "schema mismatch: List(Optional(T)) is not supported"},
      {opt(list(opt(int_t()))), "schema mismatch: List(Optional(T)) is not supported"},
      {opt(opt(int_t())), "schema mismatch: Optional(Optional(T)) is not supported"},
      {list(opt(opt(int_t()))), "schema mismatch: Optional(Optional(T)) is not supported"},
      {opt(opt(list(opt(str())))), "schema mismatch: List(Optional(T)) is not supported"},
      {opt(list(int_t())), nullptr},
      {list(list(GFType::any())), nullptr},
      {GFType::duration(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.debug());
    if (c.message == nullptr) {
      EXPECT_NO_THROW(c.type.validate());
      EXPECT_NO_THROW(c.type.to_arrow_dtype());
    } else {
      // thrown fails the test if the lambda throws nothing, so a wrongly accepted type is reported
      // rather than silently passing.
      GFError e = thrown([&] { c.type.validate(); });
      EXPECT_EQ(e.kind(), ErrorKind::SchemaMismatch);
      EXPECT_EQ(e.text(), c.message);
      // Conversion validates first and passes the same error on.
      EXPECT_EQ(thrown([&] { c.type.to_arrow_dtype(); }).text(), c.message);
    }
  }
}

// Optional maps to its inner Arrow type, so nullability is carried by the field and not by the
// type. Any is stored as utf8, and datetime and duration use microseconds with no zone.
TEST(SchemaTypes, ArrowTypes) {
  struct Case {
    GFType type;
    std::shared_ptr<arrow::DataType> arrow;
  };
  // List children must be named "item" and be nullable. The exact-equality check below rejects any
  // other child name or nullability.
  auto item = [](std::shared_ptr<arrow::DataType> t) {
    return arrow::list(arrow::field("item", std::move(t), /*nullable=*/true));
  };
  const std::vector<Case> cases = {
      {str(), arrow::utf8()},
      {int_t(), arrow::int64()},
      {GFType::floating(), arrow::float64()},
      {GFType::boolean(), arrow::boolean()},
      {GFType::date(), arrow::date32()},
      {GFType::datetime(), arrow::timestamp(arrow::TimeUnit::MICRO)},
      {GFType::duration(), arrow::duration(arrow::TimeUnit::MICRO)},
      {GFType::any(), arrow::utf8()},
      {opt(int_t()), arrow::int64()},
      {list(GFType::datetime()), item(arrow::timestamp(arrow::TimeUnit::MICRO))},
      {opt(list(list(str()))), item(item(arrow::utf8()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.debug());
    auto got = c.type.to_arrow_dtype();
    EXPECT_TRUE(arrow_types_exactly_equal(*got, *c.arrow));
  }
}

// Each row changes one detail of an otherwise equal pair, so a false result pins down which detail
// the exact comparison looks at. The detail may be child name, nullability, field metadata, time
// zone, unit, string width, or a list nested in a struct.
TEST(SchemaTypes, ExactArrowTypeEquality) {
  auto item = [](std::shared_ptr<arrow::DataType> t, bool nullable = true,
                 std::string name = "item") {
    return arrow::list(arrow::field(std::move(name), std::move(t), nullable));
  };
  // The metadata is attached only to the list's child field, to show that field metadata alone
  // makes two list types differ.
  auto meta = arrow::key_value_metadata({"k"}, {"v"});
  struct Case {
    std::shared_ptr<arrow::DataType> a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {item(arrow::int64()), item(arrow::int64()), true},
      // Arrow's own Equals lets a list child go by any name; exact equality does not.
      {item(arrow::int64()), item(arrow::int64(), true, "element"), false},
      {item(item(arrow::utf8())), item(item(arrow::utf8(), true, "element")), false},
      {item(arrow::int64()), item(arrow::int64(), false), false},
      {item(arrow::int64()), arrow::list(arrow::field("item", arrow::int64(), true, meta)), false},
      {arrow::timestamp(arrow::TimeUnit::MICRO), arrow::timestamp(arrow::TimeUnit::MICRO, "UTC"),
       false},
      {arrow::timestamp(arrow::TimeUnit::MICRO), arrow::timestamp(arrow::TimeUnit::NANO), false},
      {arrow::utf8(), arrow::large_utf8(), false},
      {arrow::struct_({arrow::field("a", item(arrow::int64()))}),
       arrow::struct_({arrow::field("a", item(arrow::int64(), true, "x"))}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arrow_types_exactly_equal(*c.a, *c.b), c.equal) << c.a->ToString() << " vs "
                                                                 << c.b->ToString();
  }
}

// inner() peels one wrapper at a time: Optional(List(String)) gives List(String), then String.
TEST(SchemaTypes, TypeDebugAndEquality) {
  EXPECT_EQ(str().debug(), "String");
  EXPECT_EQ(GFType::datetime().debug(), "DateTime");
  EXPECT_EQ(list(opt(int_t())).debug(), "List(Optional(Int))");
  EXPECT_EQ(opt(list(str())).debug(), "Optional(List(String))");
  EXPECT_EQ(list(int_t()), list(int_t()));
  EXPECT_NE(list(int_t()), opt(int_t()));
  EXPECT_NE(list(int_t()), list(GFType::floating()));
  EXPECT_EQ(opt(list(str())).inner(), list(str()));
  EXPECT_EQ(opt(list(str())).inner().inner(), str());
  EXPECT_EQ(list(str()).kind(), TK::List);
}

// 100000 levels would overflow a recursive walk, so validate, depth and debug must work without
// recursing once per level.
TEST(SchemaTypes, DeeplyNestedTypesCostNoStack) {
  GFType t = int_t();
  for (int k = 0; k < 100000; ++k) t = list(std::move(t));
  EXPECT_NO_THROW(t.validate());
  EXPECT_EQ(t.depth(), 100000u);
  std::string text = t.debug();
  // Each level adds "List(" and ")", six characters in all, and the innermost "Int" adds three, so
  // the text is 100000 * 6 + 3 characters long.
  EXPECT_EQ(text.size(), 100000 * 6 + 3);
  EXPECT_EQ(text.substr(0, 10), "List(List(");
  GFType bad = opt(opt(int_t()));
  // Each added opt(list(...)) layer is itself valid. Only the innermost Optional(Optional)
  // offends, and it must still be found under 200000 wrappers.
  for (int k = 0; k < 100000; ++k) bad = opt(list(std::move(bad)));
  EXPECT_EQ(thrown([&] { bad.validate(); }).text(),
            "schema mismatch: Optional(Optional(T)) is not supported");
}

// Object keys print in sorted order, not insertion order: "b" was inserted before "a" but prints
// after it.
TEST(SchemaTypes, ValueDebug) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  GFValue::Object obj;
  obj.emplace("b", l({}));
  obj.emplace("a", i(1));
  obj.emplace("q\"k", GFValue::null());
  struct Case {
    GFValue value;
    const char* debug;
  };
  const std::vector<Case> cases = {
      {GFValue::null(), "Null"},
      {s("x"), R"(String("x"))"},
      {s("a\"b\\c\nd\te\r\0f\x01g"s), R"(String("a\"b\\c\nd\te\r\0f\u{1}g"))"},
      {s("héllo"), R"(String("héllo"))"},
      {GFValue::date("2024-01-31"), R"(Date("2024-01-31"))"},
      {GFValue::datetime("2024-01-31T10:00:00"), R"(DateTime("2024-01-31T10:00:00"))"},
      {i(-5), "Int(-5)"},
      {i(std::numeric_limits<std::int64_t>::min()), "Int(-9223372036854775808)"},
      {f(2.0), "Float(2.0)"},
      {f(0.1), "Float(0.1)"},
      {f(-0.0), "Float(-0.0)"},
      {f(1e16), "Float(1e16)"},
      {f(1.5e-5), "Float(1.5e-5)"},
      {f(nan), "Float(NaN)"},
      {f(inf), "Float(inf)"},
      {f(-inf), "Float(-inf)"},
      {GFValue::boolean(true), "Bool(true)"},
      {GFValue::boolean(false), "Bool(false)"},
      {l({i(1), GFValue::null()}), "List([Int(1), Null])"},
      {l({}), "List([])"},
      {GFValue::object({}), "Object({})"},
      {GFValue::object(obj), R"(Object({"a": Int(1), "b": List([]), "q\"k": Null}))"},
      {l({l({l({s("x")})}), GFValue::object({{"k", l({f(1.0)})}}), i(2)}),
       R"(List([List([List([String("x")])]), Object({"k": List([Float(1.0)])}), Int(2)]))"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.debug(), c.debug);
}

// Null matches only an Optional type, even against Any. A list's elements may be null even when
// the element type is not Optional. Any accepts scalars and objects but not lists or null, and a
// Duration field accepts neither an Int nor a String.
TEST(SchemaTypes, ValueMatchesType) {
  GFValue object = GFValue::object({{"a", i(1)}});
  struct Case {
    GFValue value;
    GFType type;
    bool matches;
  };
  const std::vector<Case> cases = {
      {GFValue::null(), opt(int_t()), true},
      {GFValue::null(), int_t(), false},
      {GFValue::null(), GFType::any(), false},
      {GFValue::null(), opt(GFType::duration()), true},
      {i(1), opt(opt(GFType::any())), true},
      {i(1), int_t(), true},
      {i(1), GFType::floating(), false},
      {f(1.0), int_t(), false},
      {f(1.0), opt(GFType::floating()), true},
      {s("x"), GFType::any(), true},
      {s("x"), GFType::date(), false},
      {GFValue::date("2024-01-31"), str(), false},
      {GFValue::date("2024-01-31"), GFType::date(), true},
      {GFValue::date("2024-01-31"), GFType::datetime(), false},
      {GFValue::datetime("2024-01-31T00:00:00"), GFType::datetime(), true},
      {GFValue::boolean(true), GFType::any(), true},
      {GFValue::boolean(true), int_t(), false},
      {i(1), GFType::duration(), false},
      {s("PT1S"), GFType::duration(), false},
      {l({i(1), GFValue::null()}), list(int_t()), true},
      {l({i(1), GFValue::null()}), GFType::any(), false},
      {l({i(1), s("x")}), list(int_t()), false},
      {l({}), opt(list(GFType::duration())), true},
      {l({l({i(1)}), GFValue::null(), l({})}), list(list(int_t())), true},
      {l({l({i(1), f(2.0)})}), list(list(int_t())), false},
      {l({l({i(1)})}), list(GFType::any()), false},
      {l({object}), list(GFType::any()), true},
      {object, GFType::any(), true},
      {object, opt(GFType::any()), true},
      {object, str(), false},
      {object, list(GFType::any()), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gf_value_matches_type(c.value, c.type), c.matches)
        << c.value.debug() << " against " << c.type.debug();
  }
}

// Reassigning the copy must leave every nested level of the original intact, down to the string
// inside the object's list.
TEST(SchemaTypes, ValueCopiesAreDeep) {
  GFValue::Object inner{{"k", l({s("a")})}};
  GFValue original = l({GFValue::object(inner), i(3)});
  // The copy is made by copy construction and then replaced by assignment, so the test covers both
  // the copy and its later reassignment.
  GFValue copy = original;
  EXPECT_EQ(copy, original);
  copy = l({GFValue::object({{"k", l({s("b")})}}), i(3)});
  EXPECT_EQ(original.debug(), R"(List([Object({"k": List([String("a")])}), Int(3)]))");
  EXPECT_NE(copy, original);
  EXPECT_EQ(original.as_list()[1].as_int(), 3);
  EXPECT_EQ(original.as_list()[0].as_object().at("k").as_list()[0].as_text(), "a");
}

}  // namespace
}  // namespace vormid
