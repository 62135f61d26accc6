/*
 * Builds Arrow arrays for the graph text format's columns while rows arrive. A TextColumn holds
 * plain strings. A PropertyColumn keeps its values in a FlatStore, or for lists in a FlatStore of
 * items plus list validity and offsets. A PropertyColumn infers each value's type, merges it with
 * the type so far and converts its stored buffers when the type widens, keeping the first error
 * instead of throwing. PropertyTable sends each row's properties to columns by name, creating
 * columns in order of first appearance and padding skipped rows with nulls, and the finish methods
 * hand the buffers to Arrow and leave their builders empty.
 */
#include "io/gf/columns.hpp"

#include <cstring>
#include <limits>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/util/arrow_status.hpp"
#include "core/util/interrupt.hpp"
#include "io/gf/dates.hpp"

namespace vormid::io::gf {
namespace {

// Arrow's Utf8 and List arrays use 32-bit offsets, so neither text bytes nor list item counts may
// pass this bound.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void offsets_overflow(std::size_t bytes) {
  throw GFError::io_other(fmt::format(
      "Capacity error: array cannot contain more than {} bytes, have {}", kMaxOffset, bytes));
}

// The next 32-bit offset: the size of `bytes` so far.
std::int32_t offset_of(std::size_t size) {
  // Checked before the narrowing cast, since a size of 2^31 would otherwise wrap to a negative
  // offset.
  if (size > static_cast<std::size_t>(kMaxOffset)) offsets_overflow(size);
  return static_cast<std::int32_t>(size);
}

}  // namespace

// ---- TextColumn ----

TextColumn::TextColumn() { offsets_.push<std::int32_t>(0); }

void TextColumn::append(std::string_view text) {
  bytes_.append(text.data(), text.size());
  // Each entry adds its end offset: with the constructor's leading 0, appending "ab" then "c"
  // gives offsets 0, 2, 3.
  offsets_.push(offset_of(bytes_.size()));
}

std::shared_ptr<arrow::Array> TextColumn::finish() {
  const std::int64_t n = static_cast<std::int64_t>(size());
  auto offsets = offsets_.finish();
  auto bytes = bytes_.finish();
  // Restores the leading offset so the builder can take rows again after finishing.
  offsets_.push<std::int32_t>(0);
  return std::make_shared<arrow::StringArray>(n, std::move(offsets), std::move(bytes));
}

// ---- FlatStore ----

void FlatStore::init_values(std::int64_t entries) {
  // Appends zeroed placeholder values for null entries. Only widening from Null reaches the Utf8
  // case, and there one extra offset is pushed, the leading 0 the store never had: 3 nulls give
  // offsets 0, 0, 0, 0.
  const std::size_t n = static_cast<std::size_t>(entries);
  switch (base_) {
    case Base::Null:
      break;
    case Base::Utf8:
      ints_.push_n<std::int32_t>(n + 1, 0);
      break;
    case Base::Int64:
    case Base::Float64:
    case Base::Timestamp:
      words_.push_n<std::int64_t>(n, 0);
      break;
    case Base::Boolean:
      bits_.push_n(entries, false);
      break;
    case Base::Date32:
      ints_.push_n<std::int32_t>(n, 0);
      break;
  }
}

void FlatStore::append_nulls(std::int64_t n) {
  if (n <= 0) return;
  valid_.push_n(n, false);
  if (base_ == Base::Utf8) {
    // A null string is empty: it repeats the current end offset, so the data bytes stay unchanged.
    ints_.push_n<std::int32_t>(static_cast<std::size_t>(n), offset_of(bytes_.size()));
  } else {
    init_values(n);
  }
  length_ += n;
}

void FlatStore::append_text(std::string_view text) {
  valid_.push(true);
  bytes_.append(text.data(), text.size());
  ints_.push(offset_of(bytes_.size()));
  ++length_;
}

