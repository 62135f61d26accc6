#include "io/parquet_types.hpp"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <arrow/api.h>
#include <arrow/util/bit_run_reader.h>
#include <arrow/util/bitmap_ops.h>
#include <arrow/util/int_util_overflow.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/internal_error.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/text/debug.hpp"
#include "core/util/interrupt.hpp"

namespace vormid::io {
namespace {

// The layout of an array of `type`: an extension type's storage, else the type itself.
const arrow::DataType& layout_of(const arrow::DataType& type) {
  const arrow::DataType* t = &type;
  while (t->id() == arrow::Type::EXTENSION) {
    t = static_cast<const arrow::ExtensionType&>(*t).storage_type().get();
  }
  return *t;
}

// The child types the walk below descends into. Dictionaries, unions and run-end
// encoded arrays are not entered: the writer refuses the ones that could hide a
// fixed-size list (nested dictionary values, every union and run-end encoding).
bool walked(arrow::Type::type id) {
  switch (id) {
    case arrow::Type::LIST:
    case arrow::Type::LARGE_LIST:
    case arrow::Type::LIST_VIEW:
    case arrow::Type::LARGE_LIST_VIEW:
    case arrow::Type::MAP:
    case arrow::Type::FIXED_SIZE_LIST:
    case arrow::Type::STRUCT:
      return true;
    default:
      return false;
  }
}

// The types within `root` (itself included) that hold a fixed-size list the walk
// reaches: one pass over the type tree, children before parents, on a stack of its
// own. A type object met twice (a shared child) is worked out once.
using TypeSet = std::unordered_set<const arrow::DataType*>;

TypeSet types_holding_fixed_size_list(const arrow::DataType& root) {
  TypeSet holding;
  TypeSet done;
  struct Frame {
    const arrow::DataType* type;
    bool expanded;
  };
  std::vector<Frame> stack{{&root, false}};
  while (!stack.empty()) {
    const Frame top = stack.back();
    const arrow::DataType& layout = layout_of(*top.type);
    if (!walked(layout.id()) || done.count(top.type) > 0) {
      stack.pop_back();
      continue;
    }
    if (!top.expanded) {
      stack.back().expanded = true;
      for (const auto& f : layout.fields()) stack.push_back({f->type().get(), false});
      continue;
    }
    bool holds = layout.id() == arrow::Type::FIXED_SIZE_LIST;
    for (const auto& f : layout.fields()) holds = holds || holding.count(f->type().get()) > 0;
    if (holds) holding.insert(top.type);
    done.insert(top.type);
    stack.pop_back();
  }
  return holding;
}

// Rows of an array by its own logical index: [begin, end).
struct Range {
  std::int64_t begin;
  std::int64_t end;
};

// Appends [begin, end) to `ranges`, joined to the last range when they touch; empty
// ranges are dropped.
void add_range(std::vector<Range>& ranges, std::int64_t begin, std::int64_t end) {
  if (begin >= end) return;
  if (!ranges.empty() && ranges.back().end == begin) {
    ranges.back().end = end;
  } else {
    ranges.push_back({begin, end});
  }
}

// True when a row within `ranges` is null. The null count first: most arrays have none.
bool null_within(const arrow::ArrayData& data, const std::vector<Range>& ranges) {
  if (ranges.empty() || data.GetNullCount() == 0) return false;
  if (data.buffers[0] == nullptr) return true;  // nulls without a bitmap: every row is null
  const std::uint8_t* bits = data.buffers[0]->data();
  InterruptEvery interrupt(1 << 12);
  for (const Range& r : ranges) {
    interrupt.step();
    const std::int64_t length = r.end - r.begin;
    if (arrow::internal::CountSetBits(bits, data.offset + r.begin, length) != length) return true;
  }
  return false;
}

// Calls f(begin, end) for each run of non-null rows within `ranges` (the ranges whole
// when `all_valid`; none when nulls come without a bitmap, where every row is null).
template <class F>
void for_each_valid_run(const arrow::ArrayData& data, const std::vector<Range>& ranges,
                        bool all_valid, F f) {
  if (!all_valid && data.buffers[0] == nullptr) return;
  InterruptEvery interrupt(1 << 12);
  for (const Range& r : ranges) {
    interrupt.step();
    if (all_valid) {
      f(r.begin, r.end);
      continue;
    }
    arrow::internal::SetBitRunReader reader(data.buffers[0]->data(), data.offset + r.begin,
                                            r.end - r.begin);
    for (auto run = reader.NextRun(); !run.AtEnd(); run = reader.NextRun()) {
      interrupt.step();
      f(r.begin + run.position, r.begin + run.position + run.length);
    }
  }
}

// The items of a list-like array (lists, large lists, maps: offsets in order) that
// the file holds: those of the non-null rows within `ranges`.
template <class Offset>
std::vector<Range> list_items(const arrow::ArrayData& data, const std::vector<Range>& ranges,
                              bool all_valid) {
  const Offset* offsets = data.GetValues<Offset>(1);
  std::vector<Range> items;
  for_each_valid_run(data, ranges, all_valid, [&](std::int64_t begin, std::int64_t end) {
    add_range(items, offsets[begin], offsets[end]);
  });
  return items;
}

// As list_items for list views, whose rows each give their own offset and size.
template <class Offset>
std::vector<Range> list_view_items(const arrow::ArrayData& data, const std::vector<Range>& ranges,
                                   bool all_valid) {
  const Offset* offsets = data.GetValues<Offset>(1);
  const Offset* sizes = data.GetValues<Offset>(2);
  std::vector<Range> items;
  InterruptEvery interrupt(1 << 14);
  for_each_valid_run(data, ranges, all_valid, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      interrupt.step();
      add_range(items, offsets[i], std::int64_t{offsets[i]} + sizes[i]);
    }
  });
  return items;
}

