/*
 * Reads one JSON record into caller-owned targets by giving nlohmann's SAX parser a RecordReader
 * as its event handler. read_json_record passes two CountingIterators that share one Cursor, so
 * the reader always knows how far the parser has read and can turn that into a line and column.
 * The reader tracks nesting depth. Events at depth 1 decide which field a value or container
 * belongs to, and deeper events are routed by a Mode chosen when the field's container opened. The
 * first failure is stored and stops the parse, and read_json_record then throws it as ParseError.
 */
#include "io/gfb/json_record.hpp"

#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/float_text.hpp"
#include "io/gfb/json_text.hpp"

namespace vormid::io::gfb {
namespace {

using Json = nlohmann::ordered_json;

// The parser copies the iterators it is given; both copies share one cursor, so the
// reader can tell at every event how far the parser has read (for the message).
struct Cursor {
  // The next unread byte of the text; only CountingIterator's increments move it.
  const char* pos;
};

// An input iterator whose position lives in the shared Cursor, so every copy the parser makes
// advances together; the end iterator has no cursor and stands at end_.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(Cursor* cursor, const char* end) : cursor_(cursor), end_(end) {}
  reference operator*() const { return *cursor_->pos; }
  CountingIterator& operator++() {
    ++cursor_->pos;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++cursor_->pos;
    return before;
  }
  // Both operators compare positions: the live iterator's cursor position against the end
  // iterator's fixed end pointer, which is how the parser sees the end of the text.
  bool operator==(const CountingIterator& o) const { return where() == o.where(); }
  bool operator!=(const CountingIterator& o) const { return where() != o.where(); }

 private:
  const char* where() const { return cursor_ != nullptr ? cursor_->pos : end_; }
  Cursor* cursor_;    // null in the end iterator
  const char* end_;   // used by the end iterator only
};

// One scalar event of the parser.
struct Scalar {
  // type says which member holds the value; s points at the parser's own string, which a target or
  // list may move from.
  enum class Type { Null, Bool, Unsigned, Integer, Float, String } type;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string* s = nullptr;
};

// Renders a value in the wording of the messages: for example Unsigned 70000 becomes integer
// `70000`, and the string 12 becomes string "12" with JSON quoting.
std::string describe(const Scalar& v) {
  switch (v.type) {
    case Scalar::Type::Null:
      return "null";
    case Scalar::Type::Bool:
      return fmt::format("boolean `{}`", v.b ? "true" : "false");
    case Scalar::Type::Unsigned:
      return fmt::format("integer `{}`", v.u);
    case Scalar::Type::Integer:
      return fmt::format("integer `{}`", v.i);
    case Scalar::Type::Float:
      return fmt::format("floating point `{}`", text::float_debug(v.f));
    case Scalar::Type::String: {
      std::string quoted;
      append_json_string(quoted, *v.s);  // the parser only hands over valid UTF-8
      return "string " + quoted;
    }
  }
  return "value";
}

const char* container_name(bool is_object) { return is_object ? "map" : "sequence"; }

// What a target accepts, as the messages name it.
std::string expected_text(const FieldTarget& target) {
  // One overload per FieldTarget alternative, so std::visit stops compiling if an alternative is
  // added without a name here.
  struct Visitor {
    const char* operator()(std::uint16_t*) const { return "u16"; }
    const char* operator()(std::uint64_t*) const { return "u64"; }
    const char* operator()(bool*) const { return "a boolean"; }
    const char* operator()(std::string*) const { return "a string"; }
    const char* operator()(std::vector<std::string>*) const { return "a sequence"; }
    const char* operator()(IdRowMap*) const { return "a map"; }
    const char* operator()(JsonObjectMap*) const { return "a map"; }
  };
  return std::visit(Visitor{}, target);
}

// SAX handler for one record. Every event returns false to stop the parser, and fail keeps only
// the first problem, so later calls cannot replace its message.
class RecordReader {
 public:
  RecordReader(std::string_view text, const Cursor& cursor, std::string_view record,
               std::span<const RecordField> fields)
      : text_(text), cursor_(cursor), record_(record), fields_(fields), seen_(fields.size()) {}

