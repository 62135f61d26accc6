// Record batches and arrays to and from pyarrow: round trips, refusals of malformed
// input, validation of foreign data, and the release of every C structure exactly once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "embed.hpp"
#include "python/arrow_exchange.hpp"
#include "python/pyrt/def.hpp"

namespace vormid {
namespace {

using pyrt::Ref;

// Unwraps an arrow::Result. An error status is recorded as a non-fatal failure with its text, and
// ValueOrDie then aborts, so a failing builder stops the test instead of yielding an empty value.
template <class T>
T ok(arrow::Result<T> r) {
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return std::move(r).ValueOrDie();
}

// _id: Utf8 (no nulls), tags: List(Utf8), n: Int64 with a null; schema metadata.
std::shared_ptr<arrow::RecordBatch> sample_batch() {
  arrow::StringBuilder ids;
  EXPECT_TRUE(ids.AppendValues({"a", "b", "c"}).ok());
  auto values = std::make_shared<arrow::StringBuilder>();
  // The list builder shares `values`, so strings appended to `values` become items of whichever
  // list slot was opened last.
  arrow::ListBuilder tags(arrow::default_memory_pool(), values);
  // Row 0 opens a slot and receives "x" and "y". Row 1 opens a slot with no items and so is an
  // empty list. Row 2 is null, which to_pydict later shows as None rather than [].
  EXPECT_TRUE(tags.Append().ok());
  EXPECT_TRUE(values->AppendValues({"x", "y"}).ok());
  EXPECT_TRUE(tags.Append().ok());
  EXPECT_TRUE(tags.AppendNull().ok());
  arrow::Int64Builder n;
  EXPECT_TRUE(n.AppendValues({1, 2}).ok());
  EXPECT_TRUE(n.AppendNull().ok());
  // `_id` is declared non-nullable, and the metadata pair is checked after the round trip, so both
  // must survive export and import.
  auto schema = arrow::schema({arrow::field("_id", arrow::utf8(), false),
                               arrow::field("tags", arrow::list(arrow::utf8())),
                               arrow::field("n", arrow::int64())},
                              arrow::key_value_metadata({"origin"}, {"test"}));
  // All three columns hold 3 values, matching the row count given to Make.
  return arrow::RecordBatch::Make(schema, 3, {ok(ids.Finish()), ok(tags.Finish()), ok(n.Finish())});
}

// ---- C structures whose release is counted ------------------------------------------

template <class S>
void count_releases(S* s, int* counter) {
  // The shim keeps the exporter's own callback and private_data. private_data is pointed at the
  // shim, so the wrapper can find both again.
  struct Shim {
    void (*release)(S*);
    void* private_data;
    int* counter;
  };
  s->private_data = new Shim{s->release, s->private_data, counter};
  // The lambda captures nothing, so it converts to the plain function pointer that the C
  // structure's release field requires.
  s->release = [](S* self) {
    auto* shim = static_cast<Shim*>(self->private_data);
    // The original fields are restored before the original release runs, because that callback
    // reads its own private_data from the structure. The counter is bumped afterwards, and the
    // shim is deleted last because it is still read.
    self->private_data = shim->private_data;
    self->release = shim->release;
    self->release(self);
    ++*shim->counter;
    delete shim;
  };
}

// Counts of release calls per structure kind. The tests expect each count to reach exactly 1 once
// every owner is gone.
struct Releases {
  int array = 0;
  int schema = 0;
};

// Exports `array` into the given structures with counted release callbacks.
void export_counted(const arrow::Array& array, ArrowArray* c_array, ArrowSchema* c_schema,
                    Releases* releases) {
  ASSERT_TRUE(arrow::ExportArray(array, c_array, c_schema).ok());
  // Counting is installed after ExportArray, so it wraps the exporter's real release callbacks
  // rather than being overwritten by them.
  count_releases(c_array, &releases->array);
  count_releases(c_schema, &releases->schema);
}

// A capsule that owns a heap structure and, as the PyCapsule interface asks, releases it
// on destruction unless a consumer moved it out.
template <class S>
Ref owning_capsule(S* s, const char* name) {
  // The destructor captures nothing, so the lambda converts to PyCapsule_Destructor. Ownership of
  // `s` passes to the capsule.
  PyCapsule_Destructor destroy = [](PyObject* capsule) {
    // The pointer is looked up under the capsule's own name, so the nameless capsule of
    // CapsuleWithoutNameIsRefused is destroyed the same way.
    auto* c = static_cast<S*>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
    // A consumer that moves the structure out leaves release null, so only unconsumed structures
    // are released here. The heap allocation itself is deleted in both cases.
    if (c->release != nullptr) c->release(c);
    delete c;
  };
  return pyrt::check(PyCapsule_New(s, name, destroy));
}

// Python helpers loaded into each test's namespace. Producer returns whatever it was given from
// __arrow_c_array__, which lets tests hand the importer malformed results. swapped reverses the
// two capsules. restore_pyarrow puts back the pyarrow classes that tests overwrite.
const char* kProducer = R"(
import gc
import numpy as np
import pyarrow as pa

class Producer:
    def __init__(self, result):
        self.result = result
    def __arrow_c_array__(self, requested_schema=None):
        return self.result

def swapped(obj):
    s, a = obj.__arrow_c_array__()
    return Producer((a, s))

def corrupt_strings():
    # offsets 0, 3, 1, 3: passes the cheap checks, fails full validation
    offsets = pa.py_buffer(np.array([0, 3, 1, 3], dtype=np.int32).tobytes())
    return pa.Array.from_buffers(pa.string(), 3, [None, offsets, pa.py_buffer(b"abc")])

real_classes = (pa.RecordBatch, pa.Array, pa.Schema, pa.RecordBatchReader)

def restore_pyarrow():
    pa.RecordBatch, pa.Array, pa.Schema, pa.RecordBatchReader = real_classes
)";

class ArrowExchange : public ::testing::Test {
 protected:
  // Each test gets a fresh namespace holding the helpers above.
  void SetUp() override {
    ns_ = test::new_namespace();
    test::exec(kProducer, ns_.get());
  }
  // Tests overwrite attributes of the pyarrow module, which outlives the namespace, so they are
  // restored here. Collecting afterwards runs pending capsule destructors before the next test.
  void TearDown() override {
    test::exec("restore_pyarrow()\ngc.collect()", ns_.get());
  }
  void set(const char* name, PyObject* value) {
    ASSERT_EQ(PyDict_SetItemString(ns_.get(), name, value), 0);
  }
  Ref get(const char* name) { return test::eval(name, ns_.get()); }
  std::string value(const std::string& expr) { return test::eval_text(expr, ns_.get()); }
  // Deleting the binding and then collecting frees objects caught in cycles, so their release
  // callbacks have run before the counts are checked.
  void drop(const char* name) {
    ASSERT_EQ(PyDict_DelItemString(ns_.get(), name), 0);
    test::exec("gc.collect()", ns_.get());
  }

