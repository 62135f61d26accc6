// Column builders that statements are appended to as they are parsed.
//
// A `PropertyColumn` infers its type while values arrive and stores them in Arrow
// buffers of the type inferred so far, converting what it holds when the type grows
// (Null to anything, Int64 to Float64, an open list item type to a concrete one).
// Failures are not thrown: the first inference failure and the first value that
// cannot be stored (a date not on the calendar) are kept, in row order, for the
// frame builder, which reports them in the format's order of checks. Types the frame
// builder cannot make (lists of lists, of dates or of timestamps) stop the storing
// but not the inference.
//
// A `PropertyTable` holds the property columns of one kind of statement, in order of
// first appearance. The reserved columns are plain `TextColumn`s.
//
// Builders belong to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

#include "core/error.hpp"
#include "core/util/hash.hpp"
#include "core/util/interrupt.hpp"
#include "io/gf/grow_buffer.hpp"
#include "io/gf/inference.hpp"
#include "io/gf/parser.hpp"

namespace vormid::io::gf {

// Non-null texts: 32-bit offsets and their bytes.
class TextColumn {
 public:
  TextColumn();
  void append(std::string_view text);
  std::size_t size() const { return offsets_.size() / sizeof(std::int32_t) - 1; }
  // The column as a Utf8 array; the builder is left empty. IoError when its bytes
  // exceed the 32-bit offsets.
  std::shared_ptr<arrow::Array> finish();

 private:
  GrowBuffer offsets_;
  GrowBuffer bytes_;
};

// One flat array under construction: the values of a scalar column, or the items of
// a list column. Every entry has a validity bit; the values are stored by `base`.
class FlatStore {
 public:
  Base base() const { return base_; }
  std::int64_t length() const { return length_; }

  void append_nulls(std::int64_t n);
  void append_text(std::string_view text);
  void append_int(std::int64_t v);  // Int64, Timestamp
  void append_float(double v);
  void append_bool(bool v);
  void append_date(std::int32_t days);

  // Takes a larger base: from Null (entries so far stay null) or Int64 to Float64.
  void widen(Base to);
  // Back to an empty Null store, memory released.
  void reset();
  // The array of the stored base (an all-null array of `as` for a Null store).
  std::shared_ptr<arrow::ArrayData> finish(Base as);

 private:
  void init_values(std::int64_t entries);
  Base base_ = Base::Null;
  std::int64_t length_ = 0;
  BitBuffer valid_;
  GrowBuffer words_;  // Int64, Float64 (bits), Timestamp
  GrowBuffer ints_;   // Date32 days, or Utf8 offsets
  BitBuffer bits_;    // Boolean
  GrowBuffer bytes_;  // Utf8 data
};

class PropertyColumn {
 public:
  explicit PropertyColumn(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  // The type inferred so far ({Null, 0} while every value was null or missing).
  ValueType type() const { return type_; }
  // Some row lacks the property or holds null.
  bool nullable() const { return nullable_; }
  std::size_t rows() const { return rows_; }
  const std::optional<GFError>& plan_error() const { return plan_error_; }
  const std::optional<GFError>& build_error() const { return build_error_; }
  bool any_error() const { return plan_error_ || build_error_; }

  // Null entries for the rows before `row` that did not name this column.
  void pad_to(std::size_t row);
  // The value of the next row (rows() is its row number).
  void append(const Lit* lit);

  // The column as an array of `type` (the column's own type after the planner's
  // decision: the same, or wider: a Null or open type given its final form, Int64
  // as Float64), padded with nulls to `rows` entries. Only for a column that has no
  // error and whose type the builder can make (`storable`).
  std::shared_ptr<arrow::Array> finish(ValueType type, std::size_t rows);

 private:
  void fail(GFError error);
  void drop_values();
  void take_type(ValueType next);
  void store(const Lit* lit);
  void store_item(FlatStore& items, const Lit* lit);

  std::string name_;
  ValueType type_;
  bool nullable_ = false;
  bool stored_ = true;  // values are being kept (false past an error or for unbuildable types)
  std::size_t rows_ = 0;
  std::optional<GFError> plan_error_;
  std::optional<GFError> build_error_;
  // depth 0: `flat` holds the values. depth 1: `flat` holds the items, and the list
  // level has its own validity and offsets here.
  FlatStore flat_;
  BitBuffer list_valid_;
  GrowBuffer list_offsets_;
};

// Whether the frame builder can make a column of this type: scalars, and lists of
// Utf8, Int64, Float64 or Boolean (an open item type counts: it is decided later).
bool buildable(ValueType type);

// The property columns of one kind of statement, in order of first appearance.
class PropertyTable {
 public:
  PropertyTable();
  // Appends one row: each property to its column (a new column first), in order.
  // Throws Interrupted on Ctrl-C, checked every so many properties.
  void add_row(std::span<const Prop> props, std::span<const Lit> lits);
  std::size_t rows() const { return rows_; }
  std::vector<std::unique_ptr<PropertyColumn>>& columns() { return columns_; }
  const std::vector<std::unique_ptr<PropertyColumn>>& columns() const { return columns_; }
  bool any_error() const;

 private:
  std::vector<std::unique_ptr<PropertyColumn>> columns_;
  HashMap<std::string, std::uint32_t> index_;
  std::vector<std::uint32_t> last_row_;  // column of each property of the previous row
  std::size_t rows_ = 0;
  InterruptEvery interrupt_;
};

}  // namespace vormid::io::gf