  const std::string& error() const { return error_; }

  // ---- the parser's events -----------------------------------------------------------
  bool null() { return scalar({Scalar::Type::Null}); }
  bool boolean(bool b) {
    Scalar v{Scalar::Type::Bool};
    v.b = b;
    return scalar(v);
  }
  bool number_integer(std::int64_t i) {
    // Marks the event as a number so that a failure while handling it points at the number's last
    // character; scalar clears the flag again.
    number_ = true;
    Scalar v{Scalar::Type::Integer};
    v.i = i;
    return scalar(v);
  }
  bool number_unsigned(std::uint64_t u) {
    number_ = true;
    Scalar v{Scalar::Type::Unsigned};
    v.u = u;
    return scalar(v);
  }
  bool number_float(double f, const std::string&) {
    number_ = true;
    Scalar v{Scalar::Type::Float};
    v.f = f;
    return scalar(v);
  }
  bool string(std::string& s) {
    Scalar v{Scalar::Type::String};
    // Passed by pointer so a target, list or JSON value can take the string by move rather than by
    // copy.
    v.s = &s;
    return scalar(v);
  }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // At depth 1 a key selects the field for the next value, or kSkip when it is not listed; a
  // listed key seen before fails as a duplicate. Deeper keys are kept in pending_key_ for id maps
  // and JSON objects.
  bool key(std::string& k) {
    if (depth_ == 1) {
      current_ = kSkip;
      for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (fields_[f].name != k) continue;
        if (seen_[f]) return fail(fmt::format("duplicate field `{}`", k));
        seen_[f] = true;
        current_ = static_cast<int>(f);
        break;
      }
    } else {
      pending_key_ = std::move(k);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The parser's text reads "[json.exception.parse_error.N] parse error at line L,
    // column C: DETAIL"; keep DETAIL and give the position in this reader's form.
    const std::string what = ex.what();
    std::string detail = what;
    if (const auto col = what.find("column "); col != std::string::npos) {
      if (const auto colon = what.find(": ", col); colon != std::string::npos) {
        detail = what.substr(colon + 2);
      }
    } else if (const auto bracket = what.find("] "); bracket != std::string::npos) {
      detail = what.substr(bracket + 2);
    }
    return fail(detail);
  }

 private:
  // Field index meaning no listed field: unknown keys, and array elements past the last field.
  static constexpr int kSkip = -1;
  // How values inside a field's container, at depth 2 and below, are handled; Skip covers unlisted
  // fields and everything nested in them.
  enum class Mode { Skip, StringList, IdRows, JsonObject };

  bool fail(std::string problem) {
    if (!error_.empty()) return false;
    std::size_t offset = static_cast<std::size_t>(cursor_.pos - text_.data());
    // The parser knows a number has ended only once it has read the character after
    // it: point at the number's last character instead.
    if (number_ && offset > 0 && std::string_view("0123456789.eE+-").find(text_[offset - 1]) ==
                                     std::string_view::npos) {
      --offset;
    }
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = fmt::format("{} at line {} column {}", problem, line, offset - line_start);
    return false;
  }

  bool invalid_type(const std::string& what, const std::string& expected) {
    return fail(fmt::format("invalid type: {}, expected {}", what, expected));
  }

  // The field that a value directly inside the record belongs to.
  int field_of_value() {
    if (form_object_) return current_;
    const std::size_t index = elements_++;
    return index < fields_.size() ? static_cast<int>(index) : kSkip;
  }

  bool scalar(const Scalar& v) {
    const bool ok = scalar_value(v);
    // Cleared after every scalar so a failure in a later event that is not a number is not shifted
    // back.
    number_ = false;
    return ok;
  }

