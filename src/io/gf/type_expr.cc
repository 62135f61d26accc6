/*
 * Turns a declared type text into a GFType without recursion. A first loop peels trailing '?' and
 * "List<...>" wrappers from the outside in, recording each as a layer, until it reaches a bare
 * "List" or a scalar name. A second loop then puts the layers back onto that base from the
 * innermost out and refuses an Optional directly inside an Optional or a List. Every failure goes
 * through invalid, which puts the failing text into the message.
 */
#include "io/gf/type_expr.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"

namespace vormid::io::gf {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

[[noreturn]] void invalid(std::string_view format, std::string_view text) {
  throw GFError::invalid_type(fmt::format(fmt::runtime(format), text));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

GFType parse_type_expr_text(std::string_view text) {
  // Peel the wrappers from the outside in, then build the type from the inside out,
  // checking each wrapper as it is put on (the order a recursive reading would check
  // them in).
  struct Layer {
    bool optional;  // else List
    std::string_view text;
  };
  std::vector<Layer> layers;
  std::string_view t = text;
  GFType base = GFType::any();
  for (;;) {
    // An empty text is unknown. This also covers what is left inside "List<>" or by a lone "?".
    if (t.empty()) invalid("unknown type expression: {}", t);
    if (t.back() == '?') {
      layers.push_back({true, t});
      // Drops the '?' and trims again, so "Int ?" reads as an optional Int.
      t = trim_white_space(t.substr(0, t.size() - 1));
      continue;
    }
    if (t == "List") {
      // A bare "List" is a list of Any and has no inner text, so peeling stops here.
      base = GFType::list(GFType::any());
      break;
    }
    // Six characters is the least that fits "List<" and ">"; "List<Int>" leaves "Int" to peel.
    if (t.size() >= 6 && t.substr(0, 5) == "List<" && t.back() == '>') {
      layers.push_back({false, t});
      t = trim_white_space(t.substr(5, t.size() - 6));
      continue;
    }
    static constexpr std::pair<std::string_view, GFType::Kind> kScalars[] = {
        {"String", GFType::Kind::String},     {"Int", GFType::Kind::Int},
        {"Float", GFType::Kind::Float},       {"Bool", GFType::Kind::Bool},
        {"Date", GFType::Kind::Date},         {"DateTime", GFType::Kind::DateTime},
        {"Duration", GFType::Kind::Duration}, {"Any", GFType::Kind::Any},
    };
    bool found = false;
    for (const auto& [name, kind] : kScalars) {
      if (t == name) {
        base = GFType::scalar(kind);
        found = true;
        break;
      }
    }
    if (!found) invalid("unknown type expression: {}", t);
    break;
  }
  // "List<Int?>?" peels to the layers optional "List<Int?>?", list "List<Int?>" and optional
  // "Int?" over the base Int. Going back out, Int becomes optional, and the list layer then fails
  // with the text "List<Int?>".
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    if (it->optional) {
      if (base.is_optional()) invalid("nested optional is not allowed: {}", it->text);
      base = GFType::optional(std::move(base));
    } else {
      if (base.is_optional()) invalid("List<Optional<T>> is not allowed: {}", it->text);
      base = GFType::list(std::move(base));
    }
  }
  return base;
}

}  // namespace vormid::io::gf
