// The binding layer seen from Python: argument binding and its messages, conversions,
// docstrings and signatures, and the classes the heap-type builder makes.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "embed.hpp"
#include "python/pyrt/def.hpp"

namespace vormid {
namespace {

using pyrt::Ref;

// ---- a probe module with the shapes the real module uses ----------------------------

std::string col(std::string name) { return name; }

// Returns its arguments unchanged, so a test can read from Python which defaults and conversions
// the binder applied.
std::tuple<std::optional<std::string>, std::optional<std::string>, bool, std::uint32_t,
           std::optional<std::uint32_t>>
edge(std::optional<std::string> edge_type, std::optional<std::string> alias, bool optional,
     std::uint32_t min_hops, std::optional<std::uint32_t> max_hops) {
  return {edge_type, alias, optional, min_hops, max_hops};
}

// Takes the two arguments as raw objects, so any Python value passes through unconverted, and
// returns them as a tuple.
Ref graph(PyObject* nodes, PyObject* edges) {
  return pyrt::to_python(std::make_tuple(Ref::borrow(nodes), Ref::borrow(edges)));
}

// Has no parameters, for probing the messages given to a function that takes none.
std::int64_t count() { return 0; }

// One parameter per C++ type under test, returned unchanged, so range limits of int8, int64,
// uint64, double, an optional vector and a string can be seen from Python.
std::tuple<std::int8_t, std::int64_t, std::uint64_t, double,
           std::optional<std::vector<std::string>>, std::string>
convert(std::int8_t i8, std::int64_t i64, std::uint64_t u64, double x,
        std::optional<std::vector<std::string>> names, std::string delimiter) {
  return {i8, i64, u64, x, names, delimiter};
}

// Throws a GFError for "key", breaks an invariant for "internal", and returns normally for
// anything else.
void fail_with(std::string what) {
  if (what == "key") throw GFError::node_not_found("n9");
  if (what == "internal") internal_error("broken");
}

// py_name becomes the class's __name__; the tests show it under module vormid.
struct Counter {
  static constexpr std::string_view py_name = "Counter";
  std::int64_t value = 0;
};

Counter make_counter(std::int64_t start) { return Counter{start}; }
Counter zero() { return Counter{}; }
// Mutates the payload through the reference and returns the new total, so (c.add(), c.value) shows
// both.
std::int64_t add(Counter& self, std::int64_t n) { return self.value += n; }
// Returns self.ref(), the same Python object, so chained calls and c.bump() is c hold.
Ref bump(pyrt::Self<Counter> self) {
  ++self->value;
  return self.ref();
}
std::int64_t value_of(const Counter& c) { return c.value; }
std::string counter_repr(const Counter& c) { return "Counter(" + std::to_string(c.value) + ")"; }
std::int64_t counter_len(const Counter& c) { return c.value; }
// Always raises, so bool(counter) gives this TypeError instead of a truth value.
bool counter_truth(const Counter&) {
  pyrt::raise(PyExc_TypeError, "counters have no truth value");
}
// The add slot receives both operands raw. When the left one is not a Counter it returns
// NotImplemented, so 1 + c ends in Python's unsupported operand error. The right operand is
// extracted as int64, so c + 'x' fails in that extraction.
Ref counter_plus(PyObject* a, PyObject* b) {
  Counter* c = pyrt::cast<Counter>(a);
  if (c == nullptr) return pyrt::not_implemented();
  return pyrt::to_python(Counter{c->value + pyrt::Extract<std::int64_t>::from(b)});
}
Ref counter_neg(const Counter& c) { return pyrt::to_python(Counter{-c.value}); }
// absorb holds an exclusive borrow of the payload for the whole call and peek a shared one; the
// reentrancy test relies on the difference.
std::int64_t absorb(pyrt::Exclusive<Counter> self, std::int64_t n) { return self->value += n; }
std::int64_t peek(pyrt::Shared<Counter> self) { return self->value; }

// The empty doc makes __doc__ the empty string, not None. $self and $cls in the signatures mark
// the receiver, which binding hides.
const pyrt::ClassDef kCounterClass = pyrt::class_def<Counter>({
    .doc = "",
    .methods =
        {
            pyrt::method<&add>("add($self, n=1)", "Add to the counter."),
            pyrt::method<&bump>("bump($self)"),
            pyrt::classmethod<&zero>("zero($cls)"),
            pyrt::method<&absorb>("absorb($self, n)"),
            pyrt::method<&peek>("peek($self)"),
        },
    .properties = {pyrt::property<&value_of>("value")},
    .slots =
        {
            pyrt::unary<Py_tp_repr, &counter_repr>(),
            pyrt::length<Py_mp_length, &counter_len>(),
            pyrt::truth<&counter_truth>(),
            pyrt::binary<Py_nb_add, &counter_plus>(),
            pyrt::unary<Py_nb_negative, &counter_neg>(),
        },
});

// Functions are added in this order, which fixes their order in __all__ after __version__ and
// Counter.
const pyrt::Callable kFunctions[] = {
    pyrt::function<&col>("col(name)"),
    pyrt::function<&edge>(
        "edge(edge_type=None, *, alias=None, optional=False, min_hops=1, max_hops=None)",
        "Describe one pattern edge."),
    pyrt::function<&graph>("graph(*, nodes, edges)"),
    pyrt::function<&count>("count()"),
    pyrt::function<&convert>(
        "convert(i8=-1, i64=0, u64=0, x=0.5, names=None, delimiter=\",\")"),
    pyrt::function<&fail_with>("fail_with(what)"),
    pyrt::function<&make_counter>("make_counter(start=0)"),
};

class Pyrt : public ::testing::Test {
 protected:
  // The probe module is built once per suite and held through a heap-allocated Ref that is never
  // freed, so it outlives every test fixture.
  static void SetUpTestSuite() {
    probe_ = new Ref(pyrt::check(PyModule_New("probe")));
    pyrt::ModuleBuilder builder(probe_->get());
    builder.add("__version__", pyrt::str("0.1"));
    builder.add_class(kCounterClass);
    for (const pyrt::Callable& fn : kFunctions) builder.add_function(fn);
    // The alias must come after col has been added, since the target is looked up on the module.
    builder.add_alias("column", "col");
  }
  // Each test gets a fresh namespace with probe, inspect and weakref bound, so names made by one
  // test stay out of the next.
  void SetUp() override {
    ns_ = test::new_namespace();
    ASSERT_EQ(PyDict_SetItemString(ns_.get(), "probe", probe_->get()), 0);
    test::exec("import inspect, weakref", ns_.get());
  }
  std::string run(const std::string& code) { return test::outcome(code, ns_.get()); }
  std::string value(const std::string& expr) { return test::eval_text(expr, ns_.get()); }