void FlatStore::append_int(std::int64_t v) {
  valid_.push(true);
  words_.push(v);
  ++length_;
}

void FlatStore::append_float(double v) {
  valid_.push(true);
  words_.push(v);
  ++length_;
}

void FlatStore::append_bool(bool v) {
  valid_.push(true);
  bits_.push(v);
  ++length_;
}

void FlatStore::append_date(std::int32_t days) {
  valid_.push(true);
  ints_.push(days);
  ++length_;
}

void FlatStore::reset() {
  base_ = Base::Null;
  length_ = 0;
  valid_.reset();
  words_.reset();
  ints_.reset();
  bits_.reset();
  bytes_.reset();
}

void FlatStore::widen(Base to) {
  if (to == base_) return;
  if (base_ == Base::Null) {
    base_ = to;
    // Every entry so far is null; placeholders of the new base make the value buffer match
    // length_.
    init_values(length_);
    return;
  }
  // Int64 to Float64, in place.
  std::uint8_t* words = words_.data();
  // Each 8-byte word is read as an int64 and rewritten as a double of that value, e.g. 3 becomes
  // 3.0.
  for (std::int64_t i = 0; i < length_; ++i) {
    std::int64_t v;
    std::memcpy(&v, words + i * 8, 8);
    const double d = static_cast<double>(v);
    std::memcpy(words + i * 8, &d, 8);
  }
  base_ = to;
}

std::shared_ptr<arrow::ArrayData> FlatStore::finish(Base as) {
  const std::shared_ptr<arrow::DataType> type = to_arrow({as, 0});
  // Counted before finish() below hands the validity buffer over.
  const std::int64_t nulls = valid_.false_count();
  if (base_ == Base::Null) {
    auto array = unwrap_arrow(arrow::MakeArrayOfNull(type, length_));
    reset();
    return array->data();
  }
  // The planner may widen an Int64 column to Float64; the conversion happens here instead of while
  // appending.
  if (as == Base::Float64 && base_ == Base::Int64) widen(Base::Float64);
  std::shared_ptr<arrow::Buffer> validity = valid_.finish();
  // Arrow reads a missing validity buffer as every entry valid, so an all-valid array carries
  // none.
  if (nulls == 0) validity = nullptr;
  std::shared_ptr<arrow::ArrayData> out;
  switch (base_) {
    case Base::Utf8: {
      auto offsets = ints_.finish();
      out = arrow::ArrayData::Make(type, length_, {validity, offsets, bytes_.finish()}, nulls);
      break;
    }
    case Base::Int64:
    case Base::Float64:
    case Base::Timestamp:
      out = arrow::ArrayData::Make(type, length_, {validity, words_.finish()}, nulls);
      break;
    case Base::Boolean:
      out = arrow::ArrayData::Make(type, length_, {validity, bits_.finish()}, nulls);
      break;
    case Base::Date32:
      out = arrow::ArrayData::Make(type, length_, {validity, ints_.finish()}, nulls);
      break;
    case Base::Null:
      break;
  }
  reset();
  return out;
}

// ---- PropertyColumn ----

bool buildable(ValueType type) {
  if (type.depth == 0) return true;
  if (type.depth > 1) return false;
  return type.base == Base::Null || type.base == Base::Utf8 || type.base == Base::Int64 ||
         type.base == Base::Float64 || type.base == Base::Boolean;
}

// Frees values that can no longer be finished; the column still counts rows.
void PropertyColumn::drop_values() {
  stored_ = false;
  flat_.reset();
  list_valid_.reset();
  list_offsets_.reset();
}

void PropertyColumn::fail(GFError error) {
  // Only the first error is kept, since errors are reported in row order.
  if (!plan_error_) plan_error_ = std::move(error);
  drop_values();
}

