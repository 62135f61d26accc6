// The Python class NodeFrame: a node table held through a shared handle.
#pragma once

#include <memory>
#include <string_view>

#include "python/pyrt/def.hpp"

namespace arrow {
class Array;
}

namespace vormid {
class NodeFrame;
}

namespace vormid::py {

// The node table never changes, so objects may share it; copying the handle never
// copies the table.
struct PyNodeFrame {
  static constexpr std::string_view py_name = "NodeFrame";
  std::shared_ptr<const NodeFrame> frame;

  static PyNodeFrame make(NodeFrame frame);
};

extern const pyrt::ClassDef kNodeFrameClass;

// `column_values` of NodeFrame and EdgeFrame: KeyError "column not found: {}" for a null
// column, else the column handed to pyarrow and turned into a list with `to_pylist`.
pyrt::Ref column_to_pylist(const std::shared_ptr<arrow::Array>& column, std::string_view name);

}  // namespace vormid::py