// The items of a fixed-size list of `size` whose rows within `ranges` are all non-null.
std::vector<Range> fixed_size_items(const arrow::ArrayData& data, std::int64_t size,
                                    const std::vector<Range>& ranges) {
  std::vector<Range> items;
  for (const Range& r : ranges) {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    if (arrow::internal::MultiplyWithOverflow(data.offset + r.begin, size, &begin) ||
        arrow::internal::MultiplyWithOverflow(data.offset + r.end, size, &end)) {
      internal_error("a fixed-size list of a checked table reaches past 64-bit item numbers");
    }
    add_range(items, begin, end);
  }
  return items;
}

GFError refused(std::string_view column, std::string_view table, const std::string& what) {
  return GFError::unsupported_operation(fmt::format(
      "cannot write column {}{} to Parquet: it has null values of type {}, which the Parquet "
      "reader refuses",
      text::quote(column), table.empty() ? std::string() : fmt::format(" of the {} table", table),
      what));
}

void check_column(const arrow::Array& column, std::string_view name, std::string_view table) {
  const auto holding = types_holding_fixed_size_list(*column.type());
  if (holding.count(column.type().get()) == 0) return;

  // Types are taken from the column's type tree, the one `holding` knows, never from
  // the arrays: an array's child may carry an equal type object of its own.
  struct Task {
    const arrow::ArrayData* data;
    const arrow::DataType* type;
    std::vector<Range> rows;  // the rows the file holds, by the array's logical index
    // A struct above, with no list between, that is null at a row the file holds.
    const arrow::DataType* null_struct;
  };
  std::vector<Task> stack;
  stack.push_back({column.data().get(), column.type().get(), {}, nullptr});
  add_range(stack.back().rows, 0, column.length());
  while (!stack.empty()) {
    check_interrupt();
    Task task = std::move(stack.back());
    stack.pop_back();
    // A null struct above still reaches a fixed-size list when every row is null.
    if (task.rows.empty() && task.null_struct == nullptr) continue;
    const arrow::ArrayData& data = *task.data;
    const arrow::DataType& layout = layout_of(*task.type);
    const auto push_children = [&](std::vector<Range> rows, const arrow::DataType* null_struct) {
      const std::size_t n = data.child_data.size();
      if (n != static_cast<std::size_t>(layout.num_fields())) {
        internal_error("an array of a checked table has children its type does not name");
      }
      for (std::size_t i = 0; i < n; ++i) {
        const arrow::DataType* child = layout.field(static_cast<int>(i))->type().get();
        if (holding.count(child) == 0) continue;
        stack.push_back(
            {data.child_data[i].get(), child, i + 1 < n ? rows : std::move(rows), null_struct});
      }
    };
    const bool has_nulls = null_within(data, task.rows);
    switch (layout.id()) {
      case arrow::Type::FIXED_SIZE_LIST: {
        if (task.null_struct != nullptr) {
          throw refused(name, table, text::arrow_type_name(*task.null_struct) +
                                         " with a fixed-size list inside");
        }
        if (has_nulls) throw refused(name, table, text::arrow_type_name(*task.type));
        const auto size = static_cast<const arrow::FixedSizeListType&>(layout).list_size();
        push_children(fixed_size_items(data, size, task.rows), nullptr);
        break;
      }
      case arrow::Type::STRUCT: {
        // A child's logical row i is the struct's row i shifted by the struct's offset;
        // the rows where the struct is null hold no value below it.
        std::vector<Range> rows;
        for_each_valid_run(data, task.rows, !has_nulls, [&](std::int64_t begin, std::int64_t end) {
          add_range(rows, data.offset + begin, data.offset + end);
        });
        const arrow::DataType* null_struct = task.null_struct;
        if (null_struct == nullptr && has_nulls) null_struct = task.type;
        push_children(std::move(rows), null_struct);
        break;
      }
      case arrow::Type::LIST:
      case arrow::Type::MAP:
        push_children(list_items<std::int32_t>(data, task.rows, !has_nulls), nullptr);
        break;
      case arrow::Type::LARGE_LIST:
        push_children(list_items<std::int64_t>(data, task.rows, !has_nulls), nullptr);
        break;
      case arrow::Type::LIST_VIEW:
        push_children(list_view_items<std::int32_t>(data, task.rows, !has_nulls), nullptr);
        break;
      case arrow::Type::LARGE_LIST_VIEW:
        push_children(list_view_items<std::int64_t>(data, task.rows, !has_nulls), nullptr);
        break;
      default:
        break;
    }
  }
}

}  // namespace

void check_parquet_writable(const arrow::RecordBatch& batch, std::string_view table) {
  for (int c = 0; c < batch.num_columns(); ++c) {
    check_column(*batch.column(c), batch.schema()->field(c)->name(), table);
  }
}

}  // namespace vormid::io