void PropertyColumn::pad_to(std::size_t row) {
  if (row <= rows_) return;
  const std::int64_t n = static_cast<std::int64_t>(row - rows_);
  // A gap means some rows lacked the property, so the column is nullable even when nothing is
  // stored.
  nullable_ = true;
  rows_ = row;
  if (!stored_) return;
  if (type_.depth == 0) {
    flat_.append_nulls(n);
  } else {
    list_valid_.push_n(n, false);
    // Null lists own no items: each repeats the current item count as its end offset.
    list_offsets_.push_n(static_cast<std::size_t>(n), offset_of(static_cast<std::size_t>(flat_.length())));
  }
}

// Moves the stored values to a wider type (the merge of the old and a new one).
void PropertyColumn::take_type(ValueType next) {
  const ValueType old = type_;
  type_ = next;
  if (!stored_) return;
  if (!buildable(next)) {
    drop_values();
    return;
  }
  if (next.depth == 0) {
    flat_.widen(next.base);
    return;
  }
  // Example: three null rows and then [1, 2]. The three scalar nulls become three null lists with
  // offsets 0, 0, 0, 0, the item store restarts empty and takes Int64, and storing the list adds
  // items 1 and 2 and offset 2.
  if (old.is_null()) {
    // Every row so far is null: a null list each, and no items yet.
    const std::int64_t n = flat_.length();
    flat_.reset();
    list_valid_.push_n(n, false);
    list_offsets_.push_n<std::int32_t>(static_cast<std::size_t>(n) + 1, 0);
  }
  flat_.widen(next.base);
}

void PropertyColumn::store_item(FlatStore& items, const Lit* lit) {
  switch (lit->kind) {
    case GFValue::Kind::Null: items.append_nulls(1); break;
    case GFValue::Kind::String: items.append_text(lit->text); break;
    case GFValue::Kind::Int:
      // A column already merged to Float64 can still receive Int literals; converting them keeps
      // every word a double.
      if (items.base() == Base::Float64) {
        items.append_float(static_cast<double>(lit->int_value));
      } else {
        items.append_int(lit->int_value);
      }
      break;
    case GFValue::Kind::Float: items.append_float(lit->float_value); break;
    case GFValue::Kind::Bool: items.append_bool(lit->bool_value); break;
    case GFValue::Kind::Date:
      try {
        const CivilDate d = parse_date_parts(lit->text);
        items.append_date(days_from_civil(d.year, d.month, d.day));
      } catch (const GFError& e) {
        // A bad date becomes a null entry so the store stays aligned with the rows, and storing
        // goes on; the kept error is reported later by the frame builder.
        if (!build_error_) build_error_ = e;
        items.append_nulls(1);
      }
      break;
    case GFValue::Kind::DateTime:
      try {
        items.append_int(parse_datetime_micros(lit->text));
      } catch (const GFError& e) {
        if (!build_error_) build_error_ = e;
        items.append_nulls(1);
      }
      break;
    case GFValue::Kind::List:
    case GFValue::Kind::Object:
      break;  // not buildable types: storing stopped before
  }
}

void PropertyColumn::store(const Lit* lit) {
  if (type_.depth == 0) {
    store_item(flat_, lit);
    return;
  }
  InterruptEvery interrupt(kPartsPerInterruptCheck);  // a list may hold millions
  // Literals lie flat, each with a size spanning its subtree, so the children start right after
  // the list and c->size steps over any child's own nested literals.
  for (const Lit* c = lit + 1; c < lit + lit->size; c += c->size) {
    interrupt.step();
    store_item(flat_, c);
  }
  list_valid_.push(true);
  // The end offset is the total item count so far: lists [1, 2] then [3] give offsets 0, 2, 3.
  list_offsets_.push(offset_of(static_cast<std::size_t>(flat_.length())));
}

