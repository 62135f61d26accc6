#include "core/util/arrow_type_eq.hpp"

#include <utility>
#include <vector>

#include <arrow/type.h>

namespace vormid {

bool arrow_types_exactly_equal(const arrow::DataType& a, const arrow::DataType& b) {
  // Equals checks ids, parameters, child types, nullability and (asked for) metadata;
  // the walk adds the child names it leaves out.
  if (!a.Equals(b, /*check_metadata=*/true)) return false;
  std::vector<std::pair<const arrow::DataType*, const arrow::DataType*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->num_fields() != y->num_fields()) return false;
    for (int i = 0; i < x->num_fields(); ++i) {
      const auto& fx = x->field(i);
      const auto& fy = y->field(i);
      if (fx->name() != fy->name()) return false;
      pending.emplace_back(fx->type().get(), fy->type().get());
    }
  }
  return true;
}

}  // namespace vormid
