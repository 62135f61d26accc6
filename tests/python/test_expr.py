"""Expr, AggExpr and StringExprNamespace: trees built by operators, methods and the
module functions col, count, sum, mean, list, first and last."""

import decimal
import functools
import inspect
import operator

import pytest

from vormid import _vormid

col = _vormid.col

AGE_GT_30 = 'BinaryOp { left: Col { name: "age" }, op: Gt, right: Literal { value: Int(30) } }'


@pytest.mark.parametrize("build, text", [
    (lambda: col("age") > 30, AGE_GT_30),
    (lambda: 30 < col("age"), AGE_GT_30),  # reflected by Python, mirrored operator
    (lambda: col("age"), 'Col { name: "age" }'),
    (lambda: col("person.age"), 'PatternCol { alias: "person", field: "age" }'),
    (lambda: col("a.b.c"), 'PatternCol { alias: "a", field: "b.c" }'),
    (lambda: col(".x"), 'Col { name: ".x" }'),
    (lambda: col("x."), 'Col { name: "x." }'),
    (lambda: col("x") + 1, 'BinaryOp { left: Col { name: "x" }, op: Add, right: Literal { value: Int(1) } }'),
    (lambda: col("x") - 2.5, 'BinaryOp { left: Col { name: "x" }, op: Sub, right: Literal { value: Float(2.5) } }'),
    (lambda: col("x") * col("y"), 'BinaryOp { left: Col { name: "x" }, op: Mul, right: Col { name: "y" } }'),
    (lambda: col("x") / 30.0, 'BinaryOp { left: Col { name: "x" }, op: Div, right: Literal { value: Float(30.0) } }'),
    (lambda: col("x") == None, 'BinaryOp { left: Col { name: "x" }, op: Eq, right: Literal { value: Null } }'),  # noqa: E711
    (lambda: col("x") != True, 'BinaryOp { left: Col { name: "x" }, op: NotEq, right: Literal { value: Bool(true) } }'),  # noqa: E712
    (lambda: col("x") < "m", 'BinaryOp { left: Col { name: "x" }, op: Lt, right: Literal { value: String("m") } }'),
    (lambda: col("x") <= 1e16, 'BinaryOp { left: Col { name: "x" }, op: LtEq, right: Literal { value: Float(1e16) } }'),
    (lambda: col("x") >= 2**70, 'BinaryOp { left: Col { name: "x" }, op: GtEq, right: Literal { value: Float(1.1805916207174113e21) } }'),
    (lambda: col("x") > decimal.Decimal("1.5"), 'BinaryOp { left: Col { name: "x" }, op: Gt, right: Literal { value: Float(1.5) } }'),
    (lambda: col("x") + [1, 2], 'BinaryOp { left: Col { name: "x" }, op: Add, right: Literal { value: List([Int(1), Int(2)]) } }'),
    (lambda: col("x") + ([1], ["a"]), 'BinaryOp { left: Col { name: "x" }, op: Add, right: Literal { value: List([List([Int(1)]), List([String("a")])]) } }'),
    (lambda: (col("a") + 1) & ~col("flag"),
     'And { left: BinaryOp { left: Col { name: "a" }, op: Add, right: Literal { value: Int(1) } }, '
     'right: Not { expr: Col { name: "flag" } } }'),
    (lambda: col("a") | False, 'Or { left: Col { name: "a" }, right: Literal { value: Bool(false) } }'),
    (lambda: -col("x"), 'UnaryOp { op: Neg, expr: Col { name: "x" } }'),
    (lambda: col("tags").contains("a"), 'ListContains { expr: Col { name: "tags" }, item: Literal { value: String("a") } }'),
    (lambda: col("tags").contains(col("t")), 'ListContains { expr: Col { name: "tags" }, item: Col { name: "t" } }'),
    (lambda: col("x").cast("Int"), 'Cast { expr: Col { name: "x" }, dtype: Int64 }'),
    (lambda: col("x").cast(_vormid.Float), 'Cast { expr: Col { name: "x" }, dtype: Float64 }'),
    (lambda: col("x").cast("Bool"), 'Cast { expr: Col { name: "x" }, dtype: Boolean }'),
    (lambda: col("x").cast("String"), 'Cast { expr: Col { name: "x" }, dtype: Utf8 }'),
    (lambda: col("x").cast("Null"), 'Cast { expr: Col { name: "x" }, dtype: Null }'),
    (lambda: col("name").str.contains("li"), 'StringOp { op: Contains, expr: Col { name: "name" }, pattern: Literal { value: String("li") } }'),
    (lambda: col("name").str.startswith("Al"), 'StringOp { op: StartsWith, expr: Col { name: "name" }, pattern: Literal { value: String("Al") } }'),
    (lambda: col("name").str.endswith("ce"), 'StringOp { op: EndsWith, expr: Col { name: "name" }, pattern: Literal { value: String("ce") } }'),
    (lambda: col('say "hi"\n'), 'Col { name: "say \\"hi\\"\\n" }'),
    (lambda: col("x") == "Zoë", 'BinaryOp { left: Col { name: "x" }, op: Eq, right: Literal { value: String("Zoë") } }'),
])
def test_expression_repr(build, text):
    e = build()
    assert type(e) is _vormid.Expr
    assert repr(e) == f"Expr({text})"