void PropertyColumn::append(const Lit* lit) {
  // Counted first, so rows() advances even for values that fail or are skipped, keeping later
  // padding aligned.
  ++rows_;
  if (plan_error_) return;
  if (lit->kind == GFValue::Kind::Null) {
    nullable_ = true;
    if (!stored_) return;
    if (type_.depth == 0) {
      flat_.append_nulls(1);
    } else {
      list_valid_.push(false);
      list_offsets_.push(offset_of(static_cast<std::size_t>(flat_.length())));
    }
    return;
  }
  ValueType next;
  try {
    next = infer_value_type(lit, name_);
  } catch (const GFError& e) {
    fail(e);
    return;
  }
  if (next != type_) {
    // try_merge_types reports an incompatible pair without throwing; merge_types is then called
    // for the error it raises, which becomes the plan error.
    const std::optional<ValueType> merged = try_merge_types(type_, next);
    if (!merged) {
      try {
        merge_types(type_, next, name_);
      } catch (const GFError& e) {
        fail(e);
      }
      return;
    }
    // The merge can leave the type unchanged, e.g. Float64 with an Int value, and then store_item
    // converts the value.
    if (*merged != type_) take_type(*merged);
  }
  if (stored_) store(lit);
}

std::shared_ptr<arrow::Array> PropertyColumn::finish(ValueType type, std::size_t rows) {
  pad_to(rows);
  // A column whose values were all null or missing becomes an all-null array of the planner's
  // type, `rows` entries long.
  if (type_.is_null()) {
    return unwrap_arrow(arrow::MakeArrayOfNull(to_arrow(type), static_cast<std::int64_t>(rows)));
  }
  if (type.depth == 0) {
    return arrow::MakeArray(flat_.finish(type.base));
  }
  const std::int64_t n = list_valid_.length();
  const std::int64_t nulls = list_valid_.false_count();
  std::shared_ptr<arrow::Buffer> validity = list_valid_.finish();
  if (nulls == 0) validity = nullptr;
  std::shared_ptr<arrow::Buffer> offsets = list_offsets_.finish();
  // Items finish as type.base, so an open item type takes its final form and Int64 items can
  // become Float64.
  auto items = flat_.finish(type.base);
  return arrow::MakeArray(
      arrow::ArrayData::Make(to_arrow(type), n, {validity, offsets}, {items}, nulls));
}

// ---- PropertyTable ----

PropertyTable::PropertyTable()
    : index_(new_with_own_keys<HashMap<std::string, std::uint32_t>>()),
      interrupt_(kPartsPerInterruptCheck) {}

bool PropertyTable::any_error() const {
  InterruptEvery interrupt(kPartsPerInterruptCheck);
  for (const auto& c : columns_) {
    interrupt.step();
    if (c->any_error()) return true;
  }
  return false;
}

void PropertyTable::add_row(std::span<const Prop> props, std::span<const Lit> lits) {
  // New positions start at the sentinel 0xffffffff: no cached column.
  if (last_row_.size() < props.size()) last_row_.resize(props.size(), 0xffffffffu);
  for (std::size_t k = 0; k < props.size(); ++k) {
    interrupt_.step();
    const Prop& p = props[k];
    std::uint32_t col = last_row_[k];
    // A row that repeats the previous row's property order reuses its column indices without a
    // hash lookup; the name check catches a different property at the same position.
    if (col == 0xffffffffu || columns_[col]->name() != p.key) {
      auto it = index_.find(p.key);
      if (it == index_.end()) {
        col = static_cast<std::uint32_t>(columns_.size());
        columns_.push_back(std::make_unique<PropertyColumn>(std::string(p.key)));
        index_.emplace(std::string(p.key), col);
      } else {
        col = it->second;
      }
      last_row_[k] = col;
    }
    PropertyColumn& column = *columns_[col];
    // Fills the rows since this column's last value with nulls first. Columns absent from this row
    // are padded only when they next appear or when finished.
    column.pad_to(rows_);
    column.append(&lits[p.value]);
  }
  // Incremented after the loop, so every column appended above saw rows_ as this row's number.
  ++rows_;
}

}  // namespace vormid::io::gf