  bool scalar_value(const Scalar& v) {
    // A bare scalar as the whole document is a wrong type for the struct; at depth 1 it goes to
    // its field's target, and values of unlisted fields are dropped.
    if (depth_ == 0) return invalid_type(describe(v), fmt::format("struct {}", record_));
    if (depth_ == 1) {
      const int f = field_of_value();
      return f == kSkip || assign(fields_[static_cast<std::size_t>(f)].target, v);
    }
    switch (mode_) {
      case Mode::Skip:
        return true;
      case Mode::StringList:
        if (v.type != Scalar::Type::String) return invalid_type(describe(v), "a string");
        list_->push_back(std::move(*v.s));
        return true;
      case Mode::IdRows:
        // Only unsigned values up to 4294967295 are rows. 4294967296 or a negative integer is an
        // invalid value, and any other type is an invalid type, as in assign_unsigned.
        if (v.type == Scalar::Type::Unsigned && v.u <= std::numeric_limits<std::uint32_t>::max()) {
          // set is used, so the map owns the unescaped key and needs no text kept alive; a
          // repeated key overwrites the earlier row.
          rows_->set(std::move(pending_key_), static_cast<std::uint32_t>(v.u));
          return true;
        }
        if (v.type == Scalar::Type::Unsigned || v.type == Scalar::Type::Integer) {
          return fail(fmt::format("invalid value: {}, expected u32", describe(v)));
        }
        return invalid_type(describe(v), "u32");
      case Mode::JsonObject:
        insert_json(to_json(v));
        return true;
    }
    return true;
  }

  static Json to_json(const Scalar& v) {
    switch (v.type) {
      case Scalar::Type::Null:
        return Json(nullptr);
      case Scalar::Type::Bool:
        return Json(v.b);
      case Scalar::Type::Unsigned:
        return Json(v.u);
      case Scalar::Type::Integer:
        return Json(v.i);
      case Scalar::Type::Float:
        return Json(v.f);
      case Scalar::Type::String:
        return Json(std::move(*v.s));
    }
    return Json();
  }

  // For u16, 70000 gives invalid value: integer `70000`, expected u16, -1 arrives as Integer and
  // gets the same kind of message, and a string gets invalid type.
  template <class T>
  bool assign_unsigned(T* out, const Scalar& v, const char* name) {
    if (v.type == Scalar::Type::Unsigned && v.u <= std::numeric_limits<T>::max()) {
      *out = static_cast<T>(v.u);
      return true;
    }
    if (v.type == Scalar::Type::Unsigned || v.type == Scalar::Type::Integer) {
      return fail(fmt::format("invalid value: {}, expected {}", describe(v), name));
    }
    return invalid_type(describe(v), name);
  }

  // Only scalar targets are filled here; a scalar given for a list or map target is an invalid
  // type naming what that target expects.
  bool assign(const FieldTarget& target, const Scalar& v) {
    if (auto* p = std::get_if<std::uint16_t*>(&target)) return assign_unsigned(*p, v, "u16");
    if (auto* p = std::get_if<std::uint64_t*>(&target)) return assign_unsigned(*p, v, "u64");
    if (auto* p = std::get_if<bool*>(&target)) {
      if (v.type != Scalar::Type::Bool) return invalid_type(describe(v), "a boolean");
      **p = v.b;
      return true;
    }
    if (auto* p = std::get_if<std::string*>(&target)) {
      if (v.type != Scalar::Type::String) return invalid_type(describe(v), "a string");
      **p = std::move(*v.s);
      return true;
    }
    return invalid_type(describe(v), expected_text(target));
  }