def test_str_namespace_repr_and_doc():
    ns = col("name").str
    assert type(ns) is _vormid.StringExprNamespace
    assert repr(ns) == 'StringExprNamespace(Col { name: "name" })'
    assert _vormid.StringExprNamespace.__doc__ == (
        "Namespace returned by `expr.str` \u2014 provides string predicate builders.")
    assert _vormid.Expr.str.__doc__ == "Return a string-operation namespace for this expression."
    assert _vormid.StringExprNamespace.startswith.__doc__ == (
        "`expr.str.startswith(pat)` \u2014 true when the column value starts with the prefix.")
    with pytest.raises(TypeError, match="argument 'pat'"):
        ns.contains(1)


@pytest.mark.parametrize("build, text", [
    (lambda: _vormid.count(), "Count"),
    (lambda: _vormid.sum("w"), 'Sum { expr: Col { name: "w" } }'),
    (lambda: _vormid.mean(col("w") * 2), 'Mean { expr: BinaryOp { left: Col { name: "w" }, op: Mul, right: Literal { value: Int(2) } } }'),
    (lambda: _vormid.list("name"), 'List { expr: Col { name: "name" } }'),
    (lambda: _vormid.first("a.b"), 'First { expr: PatternCol { alias: "a", field: "b" } }'),
    (lambda: _vormid.last(col("x")), 'Last { expr: Col { name: "x" } }'),
    (lambda: _vormid.count().alias("n"), 'Alias { expr: Count, name: "n" }'),
    (lambda: _vormid.count().alias("n").alias("m"), 'Alias { expr: Alias { expr: Count, name: "n" }, name: "m" }'),
    (lambda: _vormid.sum("w").alias("total"), 'Alias { expr: Sum { expr: Col { name: "w" } }, name: "total" }'),
])
def test_aggregation_repr(build, text):
    agg = build()
    assert type(agg) is _vormid.AggExpr
    assert repr(agg) == f"AggExpr({text})"