  // What importing `expr` as the argument `batch` gives: "ok" or "<type>: <message>".
  std::string import_batch(const std::string& expr) {
    Ref v = test::eval(expr, ns_.get());
    return test::outcome(
        [&] { pyrt::as_argument("batch", [&] { return py::batch_from_python(v.get()); }); });
  }
  // No argument name is given here, so array errors carry no prefix.
  std::string import_array(const std::string& expr) {
    Ref v = test::eval(expr, ns_.get());
    return test::outcome([&] { py::array_from_python(v.get()); });
  }

  Ref ns_;
};

TEST_F(ArrowExchange, BatchRoundTripKeepsSchemaMetadataAndRows) {
  auto batch = sample_batch();
  // The pairs are the whole batch, a slice whose nonzero offset the export must carry, an empty
  // slice at the start, and an empty slice at the end (offset 3 equals the length).
  for (auto [offset, length] : {std::pair<int64_t, int64_t>{0, 3}, {1, 2}, {0, 0}, {3, 0}}) {
    auto slice = batch->Slice(offset, length);
    set("rb", py::batch_to_pyarrow(slice).get());
    EXPECT_EQ(value("type(rb) is pa.RecordBatch"), "True");
    EXPECT_EQ(value("rb.num_rows"), std::to_string(length));
    EXPECT_EQ(value("rb.schema.names"), "['_id', 'tags', 'n']");
    EXPECT_EQ(value("rb.schema.metadata"), "{b'origin': b'test'}");
    EXPECT_EQ(value("rb.schema.field('_id').nullable"), "False");

    // Equality is checked with metadata, so schema metadata and nullability must survive both
    // directions.
    auto back = py::batch_from_python(get("rb").get());
    EXPECT_TRUE(back->Equals(*slice, /*check_metadata=*/true))
        << "offset " << offset << " length " << length;
    EXPECT_TRUE(back->schema()->Equals(*batch->schema(), /*check_metadata=*/true));
  }
  set("rb", py::batch_to_pyarrow(batch).get());
  // The expected text distinguishes row 1's empty list from row 2's null list.
  EXPECT_EQ(value("rb.to_pydict()"),
            "{'_id': ['a', 'b', 'c'], 'tags': [['x', 'y'], [], None], 'n': [1, 2, None]}");
}

TEST_F(ArrowExchange, ArrayExportAndImport) {
  auto batch = sample_batch();
  set("tags", py::array_to_pyarrow(batch->column(1)).get());
  EXPECT_EQ(value("tags.type"), "list<item: string>");
  EXPECT_EQ(value("tags.to_pylist()"), "[['x', 'y'], [], None]");
  auto back = py::array_from_python(get("tags").get());
  EXPECT_TRUE(back->Equals(*batch->column(1)));

  EXPECT_EQ(import_array("pa.array([True, None])"), "ok");
  // Anything other than a pyarrow Array is refused with a TypeError naming both types.
  EXPECT_EQ(import_array("42"),
            "TypeError: Expected instance of pyarrow.lib.Array, got builtins.int");
}

TEST_F(ArrowExchange, ExportsShareBuffersAndReleaseThemOnEveryPath) {
  auto batch = sample_batch();
  // Exported structures keep the column's data alive through shared references.
  const auto& buffer = batch->column(2)->data();
  // This is the use count of the column's ArrayData shared pointer. It measures how many holders
  // an export leaves alive.
  const long baseline = buffer.use_count();

  set("rb", py::batch_to_pyarrow(batch).get());
  set("arr", py::array_to_pyarrow(batch->column(2)).get());
  EXPECT_GT(buffer.use_count(), baseline) << "pyarrow holds our buffer, not a copy";
  drop("rb");
  drop("arr");
  // Once both Python objects are collected, every reference the exports took has been given back.
  EXPECT_EQ(buffer.use_count(), baseline);

  // pyarrow refuses the structures: we release them, and report a RuntimeError.
  test::exec(
      "class Refuse:\n"
      "    @staticmethod\n"
      "    def _import_from_c(*addresses):\n"
      "        raise ValueError('not today')\n"
      "pa.RecordBatchReader = Refuse\n"
      "pa.Array = Refuse\n",
      ns_.get());
  using test::outcome;
  EXPECT_EQ(outcome([&] { py::batch_to_pyarrow(batch); }), "RuntimeError: ValueError: not today");
  EXPECT_EQ(outcome([&] { py::array_to_pyarrow(batch->column(2)); }),
            "RuntimeError: ValueError: not today");
  // The refused structures were released, so no reference to the data remains.
  EXPECT_EQ(buffer.use_count(), baseline);

  // Deleting the attribute makes the class lookup itself fail, and that error is also wrapped in a
  // RuntimeError. TearDown reassigns the attribute.
  test::exec("del pa.RecordBatchReader", ns_.get());
  EXPECT_EQ(outcome([&] { py::batch_to_pyarrow(batch); }),
            "RuntimeError: AttributeError: module 'pyarrow' has no attribute 'RecordBatchReader'");
}

TEST_F(ArrowExchange, MalformedInputIsRefusedWithItsMessage) {
  // `s` and `a` are valid capsules from a real batch, reused to build the malformed tuples.
  test::exec(
      "batch = pa.record_batch({'a': [1, 2]})\n"
      "s, a = batch.__arrow_c_array__()\n",
      ns_.get());
  // The cases cover a list instead of a tuple, non-capsules, swapped capsule names, a Table, a
  // dict, a non-struct array, a struct whose mask makes row 1 null, a struct without nulls
  // (accepted), and a one-element tuple.
  test::expect_outcomes(
      {
          {"batch", "ok"},
          {"Producer([s, a])",
           "TypeError: argument 'batch': Expected __arrow_c_array__ to return a tuple."},
          {"Producer((1, 2))",
           "TypeError: argument 'batch': 'int' object cannot be converted to 'PyCapsule'"},
          {"swapped(pa.record_batch({'a': [1]}))",
           "ValueError: Expected name 'arrow_schema' in PyCapsule, instead got 'arrow_array'"},
          {"pa.table({'a': [1]})",
           "TypeError: argument 'batch': Expected instance of pyarrow.lib.RecordBatch, got "
           "pyarrow.lib.Table"},
          {"{'a': [1]}",
           "TypeError: argument 'batch': Expected instance of pyarrow.lib.RecordBatch, got "
           "builtins.dict"},
          {"pa.array([1, 2])", "TypeError: argument 'batch': Expected Struct type from __arrow_c_array."},
          {"pa.StructArray.from_arrays([pa.array([1, 2])], names=['a'], mask=pa.array([False, True]))",
           "ValueError: cannot import a struct array with top-level nulls as a record batch"},
          {"pa.StructArray.from_arrays([pa.array([1, 2])], names=['a'])", "ok"},
          {"Producer((s,))", "IndexError: tuple index out of range"},
      },
      [&](const std::string& expr) { return import_batch(expr); });

  // Data that passes the cheap checks but not full validation never reaches a reader.
  std::string corrupt = import_batch(
      "pa.StructArray.from_buffers(pa.struct([('x', pa.string())]), 3, [None], "
      "children=[corrupt_strings()])");
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(corrupt.rfind("ArrowException: Invalid: ", 0), 0u) << corrupt;
  EXPECT_NE(corrupt.find("non-monotonic offset"), std::string::npos) << corrupt;
  std::string corrupt_array = import_array("corrupt_strings()");
  EXPECT_EQ(corrupt_array.rfind("ArrowException: Invalid: ", 0), 0u) << corrupt_array;
  // ArrowException is an ordinary Exception subclass, so Python callers can catch it generically.
  EXPECT_EQ(value("isinstance(pa.ArrowException(), Exception)"), "True");
}

TEST_F(ArrowExchange, CapsuleWithoutNameIsRefused) {
  // The structures are heap-allocated because owning_capsule deletes them.
  auto* c_array = new ArrowArray{};
  auto* c_schema = new ArrowSchema{};
  Releases releases;
  export_counted(*sample_batch()->ToStructArray().ValueOrDie(), c_array, c_schema, &releases);
  {
    // The schema capsule is created with a null name.
    Ref pair = pyrt::to_python(std::make_tuple(owning_capsule(c_schema, nullptr),
                                               owning_capsule(c_array, "arrow_array")));
    set("pair", pair.get());
  }
  EXPECT_EQ(import_batch("Producer(pair)"), "ValueError: Expected schema PyCapsule to have name set.");
  // Neither capsule was consumed, so each structure is released once, by its capsule's destructor
  // when the tuple is collected.
  drop("pair");
  EXPECT_EQ(releases.array, 1);
  EXPECT_EQ(releases.schema, 1);
}

// Builds the struct arrays of the release cases.
std::shared_ptr<arrow::Array> struct_of(std::vector<std::shared_ptr<arrow::Array>> children,
                                        std::shared_ptr<arrow::Buffer> validity = nullptr,
                                        int64_t null_count = 0) {
  std::vector<std::string> names;
  // Children are named c0, c1, … in order.
  for (std::size_t i = 0; i < children.size(); ++i) names.push_back(fmt::format("c{}", i));
  // `validity` and `null_count` describe the struct's own top-level nulls, not its children's.
  return ok(arrow::StructArray::Make(children, names, std::move(validity), null_count));
}

TEST_F(ArrowExchange, EveryImportedStructureIsReleasedExactlyOnce) {
  auto batch = sample_batch();
  // Offsets 0, 3, 1, 3 over "abc": wrong, and only full validation sees it.
  auto offsets = arrow::Buffer::FromVector(std::vector<int32_t>{0, 3, 1, 3});
  // The string array has 3 rows and no validity buffer.
  auto corrupt = std::make_shared<arrow::StringArray>(3, offsets, arrow::Buffer::FromString("abc"));
  // Validity bits are read least significant first, so 0b101 marks rows 0 and 2 as valid.
  uint8_t bits = 0b101;  // row 1 null
  // This Buffer constructor wraps `bits` without copying, so `bits` must outlive every array built
  // on it.
  auto validity = std::make_shared<arrow::Buffer>(&bits, 1);

  struct Case {
    const char* what;
    std::shared_ptr<arrow::Array> array;
    bool swap_names;
    const char* expected;
  };
  // The valid case reimports the whole sample batch. The others fail at successive stages: capsule
  // names, struct type, top-level nulls, then full validation.
  const Case cases[] = {
      {"valid", ok(batch->ToStructArray()), false, "ok"},
      {"swapped names", ok(batch->ToStructArray()), true,
       "ValueError: Expected name 'arrow_schema' in PyCapsule, instead got 'arrow_array'"},
      {"not a struct", batch->column(2), false,
       "TypeError: argument 'batch': Expected Struct type from __arrow_c_array."},
      {"top-level nulls", struct_of({batch->column(2)}, validity, 1), false,
       "ValueError: cannot import a struct array with top-level nulls as a record batch"},
      {"corrupt child", struct_of({corrupt}), false, "ArrowException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Releases releases;
    auto* c_array = new ArrowArray{};
    auto* c_schema = new ArrowSchema{};
    export_counted(*c.array, c_array, c_schema, &releases);
    {
      // swap_names gives each capsule the other's name.
      Ref schema_capsule = owning_capsule(c_schema, c.swap_names ? "arrow_array" : "arrow_schema");
      Ref array_capsule = owning_capsule(c_array, c.swap_names ? "arrow_schema" : "arrow_array");
      // The inner scope ends, so afterwards only the namespace's tuple holds the capsules.
      Ref pair = pyrt::to_python(std::make_tuple(schema_capsule, array_capsule));
      set("pair", pair.get());
    }
    std::shared_ptr<arrow::RecordBatch> imported;
    std::string result = test::outcome([&] {
      Ref producer = test::eval("Producer(pair)", ns_.get());
      imported = pyrt::as_argument("batch", [&] { return py::batch_from_python(producer.get()); });
    });
    EXPECT_EQ(result.rfind(c.expected, 0), 0u) << result;
    drop("pair");  // the capsules go away
    // Only the valid case yields a batch. Its buffers still belong to the exported array, so the
    // array's release waits until the batch is reset.
    if (imported) {
      EXPECT_TRUE(imported->Equals(*batch));
      EXPECT_EQ(releases.array, 0) << "the batch still uses the imported buffers";
      imported.reset();
    }
    // On every path, each structure is released exactly once, either by the importer or by its
    // capsule's destructor.
    EXPECT_EQ(releases.array, 1);
    EXPECT_EQ(releases.schema, 1);
  }
}

// The fallback path through pyarrow's `_export_to_c`, driven by stand-ins for pyarrow's
// classes whose export fills counted structures.
Releases g_fill_releases;
// The column that `fill` exports. It is a global because `fill` is a plain function exposed
// through pyrt::function and cannot capture it.
std::shared_ptr<arrow::Array> g_fill_array;

// Python passes the addresses as integers, and they are reinterpreted as the structures that
// pyarrow's _export_to_c receives.
void fill(std::uint64_t array_address, std::uint64_t schema_address) {
  export_counted(*g_fill_array, reinterpret_cast<ArrowArray*>(array_address),
                 reinterpret_cast<ArrowSchema*>(schema_address), &g_fill_releases);
}

const pyrt::Callable kFill = pyrt::function<&fill>("fill(array_address, schema_address)");

TEST_F(ArrowExchange, PyarrowExportPathReleasesOnSuccessAndFailure) {
  auto batch = sample_batch();
  g_fill_array = batch->column(2);
  // A throwaway module hosts `fill` so it can be bound into the test namespace.
  Ref probe = pyrt::check(PyModule_New("fill_probe"));
  pyrt::ModuleBuilder(probe.get()).add_function(kFill);
  set("fill", pyrt::getattr(probe.get(), "fill").get());
  // Replacing RecordBatch, Array and Schema sends the importer down the _export_to_c path.
  // FakeArray fills the structures through `fill`, and FakeSchema exports a real one-column int64
  // schema.
  test::exec(
      "real_schema = pa.schema([('n', pa.int64())])\n"
      "class FakeArray:\n"
      "    def __init__(self, fail=False):\n"
      "        self.fail = fail\n"
      "    def _export_to_c(self, array_address, schema_address):\n"
      "        fill(array_address, schema_address)\n"
      "        if self.fail:\n"
      "            raise ValueError('export broke after filling')\n"
      "class FakeSchema:\n"
      "    def _export_to_c(self, address):\n"
      "        real_schema._export_to_c(address)\n"
      "class FakeBatch:\n"
      "    def __init__(self, columns, num_rows=3):\n"
      "        self.schema = FakeSchema()\n"
      "        self.columns = columns\n"
      "        self.num_rows = num_rows\n"
      "pa.RecordBatch, pa.Array, pa.Schema = FakeBatch, FakeArray, FakeSchema\n",
      ns_.get());

  struct Case {
    const char* expr;
    const char* expected;
    int releases;  // of the filled array and schema, once everything is dropped
  };
  // num_rows=None is accepted. A failure after filling still releases once. A tuple of columns is
  // refused before any export, so the count stays 0. Two columns are both filled and then refused
  // against the one-field schema. num_rows=2 fails validation against the 3-value column.
  const Case cases[] = {
      {"FakeBatch([FakeArray()])", "ok", 1},
      {"FakeBatch([FakeArray()], num_rows=None)", "ok", 1},
      {"FakeBatch([FakeArray(fail=True)])", "ValueError: export broke after filling", 1},
      {"FakeBatch((FakeArray(),))",
       "TypeError: argument 'batch': 'tuple' object cannot be converted to 'list'", 0},
      {"FakeBatch([FakeArray(), FakeArray()])", "ArrowException: Invalid: number of columns (2)",
       2},
      {"FakeBatch([FakeArray()], num_rows=2)", "ArrowException: Invalid: ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    // The counters are global, so each case starts from zero.
    g_fill_releases = Releases{};
    std::string result = import_batch(c.expr);
    EXPECT_EQ(result.rfind(c.expected, 0), 0u) << result;
    EXPECT_EQ(g_fill_releases.array, c.releases);
    EXPECT_EQ(g_fill_releases.schema, c.releases);
  }

  // The imported batch is the filled column under the pyarrow schema.
  g_fill_releases = Releases{};
  set("fake", test::eval("FakeBatch([FakeArray()])", ns_.get()).get());
  auto imported = py::batch_from_python(get("fake").get());
  EXPECT_EQ(imported->num_rows(), 3);
  EXPECT_TRUE(imported->column(0)->Equals(*batch->column(2)));
  // The imported batch still uses the filled buffers, so the array is released only when the batch
  // is reset.
  EXPECT_EQ(g_fill_releases.array, 0);
  imported.reset();
  EXPECT_EQ(g_fill_releases.array, 1);
  // Clearing the global lets the column be freed with this test instead of at program exit.
  g_fill_array.reset();
}

}  // namespace
}  // namespace vormid
