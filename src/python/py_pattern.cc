/*
 * Builds the steps of a structural pattern from Python. node and edge check their arguments and
 * move them into PyPatternNode and PyPatternEdge records. The properties return copies of the
 * fields, and the repr functions render them with the text debug helpers, quoting strings so that
 * an absent value stays distinct from the text "None".
 */
#include "python/py_pattern.hpp"

#include <utility>

#include "core/text/debug.hpp"

namespace vormid::py {

namespace {

PyPatternNode node_fn(std::string alias, std::optional<std::string> label,
                      std::optional<std::vector<std::string>> props) {
  // A props value of None becomes an empty vector, so a node never stores absent props; props=None
  // and props=[] give the same record.
  return PyPatternNode{std::move(alias), std::move(label),
                       props ? std::move(*props) : std::vector<std::string>{}};
}

PyPatternEdge edge_fn(std::optional<std::string> edge_type, std::optional<std::string> alias,
                      bool optional, std::uint32_t min_hops,
                      std::optional<std::uint32_t> max_hops) {
  // For example, edge("KNOWS", min_hops=0) raises ValueError before any record exists.
  if (min_hops == 0) pyrt::raise(PyExc_ValueError, "min_hops must be greater than zero");
  // Equal bounds are allowed: min_hops=2, max_hops=2 passes, while min_hops=3, max_hops=2 raises.
  if (max_hops && *max_hops < min_hops) {
    pyrt::raise(PyExc_ValueError, "max_hops must be greater than or equal to min_hops");
  }
  return PyPatternEdge{std::move(edge_type), std::move(alias), optional, min_hops, max_hops};
}

std::optional<std::string> quoted_option(const std::optional<std::string>& text) {
  // An absent value stays absent, so debug_option can show it apart from a present, quoted string.
  if (!text) return std::nullopt;
  return text::quote(*text);
}

std::string node_repr(const PyPatternNode& self) {
  std::vector<std::string> props;
  props.reserve(self.props.size());
  // Each prop name is quoted on its own before debug_list joins them.
  for (const std::string& p : self.props) props.push_back(text::quote(p));
  return "PatternNode(alias=" + text::quote(self.alias) +
         ", label=" + text::debug_option(quoted_option(self.label)) +
         ", props=" + text::debug_list(props) + ")";
}

std::string edge_repr(const PyPatternEdge& self) {
  std::optional<std::string> max_hops;
  // max_hops is shown as an unquoted number, and an absent max_hops stays absent.
  if (self.max_hops) max_hops = std::to_string(*self.max_hops);
  // The edge's alias is left out of its repr, as it is left out of its properties.
  return "PatternEdge(edge_type=" + text::debug_option(quoted_option(self.edge_type)) +
         ", optional=" + text::debug_bool(self.optional) +
         ", min_hops=" + std::to_string(self.min_hops) +
         ", max_hops=" + text::debug_option(max_hops) + ")";
}

// Each getter returns a copy of its field, so changing the value in Python never changes the
// record.
std::string node_alias(const PyPatternNode& self) { return self.alias; }
std::optional<std::string> node_label(const PyPatternNode& self) { return self.label; }
std::vector<std::string> node_props(const PyPatternNode& self) { return self.props; }

std::optional<std::string> edge_type(const PyPatternEdge& self) { return self.edge_type; }
bool edge_optional(const PyPatternEdge& self) { return self.optional; }
std::uint32_t edge_min_hops(const PyPatternEdge& self) { return self.min_hops; }
std::optional<std::uint32_t> edge_max_hops(const PyPatternEdge& self) { return self.max_hops; }

}  // namespace

const pyrt::ClassDef kPatternNodeClass = pyrt::class_def<PyPatternNode>({
    .doc = "",
    .methods = {},
    .properties =
        {
            pyrt::property<&node_alias>("alias"),
            pyrt::property<&node_label>("label"),
            pyrt::property<&node_props>("props"),
        },
    .slots = {pyrt::unary<Py_tp_repr, &node_repr>()},
});

// The edge's alias has no property: only match_pattern reads it.
const pyrt::ClassDef kPatternEdgeClass = pyrt::class_def<PyPatternEdge>({
    .doc = "",
    .methods = {},
    .properties =
        {
            pyrt::property<&edge_type>("edge_type"),
            pyrt::property<&edge_optional>("optional"),
            pyrt::property<&edge_min_hops>("min_hops"),
            pyrt::property<&edge_max_hops>("max_hops"),
        },
    .slots = {pyrt::unary<Py_tp_repr, &edge_repr>()},
});

const pyrt::Callable kNodeFunction =
    pyrt::function<&node_fn>("node(alias, label=None, props=None)");
// Everything after edge_type is keyword-only; min_hops defaults to 1, which the check in edge_fn
// accepts.
const pyrt::Callable kEdgeFunction = pyrt::function<&edge_fn>(
    "edge(edge_type=None, *, alias=None, optional=False, min_hops=1, max_hops=None)");

}  // namespace vormid::py
