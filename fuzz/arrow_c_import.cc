// Hostile arrays through the Arrow C data interface: the bytes describe a schema and an
// array (types, lengths, offsets, null counts, buffer contents, children, dictionaries),
// which go through the import the Python layer uses (import_c_batch / import_c_array)
// and then through what reads imported tables: every cell's text, the node and edge
// tables and their joins.
//
// The C interface cannot say how large a buffer is: the consumer computes it from the
// layout, and a producer promises allocations that large. The harness keeps that promise
// exactly (each buffer is its own allocation of exactly the size the layout gives, so
// ASan sees one byte past it) and breaks everything else: offsets, lengths, null counts,
// child lengths, union ids, run ends, dictionary indices, UTF-8, buffer counts and, in
// the raw mode, the format strings themselves.
//
// Input (read front to back; missing bytes read as zero):
//   mode byte: bit 0 = import as a record batch (else as an array), bit 1 = raw formats
//   type tree: one byte per choice (kinds table, child counts, then a byte whose low six
//   bits pick the name and whose high bit makes the field nullable)
//   array tree, in the same order: length, offset, null count, flags, then the contents
//   of each buffer, children and dictionary after.
// fuzz/seeds/arrow_c_import.py writes the seed corpus in this form.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <iterator>
#include <vector>

#include <arrow/api.h>
#include <arrow/c/abi.h>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/text/value_text.hpp"
#include "io/arrow_c_import.hpp"