@pytest.mark.parametrize("call, exc, message", [
    (lambda: col("x") + object(), TypeError,
     "expected an Expr or a supported literal (None, bool, int, float, str, homogeneous list)"),
    (lambda: col("x") == {"a": 1}, TypeError,
     "expected an Expr or a supported literal (None, bool, int, float, str, homogeneous list)"),
    (lambda: col("x") + 10**400, TypeError,
     "expected an Expr or a supported literal (None, bool, int, float, str, homogeneous list)"),
    (lambda: col("x") + [1, "a"], TypeError,
     "list literals must be homogeneous to lower into ScalarValue::List"),
    (lambda: col("x").contains([1, None]), TypeError,
     "list literals must be homogeneous to lower into ScalarValue::List"),
    (lambda: col("x").cast("int"), TypeError, "unsupported dtype marker for cast(): int"),
    (lambda: col("x").cast(_vormid.Date), TypeError, "unsupported dtype marker for cast(): Date"),
    (lambda: col("x").cast("Any"), TypeError, "unsupported dtype marker for cast(): Any"),
    (lambda: col("x").cast(5), TypeError, "dtype must be a Vormid dtype marker or string"),
    (lambda: col("x").cast(None), TypeError, "dtype must be a Vormid dtype marker or string"),
    (lambda: _vormid.sum(5), TypeError, "aggregate helpers expect an Expr or column name string"),
    (lambda: _vormid.mean(None), TypeError, "aggregate helpers expect an Expr or column name string"),
    (lambda: _vormid.first(_vormid.count()), TypeError, "aggregate helpers expect an Expr or column name string"),
    (lambda: bool(col("x")), TypeError,
     "symbolic expressions do not support truth-value testing; use &, |, and ~"),
    (lambda: col("a") and col("b"), TypeError,
     "symbolic expressions do not support truth-value testing; use &, |, and ~"),
    (lambda: 1 < col("x") < 5, TypeError,
     "symbolic expressions do not support truth-value testing; use &, |, and ~"),
    (lambda: not _vormid.count(), TypeError, "symbolic aggregations do not support truth-value testing"),
])
def test_refusals(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("call", [
    lambda: 1 + col("x"),
    lambda: 2 - col("x"),
    lambda: 2 * col("x"),
    lambda: 2 / col("x"),
    lambda: True & col("x"),
    lambda: None | col("x"),
    lambda: col("x") // 2,
    lambda: col("x") % 2,
    lambda: col("x") ** 2,
    lambda: +col("x"),
    lambda: _vormid.count() + 1,
])
def test_operators_outside_the_table_are_unsupported(call):
    with pytest.raises(TypeError) as info:
        call()
    assert "unsupported operand" in str(info.value) or "bad operand" in str(info.value)


def test_argument_conversion_names_the_argument():
    with pytest.raises(TypeError, match="argument 'name'"):
        col(1)
    with pytest.raises(TypeError, match="argument 'name'"):
        _vormid.count().alias(None)
    with pytest.raises(TypeError):
        _vormid.count(1)
    with pytest.raises(TypeError):
        _vormid.sum()


def test_expressions_are_unhashable_and_not_instantiable():
    with pytest.raises(TypeError):
        hash(col("x"))
    with pytest.raises(TypeError):
        {col("x"): 1}
    for cls in (_vormid.Expr, _vormid.AggExpr, _vormid.StringExprNamespace):
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert _vormid.Expr.__doc__ in ("", None)


def test_operands_stay_unchanged():
    a = col("a")
    b = a > 1
    both = b & (a < 5)
    assert repr(a) == 'Expr(Col { name: "a" })'
    assert repr(b) == 'Expr(BinaryOp { left: Col { name: "a" }, op: Gt, right: Literal { value: Int(1) } })'
    assert repr(both).startswith("Expr(And { left: BinaryOp")
    n = _vormid.count()
    n.alias("x")
    assert repr(n) == "AggExpr(Count)"
    ns = a.str
    ns.startswith("x")
    assert repr(ns) == 'StringExprNamespace(Col { name: "a" })'


def test_text_signatures():
    assert str(inspect.signature(col)) == "(name)"
    assert str(inspect.signature(_vormid.count)) == "()"
    for fn in (_vormid.sum, _vormid.mean, _vormid.list, _vormid.first, _vormid.last):
        assert str(inspect.signature(fn)) == "(expr)"
    assert str(inspect.signature(_vormid.Expr.cast)) == "(self, /, dtype)"
    assert str(inspect.signature(_vormid.Expr.contains)) == "(self, /, item)"
    assert str(inspect.signature(_vormid.AggExpr.alias)) == "(self, /, name)"
    assert _vormid.AggExpr.alias.__doc__ == "Override the output column name produced by this aggregation."


def test_deep_trees_build_print_and_drop():
    n = 100_000
    chain = functools.reduce(operator.and_, [col("a") > i for i in range(n)])
    text = repr(chain)
    assert text.startswith("Expr(" + "And { left: " * (n - 1) + "BinaryOp")
    assert text.endswith("Literal { value: Int(99999) } } })")
    neg = col("x")
    for _ in range(n):
        neg = -neg
    assert repr(neg).count("UnaryOp") == n
    agg = _vormid.count()
    for _ in range(n):
        agg = agg.alias("n")
    assert repr(agg).count("Alias") == n
    del chain, neg, agg
