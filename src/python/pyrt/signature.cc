/*
 * Parses a text signature once into a Signature: the name, an optional receiver marker, and the
 * parameters with their default objects and counts of positional parameters. bind() then maps each
 * vectorcall argument list onto those parameters, using CPython's TypeError texts. It fills
 * positional slots first, then fills the rest by keyword or default. Only when some keyword is
 * left over does it search for the cause, so the common path does no more than one keyword lookup
 * per remaining parameter. A malformed signature is an internal error raised through fail().
 */
#include "python/pyrt/signature.hpp"

#include <memory>

#include <fmt/format.h>

#include "core/internal_error.hpp"

namespace vormid::pyrt {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits the parameter list at the commas that are outside string literals.
std::vector<std::string_view> split_params(std::string_view list) {
  std::vector<std::string_view> out;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (quote != 0) {
      // Inside a literal a backslash skips the next character, so an escaped quote does not close
      // it. For example "a='x,y', b" splits into "a='x,y'" and "b".
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      out.push_back(trim(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (!trim(list).empty()) out.push_back(trim(list.substr(start)));
  return out;
}

bool is_identifier(std::string_view s) {
  // Only ASCII letters, digits and underscores are accepted, and the first character may not be a
  // digit.
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

// The object a default literal stands for, or null when the literal is not supported.
PyObject* default_object(std::string_view lit) {
  if (lit == "None") return Py_NewRef(Py_None);
  if (lit == "True") return Py_NewRef(Py_True);
  if (lit == "False") return Py_NewRef(Py_False);
  if (lit.size() >= 2 && (lit.front() == '"' || lit.front() == '\'') &&
      lit.back() == lit.front()) {
    std::string text;
    for (std::size_t i = 1; i + 1 < lit.size(); ++i) {
      char c = lit[i];
      // A backslash takes the next character literally, except that n and t become a newline and a
      // tab. The `i + 2` bound stops the closing quote from being read as escaped, so 'a\'b'
      // yields a'b.
      if (c == '\\' && i + 2 < lit.size()) {
        c = lit[++i];
        if (c == 'n') c = '\n';
        if (c == 't') c = '\t';
      }
      text.push_back(c);
    }
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  }
  std::string number(lit);
  // A '.', 'e' or 'E' selects a float, so "1e3" becomes 1000.0 and "42" becomes an int.
  bool is_float = number.find_first_of(".eE") != std::string::npos;
  if (number.find_first_not_of("0123456789+-.eE_") != std::string::npos) return nullptr;
  if (is_float) {
    Ref s = Ref::steal(PyUnicode_FromString(number.c_str()));
    return s ? PyFloat_FromString(s.get()) : nullptr;
  }
  return PyLong_FromString(number.c_str(), nullptr, 10);
}

// The value of the keyword named `name` in a vectorcall keyword list, or null.
PyObject* find_keyword(PyObject* kwnames, PyObject* const* kwvalues, Py_ssize_t nkw,
                       const std::string& name) {
  for (Py_ssize_t j = 0; j < nkw; ++j) {
    // PyTuple_GetItem returns a borrowed reference, so there is nothing to release.
    PyObject* key = PyTuple_GetItem(kwnames, j);
    if (key != nullptr && PyUnicode_Check(key) &&
        PyUnicode_CompareWithASCIIString(key, name.c_str()) == 0) {
      return kwvalues[j];
    }
  }
  return nullptr;
}

[[noreturn]] void type_error(const std::string& message) { raise(PyExc_TypeError, message); }

const char* plural(Py_ssize_t n) { return n == 1 ? "" : "s"; }

}  // namespace

void Signature::fail(const std::string& message) const {
  // A failed default conversion may leave a Python error pending; it is dropped before the
  // internal error is raised.
  PyErr_Clear();
  internal_error(fmt::format("bad text signature '{}': {}", text_, message));
}

const Signature& Signature::parse(std::string_view text) {
  // Owned here until complete, so that a malformed signature (which throws) is freed.
  std::unique_ptr<Signature> owned(new Signature());
  Signature* sig = owned.get();
  sig->text_ = std::string(text);
  std::size_t open = text.find('(');
  // Every fail() call throws, so later steps can rely on the checks that came before them.
  if (open == std::string_view::npos || text.back() != ')') sig->fail("no parameter list");
  sig->name_ = std::string(trim(text.substr(0, open)));
  if (!is_identifier(sig->name_)) sig->fail("bad name");

  // The list lies between the first '(' and the final ')'. For example "f(a, b=1, *, c=None)"
  // gives items "a", "b=1", "*" and "c=None", with min_positional_ 1 and max_positional_ 2, and c
  // keyword-only.
  std::vector<std::string_view> items = split_params(text.substr(open + 1, text.size() - open - 2));
  bool keyword_only = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view item = items[i];
    // The receiver marker is recognised only as the first item and is not added to params_, so
    // bind() never counts it.
    if (i == 0 && (item == "$self" || item == "$cls")) {
      sig->receiver_ = item == "$self" ? Receiver::Self : Receiver::Cls;
      continue;
    }
    if (item == "*") {
      if (keyword_only) sig->fail("two '*'");
      keyword_only = true;
      continue;
    }
    Param p;
    p.keyword_only = keyword_only;
    std::size_t eq = item.find('=');
    p.name = std::string(trim(item.substr(0, eq)));
    if (!is_identifier(p.name)) sig->fail(fmt::format("bad parameter '{}'", item));
    for (const Param& other : sig->params_) {
      if (other.name == p.name) sig->fail(fmt::format("parameter '{}' twice", p.name));
    }
    if (eq != std::string_view::npos) {
      p.default_value = default_object(trim(item.substr(eq + 1)));
      if (p.default_value == nullptr) sig->fail(fmt::format("unsupported default in '{}'", item));
    }
    if (!keyword_only) {
      // max_positional_ above min_positional_ means an optional positional parameter has already
      // been seen.
      if (p.default_value == nullptr && sig->max_positional_ > sig->min_positional_) {
        sig->fail("required parameter after an optional one");
      }
      ++sig->max_positional_;
      if (p.default_value == nullptr) ++sig->min_positional_;
    }
    sig->params_.push_back(std::move(p));
  }
  return *owned.release();  // lives as long as the function it describes
}

void Signature::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out) const {
  // `out` must have room for one entry per parameter.
  const auto nparams = static_cast<Py_ssize_t>(params_.size());
  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_Size(kwnames);
  // In the vectorcall layout the keyword values follow the positional arguments in the same array.
  PyObject* const* kwvalues = args + nargs;

  // Example: with 2 parameters and 3 arguments the message is "f() takes at most 2 arguments (3
  // given)"; "keyword " is inserted only when every argument was given by keyword.
  if (nargs + nkw > nparams) {
    type_error(fmt::format("{}() takes at most {} {}argument{} ({} given)", name_, nparams,
                           nargs == 0 ? "keyword " : "", plural(nparams), nargs + nkw));
  }
  if (nargs > max_positional_) {
    if (max_positional_ == 0) type_error(fmt::format("{}() takes no positional arguments", name_));
    type_error(fmt::format("{}() takes {} {} positional argument{} ({} given)", name_,
                           min_positional_ < max_positional_ ? "at most" : "exactly",
                           max_positional_, plural(max_positional_), nargs));
  }
  // Positional arguments fill the first slots as borrowed references.
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

  Py_ssize_t used = 0;
  // The remaining parameters, positional or keyword-only, are filled by keyword or else by
  // default. Once every keyword has been matched, the search is skipped.
  for (Py_ssize_t i = nargs; i < nparams; ++i) {
    const Param& p = params_[static_cast<std::size_t>(i)];
    PyObject* value = used < nkw ? find_keyword(kwnames, kwvalues, nkw, p.name) : nullptr;
    if (value != nullptr) {
      ++used;
      out[i] = value;
    } else if (p.default_value == nullptr) {
      type_error(fmt::format("{}() missing required argument '{}' (pos {})", name_, p.name, i + 1));
    } else {
      out[i] = p.default_value;
    }
  }
  // The usual case ends here: every keyword was used for a parameter past the positional ones.
  // Otherwise the loops below find the reason.
  if (used == nkw) return;

  // A keyword that names a parameter already filled by position is reported first.
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    const Param& p = params_[static_cast<std::size_t>(i)];
    if (find_keyword(kwnames, kwvalues, nkw, p.name) != nullptr) {
      type_error(fmt::format("argument for {}() given by name ('{}') and position ({})", name_,
                             p.name, i + 1));
    }
  }
  // Next come non-string keywords and names that match no parameter.
  for (Py_ssize_t j = 0; j < nkw; ++j) {
    PyObject* key = PyTuple_GetItem(kwnames, j);
    if (key == nullptr || !PyUnicode_Check(key)) type_error("keywords must be strings");
    bool known = false;
    for (const Param& p : params_) {
      known = known || PyUnicode_CompareWithASCIIString(key, p.name.c_str()) == 0;
    }
    if (!known) {
      type_error(fmt::format("'{}' is an invalid keyword argument for {}()", to_text(key), name_));
    }
  }
  // This is reached when every keyword is a string naming a parameter not given by position, yet
  // some were still not used.
  type_error(fmt::format("invalid keyword argument for {}()", name_));
}

}  // namespace vormid::pyrt