namespace {

using vormid::EdgeFrame;
using vormid::GFError;
using vormid::NodeFrame;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  void fill(std::uint8_t* out, std::size_t n) {
    const std::size_t k = std::min(n, size_ - pos_);
    if (k > 0) std::memcpy(out, data_ + pos_, k);
    std::memset(out + k, 0, n - k);
    pos_ += k;
  }
  std::string text(std::size_t max) {
    std::string s(byte() % (max + 1), '\0');
    fill(reinterpret_cast<std::uint8_t*>(s.data()), s.size());
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// ---- types ------------------------------------------------------------------------------

enum class Kind {
  Null, Bits, Fixed, Binary, View, List, ListView, FixedList, Struct, Map,
  SparseUnion, DenseUnion, RunEnd, Dictionary, Raw
};

struct Entry {
  const char* format;
  Kind kind;
  int width;  // bytes per value (Fixed), per offset (Binary, List, ListView), list size
};

constexpr Entry kLeaves[] = {
    {"n", Kind::Null, 0},         {"b", Kind::Bits, 0},          {"c", Kind::Fixed, 1},
    {"C", Kind::Fixed, 1},        {"s", Kind::Fixed, 2},         {"S", Kind::Fixed, 2},
    {"i", Kind::Fixed, 4},        {"I", Kind::Fixed, 4},         {"l", Kind::Fixed, 8},
    {"L", Kind::Fixed, 8},        {"e", Kind::Fixed, 2},         {"f", Kind::Fixed, 4},
    {"g", Kind::Fixed, 8},        {"z", Kind::Binary, 4},        {"Z", Kind::Binary, 8},
    {"u", Kind::Binary, 4},       {"U", Kind::Binary, 8},        {"vz", Kind::View, 0},
    {"vu", Kind::View, 0},        {"w:3", Kind::Fixed, 3},       {"d:5,2", Kind::Fixed, 16},
    {"d:40,3,256", Kind::Fixed, 32}, {"tdD", Kind::Fixed, 4},    {"tdm", Kind::Fixed, 8},
    {"tts", Kind::Fixed, 4},      {"ttm", Kind::Fixed, 4},       {"ttu", Kind::Fixed, 8},
    {"ttn", Kind::Fixed, 8},      {"tss:", Kind::Fixed, 8},      {"tsu:UTC", Kind::Fixed, 8},
    {"tsn:Europe/Paris", Kind::Fixed, 8}, {"tDs", Kind::Fixed, 8}, {"tDu", Kind::Fixed, 8},
    {"tiM", Kind::Fixed, 4},      {"tiD", Kind::Fixed, 8},       {"tin", Kind::Fixed, 16},
};
constexpr Entry kNested[] = {
    {"+l", Kind::List, 4},        {"+L", Kind::List, 8},         {"+vl", Kind::ListView, 4},
    {"+vL", Kind::ListView, 8},   {"+w:2", Kind::FixedList, 2},  {"+s", Kind::Struct, 0},
    {"+m", Kind::Map, 4},         {"+us:0,1", Kind::SparseUnion, 0},
    {"+ud:0,1", Kind::DenseUnion, 0}, {"+r", Kind::RunEnd, 0},   {"", Kind::Dictionary, 0},
};
constexpr Entry kIndices[] = {{"c", Kind::Fixed, 1}, {"C", Kind::Fixed, 1}, {"s", Kind::Fixed, 2},
                              {"i", Kind::Fixed, 4}, {"l", Kind::Fixed, 8}, {"L", Kind::Fixed, 8}};
constexpr const char* kNames[] = {"_id", "_label", "_src", "_dst", "_type", "_direction",
                                  "item", "a", "b", "", "key", "value"};
constexpr std::size_t kMaxDepth = 4;

struct Type {
  std::string format;
  Kind kind = Kind::Null;
  int width = 0;
  std::string name;
  std::int64_t flags = 0;
  std::vector<Type> children;
  std::unique_ptr<Type> dictionary;  // the value type of a dictionary
};

template <std::size_t N>
const Entry& pick(const Entry (&table)[N], Bytes& in) {
  return table[in.byte() % N];
}

Type make_type(Bytes& in, std::size_t depth, bool raw);

Type leaf_or_nested(Bytes& in, std::size_t depth) {
  const std::uint8_t choice = in.byte();
  const bool nested = depth < kMaxDepth && (choice & 0x80) != 0;
  const Entry& e = nested ? kNested[choice % std::size(kNested)] : kLeaves[choice % std::size(kLeaves)];
  Type t;
  t.format = e.format;
  t.kind = e.kind;
  t.width = e.width;
  switch (e.kind) {
    case Kind::List: case Kind::ListView: case Kind::FixedList:
      t.children.push_back(make_type(in, depth + 1, false));
      break;
    case Kind::Struct: {
      const int n = in.byte() % 6;
      for (int i = 0; i < n; ++i) t.children.push_back(make_type(in, depth + 1, false));
      break;
    }
    case Kind::Map: {
      Type entries;
      entries.format = "+s";
      entries.kind = Kind::Struct;
      entries.name = "entries";
      entries.children.push_back(make_type(in, depth + 2, false));
      entries.children.push_back(make_type(in, depth + 2, false));
      t.children.push_back(std::move(entries));
      break;
    }
    case Kind::SparseUnion: case Kind::DenseUnion:
      t.children.push_back(make_type(in, depth + 1, false));
      t.children.push_back(make_type(in, depth + 1, false));
      break;
    case Kind::RunEnd: {
      const Entry& ends = kIndices[2 + in.byte() % 3];  // int16, int32 or int64 run ends
      Type r;
      r.format = ends.format;
      r.kind = ends.kind;
      r.width = ends.width;
      r.name = "run_ends";
      t.children.push_back(std::move(r));
      Type values = make_type(in, depth + 1, false);
      values.name = "values";
      values.flags |= ARROW_FLAG_NULLABLE;
      t.children.push_back(std::move(values));
      break;
    }
    case Kind::Dictionary: {
      const Entry& index = pick(kIndices, in);
      t.format = index.format;
      t.width = index.width;
      t.dictionary = std::make_unique<Type>(make_type(in, depth + 1, false));
      if (in.byte() & 1) t.flags |= ARROW_FLAG_DICTIONARY_ORDERED;
      break;
    }
    default: break;
  }
  return t;
}

// Raw: a format string from the input and children of raw types; the array is
// all-empty (length 0) over zero-filled buffers, so only the parsing is under test.
Type raw_type(Bytes& in, std::size_t depth) {
  Type t;
  t.kind = Kind::Raw;
  t.format = in.text(12);
  const int n = depth < kMaxDepth ? in.byte() % 3 : 0;
  for (int i = 0; i < n; ++i) t.children.push_back(make_type(in, depth + 1, true));
  return t;
}

Type make_type(Bytes& in, std::size_t depth, bool raw) {
  Type t = raw ? raw_type(in, depth) : leaf_or_nested(in, depth);
  const std::uint8_t b = in.byte();
  if (t.name.empty()) t.name = kNames[(b & 0x3f) % std::size(kNames)];
  if (b & 0x80) t.flags |= ARROW_FLAG_NULLABLE;
  if (t.kind == Kind::Map && (b & 0x40)) t.flags |= ARROW_FLAG_MAP_KEYS_SORTED;
  return t;
}

// ---- C structures --------------------------------------------------------------------

// Live structures: every one made is released exactly once before the input ends.
int live_schemas = 0;
int live_arrays = 0;

struct SchemaHolder {
  std::string format, name;
  std::vector<ArrowSchema*> children;
  ArrowSchema* dictionary = nullptr;
};

struct ArrayHolder {
  std::vector<std::unique_ptr<std::uint8_t[]>> storage;  // exact-size allocations
  std::vector<const void*> buffers;
  std::vector<ArrowArray*> children;
  ArrowArray* dictionary = nullptr;
};

// The release callback of both structures: children and dictionary first (each still
// owned by its parent), then the holder.
template <class S, class Holder, int* live>
void release(S* s) {
  auto* h = static_cast<Holder*>(s->private_data);
  for (S* c : h->children) {
    if (c->release != nullptr) c->release(c);
    delete c;
  }
  if (h->dictionary != nullptr) {
    if (h->dictionary->release != nullptr) h->dictionary->release(h->dictionary);
    delete h->dictionary;
  }
  delete h;
  s->release = nullptr;
  --*live;
}

void fill_schema(const Type& t, ArrowSchema* out) {
  auto* h = new SchemaHolder{t.format, t.name, {}, nullptr};
  for (const Type& c : t.children) {
    h->children.push_back(new ArrowSchema{});
    fill_schema(c, h->children.back());
  }
  if (t.dictionary) {
    h->dictionary = new ArrowSchema{};
    fill_schema(*t.dictionary, h->dictionary);
  }
  *out = ArrowSchema{};
  out->format = h->format.c_str();
  out->name = h->name.c_str();
  out->flags = t.flags;
  out->n_children = static_cast<std::int64_t>(h->children.size());
  out->children = h->children.empty() ? nullptr : h->children.data();
  out->dictionary = h->dictionary;
  out->release = release<ArrowSchema, SchemaHolder, &live_schemas>;
  out->private_data = h;
  ++live_schemas;
}

alignas(64) const std::uint8_t kZeros[256] = {};

// A buffer of exactly `size` bytes from the input.
std::uint8_t* add_buffer(ArrayHolder& h, Bytes& in, std::int64_t size) {
  h.storage.emplace_back(new std::uint8_t[static_cast<std::size_t>(size)]);
  std::uint8_t* p = h.storage.back().get();
  in.fill(p, static_cast<std::size_t>(size));
  h.buffers.push_back(p);
  return p;
}

// The largest value buffer the harness makes: a last offset beyond it is lowered to it.
constexpr std::int64_t kMaxData = 4096;

void fill_array(const Type& t, Bytes& in, ArrowArray* out) {
  auto* h = new ArrayHolder;
  const std::int64_t length = t.kind == Kind::Raw ? 0 : in.byte() % 65;
  const std::int64_t offset = t.kind == Kind::Raw ? 0 : in.byte() % 9;
  const std::uint8_t nc = in.byte();
  const std::int64_t null_count = nc < 128 ? -1 : nc - 128;
  const std::uint8_t flags = in.byte();
  const std::int64_t slots = offset + length;

  auto validity = [&] {
    if (flags & 1) {
      add_buffer(*h, in, (slots + 7) / 8);
    } else {
      h->buffers.push_back(nullptr);  // no nulls
    }
  };
  // Offsets of `width` bytes, then the values they point into: a last offset beyond
  // kMaxData is lowered to it, and the values buffer is exactly as long as it says.
  auto offsets_then_data = [&](int width) {
    std::uint8_t* p = add_buffer(*h, in, (slots + 1) * width);
    auto last_value = [&]<class Offset>(Offset) -> std::int64_t {
      Offset v;
      std::memcpy(&v, p + slots * width, sizeof v);
      if (v > kMaxData) v = kMaxData;
      std::memcpy(p + slots * width, &v, sizeof v);
      return v;
    };
    const std::int64_t last = width == 4 ? last_value(std::int32_t{}) : last_value(std::int64_t{});
    // A negative last offset promises nothing: an empty allocation.
    add_buffer(*h, in, length > 0 ? std::max<std::int64_t>(last, 0) : 0);
  };

  switch (t.kind) {
    case Kind::Raw: {
      const int n = in.byte() % 5;
      for (int i = 0; i < n; ++i) h->buffers.push_back(kZeros);
      break;
    }
    case Kind::Null: break;
    case Kind::Bits:
      validity();
      add_buffer(*h, in, (slots + 7) / 8);
      break;
    case Kind::Fixed: case Kind::Dictionary:
      validity();
      add_buffer(*h, in, slots * t.width);
      break;
    case Kind::Binary:
      validity();
      offsets_then_data(t.width);
      break;
    case Kind::View: {
      validity();
      add_buffer(*h, in, slots * 16);
      const int variadic = in.byte() % 3;
      std::vector<std::int64_t> sizes;
      for (int i = 0; i < variadic; ++i) {
        sizes.push_back(in.byte());
        add_buffer(*h, in, sizes.back());
      }
      // The sizes buffer describes the allocations: it is the producer's promise.
      h->storage.emplace_back(new std::uint8_t[sizes.size() * 8]);
      if (!sizes.empty()) std::memcpy(h->storage.back().get(), sizes.data(), sizes.size() * 8);
      h->buffers.push_back(h->storage.back().get());
      break;
    }
    case Kind::List: case Kind::Map:
      validity();
      add_buffer(*h, in, (slots + 1) * t.width);
      break;
    case Kind::ListView:
      validity();
      add_buffer(*h, in, slots * t.width);
      add_buffer(*h, in, slots * t.width);
      break;
    case Kind::FixedList: case Kind::Struct:
      validity();
      break;
    case Kind::SparseUnion:
      add_buffer(*h, in, slots);
      break;
    case Kind::DenseUnion:
      add_buffer(*h, in, slots);
      add_buffer(*h, in, slots * 4);
      break;
    case Kind::RunEnd: break;
  }
  // A buffer too many or too few, now and then. Not for views: their last buffer holds
  // the sizes of the others, which would then no longer describe the allocations.
  const int delta = t.kind == Kind::View ? 0 : (flags >> 1) & 7;
  if (delta == 6 && !h->buffers.empty()) h->buffers.pop_back();
  if (delta == 7) h->buffers.push_back(kZeros);

  for (const Type& c : t.children) {
    h->children.push_back(new ArrowArray{});
    fill_array(c, in, h->children.back());
  }
  if (t.dictionary) {
    h->dictionary = new ArrowArray{};
    fill_array(*t.dictionary, in, h->dictionary);
  }
  *out = ArrowArray{};
  out->length = length;
  out->offset = offset;
  out->null_count = null_count;
  out->n_buffers = static_cast<std::int64_t>(h->buffers.size());
  out->buffers = h->buffers.empty() ? nullptr : h->buffers.data();
  out->n_children = static_cast<std::int64_t>(h->children.size());
  out->children = h->children.empty() ? nullptr : h->children.data();
  out->dictionary = h->dictionary;
  out->release = release<ArrowArray, ArrayHolder, &live_arrays>;
  out->private_data = h;
  ++live_arrays;
}

// ---- what reads imported data ----------------------------------------------------------

// VORMID_FUZZ_DUMP=1 prints each imported array (Arrow's own text), to read a finding.
void dump(const arrow::Array& array) {
  static const bool on = std::getenv("VORMID_FUZZ_DUMP") != nullptr;
  if (on) {
    std::fprintf(stderr, "imported %s offset %lld: %s\n", array.type()->ToString().c_str(),
                 static_cast<long long>(array.offset()), array.ToString().c_str());
  }
}

void refused(const arrow::Status& status) {
  static const bool on = std::getenv("VORMID_FUZZ_DUMP") != nullptr;
  if (on && !status.ok()) std::fprintf(stderr, "refused: %s\n", status.ToString().c_str());
}

void read_cells(const arrow::Array& array) {
  dump(array);
  const std::int64_t n = std::min<std::int64_t>(array.length(), 64);
  for (std::int64_t row = 0; row < n; ++row) (void)vormid::text::value_to_text(array, row);
}

void read_batch(const std::shared_ptr<arrow::RecordBatch>& batch) {
  for (const auto& column : batch->columns()) read_cells(*column);
  // GFError is a refusal; anything else (InternalError above all) is a finding.
  try {
    const NodeFrame nodes = NodeFrame::from_record_batch(batch);
    const NodeFrame joined = NodeFrame::concat(std::vector<NodeFrame>{nodes.slice(0, 0), nodes});
    for (const auto& column : joined.batch()->columns()) read_cells(*column);
  } catch (const GFError&) {
  }
  try {
    const EdgeFrame edges = EdgeFrame::from_record_batch(batch);
    const EdgeFrame joined = EdgeFrame::concat(std::vector<EdgeFrame>{edges, edges});
    for (const auto& column : joined.batch()->columns()) read_cells(*column);
  } catch (const GFError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t mode = in.byte();
  const Type type = make_type(in, 0, (mode & 2) != 0);
  ArrowSchema schema;
  ArrowArray array;
  fill_schema(type, &schema);
  fill_array(type, in, &array);

  if (mode & 1) {
    auto imported = vormid::import_c_batch(&array, &schema);
    refused(imported.status());
    if (imported.ok() && imported->batch) read_batch(imported->batch);
  } else {
    auto imported = vormid::import_c_array(&array, &schema);
    refused(imported.status());
    if (imported.ok()) {
      read_cells(**imported);
      read_batch(arrow::RecordBatch::Make(
          arrow::schema({arrow::field(type.name, (*imported)->type())}), (*imported)->length(),
          {*imported}));
    }
  }
  // What the import did not move out is released by its owner, as a capsule would.
  if (schema.release != nullptr) schema.release(&schema);
  if (array.release != nullptr) array.release(&array);
  if (live_schemas != 0 || live_arrays != 0) {
    std::fprintf(stderr, "C structures not released exactly once: %d schemas, %d arrays\n",
                 live_schemas, live_arrays);
    std::abort();
  }
  return 0;
}