  // The first container becomes the record and fixes its form. At depth 1 the container must match
  // its field: an array for a string list, an object for an id map or JSON object. The target is
  // cleared first so earlier contents are dropped. Deeper, string lists and id maps refuse
  // nesting, and JSON objects push the new container so later values go inside it.
  bool open(bool is_object) {
    if (depth_ == 0) {
      form_object_ = is_object;
      depth_ = 1;
      return true;
    }
    if (depth_ == 1) {
      const int f = field_of_value();
      if (f == kSkip) {
        mode_ = Mode::Skip;
      } else {
        const FieldTarget& target = fields_[static_cast<std::size_t>(f)].target;
        if (auto* p = std::get_if<std::vector<std::string>*>(&target); p && !is_object) {
          mode_ = Mode::StringList;
          list_ = *p;
          list_->clear();
        } else if (auto* q = std::get_if<IdRowMap*>(&target); q && is_object) {
          mode_ = Mode::IdRows;
          rows_ = *q;
          rows_->clear();
        } else if (auto* r = std::get_if<JsonObjectMap*>(&target); r && is_object) {
          mode_ = Mode::JsonObject;
          object_ = *r;
          object_->clear();
        } else {
          return invalid_type(container_name(is_object), expected_text(target));
        }
      }
      ++depth_;
      return true;
    }
    switch (mode_) {
      case Mode::Skip:
        break;
      case Mode::StringList:
        return invalid_type(container_name(is_object), "a string");
      case Mode::IdRows:
        return invalid_type(container_name(is_object), "u32");
      case Mode::JsonObject:
        json_stack_.push_back(insert_json(is_object ? Json::object() : Json::array()));
        break;
    }
    ++depth_;
    return true;
  }

  // depth_ is decremented first, so it then names the enclosing level: 2 or more means a nested
  // container ended (popped only in JsonObject mode, as Skip pushed nothing), 1 means a field's
  // container ended, and 0 means the record ended.
  bool close() {
    --depth_;
    if (depth_ >= 2) {
      if (mode_ == Mode::JsonObject) json_stack_.pop_back();
      return true;
    }
    if (depth_ == 1) return true;  // a field's container ended
    // The record itself ended.
    if (form_object_) {
      // Fields are checked in listed order, so the first missing one is the one reported.
      for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (!seen_[f]) return fail(fmt::format("missing field `{}`", fields_[f].name));
      }
    } else if (elements_ != fields_.size()) {
      return fail(fmt::format("invalid length {}, expected struct {} with {} elements", elements_,
                              record_, fields_.size()));
    }
    return true;
  }

  // Places a value of an object-of-anything field: directly under the pending key of
  // the field's object, or into the innermost open container.
  Json* insert_json(Json value) {
    // With no nested container open, the value belongs directly to the field's std::map under the
    // pending key, and a repeated key keeps the last value. Each returned pointer stays usable
    // while it is on json_stack_, because only the innermost open container receives values and
    // its parent is not changed until it is popped.
    if (json_stack_.empty()) {
      Json& slot = (*object_)[pending_key_];
      slot = std::move(value);
      return &slot;
    }
    Json& top = *json_stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    Json& slot = top[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  std::string_view text_;
  // The Cursor the iterators advance, read by fail to locate an error.
  const Cursor& cursor_;
  std::string_view record_;
  std::span<const RecordField> fields_;
  std::vector<bool> seen_;
  std::string error_;

  std::size_t depth_ = 0;       // open containers
  bool form_object_ = true;     // the record as an object (else as an array)
  int current_ = kSkip;         // field of the value after the last record key
  std::size_t elements_ = 0;    // values seen in the array form
  Mode mode_ = Mode::Skip;      // what the field container being read is
  // The target of the field container being read; open sets the one that matches mode_.
  std::vector<std::string>* list_ = nullptr;
  IdRowMap* rows_ = nullptr;
  JsonObjectMap* object_ = nullptr;
  std::vector<Json*> json_stack_;  // open containers inside an object-of-anything field
  // The last key read below depth 1, used by id map and JSON object values.
  std::string pending_key_;
  bool number_ = false;  // the event being handled is a number
};

}  // namespace

void read_json_record(std::string_view text, std::string_view record_name,
                      std::span<const RecordField> fields) {
  Cursor cursor{text.data()};
  RecordReader reader(text, cursor, record_name, fields);
  CountingIterator first(&cursor, nullptr);
  CountingIterator last(nullptr, text.data() + text.size());
  // strict makes the parser refuse anything but whitespace after the value, and with
  // ignore_comments false, comments are syntax errors.
  const bool ok = Json::sax_parse(first, last, &reader, Json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    // A generic message is used if the reader stored none.
    throw GFError::parse_error(reader.error().empty() ? "invalid JSON" : reader.error());
  }
}

}  // namespace vormid::io::gfb
