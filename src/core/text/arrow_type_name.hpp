// The name of an Arrow data type as every message and display of the system prints it.
//
// Flat types print their name: Null, Boolean, Int8 .. Int64, UInt8 .. UInt64, Float16,
// Float32, Float64, Utf8, LargeUtf8, Utf8View, Binary, LargeBinary, BinaryView,
// Date32, Date64.
// Parameterised types print their parameters in parentheses:
//   FixedSizeBinary(16)
//   Time32(Second)  Time64(Microsecond)  Duration(Nanosecond)
//   Timestamp(Microsecond, None)  Timestamp(Second, Some("UTC"))   (zone quoted)
//   Interval(YearMonth)  Interval(DayTime)  Interval(MonthDayNano)
//   Decimal32(9, 2)  Decimal64(18, 2)  Decimal128(38, 10)  Decimal256(76, -3)
// Nested types print their children, each child as a field:
//   a field is its type, preceded by "non-null " when the field is not nullable and by
//   "name: " when it has a name of its own. The child of a list-like type has a
//   name of its own unless it is called "item"; struct and union fields always show
//   their names. Field metadata is not shown.
//   List(Utf8)  LargeList(Int64)  ListView(Utf8)  LargeListView(Utf8)
//   List(non-null Utf8)  List(element: Utf8)  FixedSizeList(Int32, 3)
//   Struct(a: Int64, b: non-null Utf8)  Struct()
//   Map(Utf8, Int64)  Map(Utf8, non-null Int64, sorted)        (entry names not shown)
//   Dictionary(Int32, Utf8)  Dictionary(Int8, Utf8, ordered)
//   RunEndEncoded(Int32, Utf8)
//   Union(Sparse, 0 => a: Int32, 1 => b: Utf8)  Union(Dense, ...)   (type codes shown)
//   Extension("arrow.uuid", FixedSizeBinary(16))
// Types nested deeper than 64 levels print "…" for the part below that depth.
//
// Never uses Arrow's own ToString(), whose names (string, int64, timestamp[us]) the
// system must not show. Pure and thread-safe.
#pragma once

#include <memory>
#include <string>

namespace arrow {
class DataType;
}

namespace vormid::text {

std::string arrow_type_name(const arrow::DataType& type);
std::string arrow_type_name(const std::shared_ptr<arrow::DataType>& type);

}  // namespace vormid::text