  static Ref* probe_;
  Ref ns_;
};
Ref* Pyrt::probe_ = nullptr;

// __all__ lists names in the order they were added: __version__, the class, each function, then
// the alias. The alias is the same object as col and keeps col's name and module.
TEST_F(Pyrt, ModuleBuilderListsNamesInAllAsItAddsThem) {
  EXPECT_EQ(value("probe.__all__"),
            "['__version__', 'Counter', 'col', 'edge', 'graph', 'count', 'convert', "
            "'fail_with', 'make_counter', 'column']");
  EXPECT_EQ(value("probe.column is probe.col"), "True");
  EXPECT_EQ(value("probe.column.__name__"), "col");
  EXPECT_EQ(value("probe.col.__module__"), "probe");

  // A missing alias target fails like any attribute lookup, and lists nothing.
  Ref other = pyrt::check(PyModule_New("other"));
  pyrt::ModuleBuilder builder(other.get());
  // A failed alias throws PythonError and adds no name, so the module gets no __all__ at all.
  EXPECT_THROW(builder.add_alias("nope", "missing"), pyrt::PythonError);
  EXPECT_FALSE(PyObject_HasAttrString(other.get(), "__all__"));
}

// The texts match CPython's own argument parsing. The * in edge's signature leaves only edge_type
// positional, so edge('A', 'B') reports "at most 1 positional argument". A function with no
// parameters gets the module-qualified form, probe.count().
TEST_F(Pyrt, ArgumentBindingGivesCPythonsMessages) {
  test::expect_outcomes(
      {
          {"probe.col()", "TypeError: col() missing required argument 'name' (pos 1)"},
          {"probe.col('a', 'b')", "TypeError: col() takes at most 1 argument (2 given)"},
          {"probe.col(name='a', x=1)", "TypeError: col() takes at most 1 keyword argument (2 given)"},
          {"probe.col(x=1)", "TypeError: col() missing required argument 'name' (pos 1)"},
          {"probe.col('a', name='b')", "TypeError: col() takes at most 1 argument (2 given)"},
          {"probe.edge('A', 'B')", "TypeError: edge() takes at most 1 positional argument (2 given)"},
          {"probe.edge(foo=1)", "TypeError: 'foo' is an invalid keyword argument for edge()"},
          {"probe.edge('A', edge_type='B')",
           "TypeError: argument for edge() given by name ('edge_type') and position (1)"},
          {"probe.edge(1, 2, 3, 4, 5, 6)", "TypeError: edge() takes at most 5 arguments (6 given)"},
          {"probe.graph(1)", "TypeError: graph() takes no positional arguments"},
          {"probe.graph(nodes=1)", "TypeError: graph() missing required argument 'edges' (pos 2)"},
          {"probe.graph(nodes=1, edges=2, x=3)",
           "TypeError: graph() takes at most 2 keyword arguments (3 given)"},
          {"probe.convert(1, 2, 3, 4, 5, 6, 7)",
           "TypeError: convert() takes at most 6 arguments (7 given)"},
          {"probe.count(1)", "TypeError: probe.count() takes no arguments (1 given)"},
          {"probe.count(a=1)", "TypeError: probe.count() takes no keyword arguments"},
          {"probe.make_counter(1).add(1, 2)", "TypeError: add() takes at most 1 argument (2 given)"},
          {"probe.make_counter(1).add(m=2)", "TypeError: 'm' is an invalid keyword argument for add()"},
      },
      [&](const std::string& code) { return run(code); });
}

// Defaults come from the signature text: convert() yields -1, 0, 0, 0.5, None and the delimiter
// ",". Keywords may be given in any order, as in graph(edges=2, nodes=1).
TEST_F(Pyrt, DefaultsComeFromTheTextSignature) {
  EXPECT_EQ(value("probe.edge()"), "(None, None, False, 1, None)");
  EXPECT_EQ(value("probe.edge('KNOWS', alias='e', optional=True, min_hops=2, max_hops=None)"),
            "('KNOWS', 'e', True, 2, None)");
  EXPECT_EQ(value("probe.edge(None, max_hops=4)"), "(None, None, False, 1, 4)");
  EXPECT_EQ(value("probe.convert()"), "(-1, 0, 0, 0.5, None, ',')");
  EXPECT_EQ(value("probe.graph(edges=2, nodes=1)"), "(1, 2)");
}

// Each failing conversion names the argument, except for the OverflowError and UnicodeEncodeError
// cases, which keep Python's own text.
TEST_F(Pyrt, ConversionsAreStrictAndNameTheArgument) {
  test::expect_outcomes(
      {
          // str only
          {"probe.col(1)", "TypeError: argument 'name': 'int' object cannot be converted to 'str'"},
          {"probe.col(b'a')", "TypeError: argument 'name': 'bytes' object cannot be converted to 'str'"},
          {"probe.col('\\ud800')",
           "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 0: "
           "surrogates not allowed"},
          {"probe.edge(['A'])",
           "TypeError: argument 'edge_type': 'list' object cannot be converted to 'str'"},
          // bool only: True/False or numpy's bool
          {"probe.edge(optional=1)",
           "TypeError: argument 'optional': 'int' object cannot be converted to 'bool'"},
          {"probe.edge(optional=None)",
           "TypeError: argument 'optional': 'NoneType' object cannot be converted to 'bool'"},
          // ints through __index__, range-checked; OverflowError passes unchanged
          {"probe.edge(min_hops=-1)", "OverflowError: can't convert negative int to unsigned"},
          {"probe.edge(min_hops=2**32)", "OverflowError: int too big to convert"},
          {"probe.edge(max_hops=-5)", "OverflowError: can't convert negative int to unsigned"},
          {"probe.edge(min_hops=None)",
           "TypeError: argument 'min_hops': 'NoneType' object cannot be interpreted as an integer"},
          {"probe.edge(min_hops=1.0)",
           "TypeError: argument 'min_hops': 'float' object cannot be interpreted as an integer"},
          {"probe.convert(i8=128)", "OverflowError: int too big to convert"},
          {"probe.convert(i8=-129)", "OverflowError: int too big to convert"},
          {"probe.convert(i64=2**63)", "OverflowError: int too big to convert"},
          {"probe.convert(u64=2**64)", "OverflowError: int too big to convert"},
          {"probe.convert(u64=-2**70)", "OverflowError: can't convert negative int to unsigned"},
          {"probe.convert(x='1.5')", "TypeError: argument 'x': must be real number, not str"},
          {"probe.convert(x=10**400)", "OverflowError: int too large to convert to float"},
          // lists: any sequence but a str
          {"probe.convert(names='ab')",
           "TypeError: argument 'names': 'str' object cannot be converted to 'Sequence'"},
          {"probe.convert(names={'a': 1})",
           "TypeError: argument 'names': 'dict' object cannot be converted to 'Sequence'"},
          {"probe.convert(names=['a', 2])",
           "TypeError: argument 'names': 'int' object cannot be converted to 'str'"},
          // arguments are converted in signature order: the first failure wins
          {"probe.convert(i8=1000, x='bad')", "OverflowError: int too big to convert"},
          // class payloads: exact class
          {"probe.Counter.add(1, 2)",
           "TypeError: descriptor 'add' for 'vormid.Counter' objects doesn't apply to a 'int' object"},
      },
      [&](const std::string& code) { return run(code); });

  // numpy's bool_ is accepted where a plain int is not, and numpy must be importable for this
  // line.
  EXPECT_EQ(value("probe.edge(optional=__import__('numpy').bool_(True))"),
            "(None, None, True, 1, None)");
  // 3 becomes the float 3.0, the tuple comes back as a list, and 2**64 - 1 fits the uint64
  // exactly.
  EXPECT_EQ(value("probe.convert(-128, 2**63 - 1, 2**64 - 1, 3, ('a', 'b'), 'x')"),
            "(-128, 9223372036854775807, 18446744073709551615, 3.0, ['a', 'b'], 'x')");
  // True passes as an int64 and becomes 1, and a Decimal passes as a real number for x.
  EXPECT_EQ(value("probe.convert(i64=True, x=__import__('decimal').Decimal('1.5'))"),
            "(-1, 1, 0, 1.5, None, ',')");
  // Any object with __index__ passes as an integer: Idx() gives min_hops 7.
  test::exec("class Idx:\n    def __index__(self): return 7\n", ns_.get());
  EXPECT_EQ(value("probe.edge(min_hops=Idx())[3]"), "7");
}

TEST_F(Pyrt, EngineErrorsAndBrokenInvariantsCrossTheBoundary) {
  EXPECT_EQ(run("probe.fail_with('key')"), "KeyError: 'node not found: n9'");
  EXPECT_EQ(run("probe.fail_with('internal')"), "SystemError: broken");
  EXPECT_EQ(run("assert probe.fail_with('none') is None"), "ok");
}

// An unbound method shows self as positional-only, "(self, /, n=1)", a bound one hides it, and
// $cls is hidden as well. A function given no doc text has __doc__ None.
TEST_F(Pyrt, DocstringsCarryTheTextSignature) {
  EXPECT_EQ(value("inspect.signature(probe.edge)"),
            "(edge_type=None, *, alias=None, optional=False, min_hops=1, max_hops=None)");
  EXPECT_EQ(value("probe.edge.__doc__"), "Describe one pattern edge.");
  EXPECT_EQ(value("probe.col.__text_signature__"), "(name)");
  EXPECT_EQ(value("probe.col.__doc__"), "None");
  EXPECT_EQ(value("inspect.signature(probe.count)"), "()");
  EXPECT_EQ(value("inspect.signature(probe.Counter.add)"), "(self, /, n=1)");
  EXPECT_EQ(value("inspect.signature(probe.make_counter(0).add)"), "(n=1)");
  EXPECT_EQ(value("probe.Counter.add.__doc__"), "Add to the counter.");
  EXPECT_EQ(value("inspect.signature(probe.Counter.zero)"), "()");
}

// With prefix set, only the start of each message must match, since these texts come from the
// interpreter.
TEST_F(Pyrt, ClassesAreClosedHeapTypes) {
  // These messages are the interpreter's own; later versions add detail at the end.
  test::expect_outcomes(
      {
          {"probe.Counter()", "TypeError: cannot create 'vormid.Counter' instances"},
          {"class Sub(probe.Counter): pass",
           "TypeError: type 'vormid.Counter' is not an acceptable base type"},
          {"probe.Counter.extra = 1",
           "TypeError: cannot set 'extra' attribute of immutable type 'vormid.Counter'"},
          {"probe.make_counter(1).extra = 1",
           "AttributeError: 'vormid.Counter' object has no attribute 'extra'"},
          {"probe.make_counter(1).value = 1",
           "AttributeError: attribute 'value' of 'vormid.Counter' objects is not writable"},
          {"weakref.ref(probe.make_counter(1))",
           "TypeError: cannot create weak reference to 'vormid.Counter' object"},
          {"bool(probe.make_counter(1))", "TypeError: counters have no truth value"},
          {"1 + probe.make_counter(1)",
           "TypeError: unsupported operand type(s) for +: 'int' and 'vormid.Counter'"},
          {"probe.make_counter(1) + 'x'",
           "TypeError: 'str' object cannot be interpreted as an integer"},
      },
      [&](const std::string& code) { return run(code); }, /*prefix=*/true);

  // The class reports module vormid, although it was added to the module named probe.
  EXPECT_EQ(value("(probe.Counter.__module__, probe.Counter.__name__, probe.Counter.__qualname__)"),
            "('vormid', 'Counter', 'Counter')");
  EXPECT_EQ(value("repr(probe.Counter)"), "<class 'vormid.Counter'>");
  EXPECT_EQ(value("probe.Counter.__bases__ == (object,)"), "True");
  EXPECT_EQ(value("repr(probe.Counter.__doc__)"), "''");
  // Instances have no __dict__, which is why assigning a new attribute above fails with
  // AttributeError.
  EXPECT_EQ(value("hasattr(probe.make_counter(1), '__dict__')"), "False");
}

TEST_F(Pyrt, MethodsSlotsAndPropertiesReachThePayload) {
  test::exec("c = probe.make_counter(5)\n", ns_.get());
  // Starting from 5: add() uses the default 1 and gives 6, add(10) gives 16, add(n=-1) gives 15.
  EXPECT_EQ(value("(c.add(), c.add(10), c.add(n=-1), c.value)"), "(6, 16, 15, 15)");
  EXPECT_EQ(value("c.bump() is c"), "True");
  // After bump the value is 16; -c and c + 4 build new Counters, so c.value is still 16
  // afterwards.
  EXPECT_EQ(value("(repr(c), len(c), repr(-c), repr(c + 4), c.value)"),
            "('Counter(16)', 16, 'Counter(-16)', 'Counter(20)', 16)");
  EXPECT_EQ(value("repr(probe.Counter.zero())"), "Counter(0)");
  EXPECT_EQ(value("type(probe.Counter.zero()) is probe.Counter"), "True");
}

// Sneaky runs a call while absorb's argument is being converted, which happens while absorb
// already holds its exclusive borrow of c.
TEST_F(Pyrt, ExclusiveReceiversRefuseReentrantCalls) {
  test::exec(
      "c = probe.make_counter(1)\n"
      "class Sneaky:\n"
      "    def __init__(self, call):\n"
      "        self.call = call\n"
      "    def __index__(self):\n"
      "        self.call()\n"
      "        return 1\n",
      ns_.get());
  // A second exclusive borrow inside absorb is refused, and so is a shared one in the next line;
  // neither failed call changes the value, which is still 1 below.
  EXPECT_EQ(run("c.absorb(Sneaky(lambda: c.absorb(1)))"), "RuntimeError: Already borrowed");
  EXPECT_EQ(run("c.absorb(Sneaky(lambda: c.peek()))"), "RuntimeError: Already mutably borrowed");
  // Shared borrows nest, and every borrow ends with its call, failed or not.
  EXPECT_EQ(value("(c.peek(), c.absorb(2), c.peek())"), "(1, 3, 3)");
  // add takes a plain reference and is not refused inside absorb: 3 + 10 from add gives 13, then
  // absorb adds the 1 that __index__ returned, giving 14.
  EXPECT_EQ(value("c.absorb(Sneaky(lambda: c.add(10)))"), "14");
}

TEST(PyrtSignature, MalformedTextSignaturesAreInternalErrors) {
  // Each text is malformed in its own way: no parentheses, a plain parameter after a defaulted
  // one, a repeated name, a non-literal default, a repeated star, and a name starting with a
  // digit.
  const char* bad[] = {"noparens", "f(a=1, b)", "f(a, a)", "f(a=[1])", "f(*, *)", "1f(a)"};
  for (const char* text : bad) {
    EXPECT_THROW(pyrt::Signature::parse(text), InternalError) << text;
  }
  // The signature must fit the C++ function.
  EXPECT_THROW(pyrt::function<&col>("col(name, extra)").prepare(), InternalError);
  EXPECT_THROW(pyrt::function<&count>("count($self)").prepare(), InternalError);
}

}  // namespace
}  // namespace vormid
