"""Random query plans over random small graphs, each collected with the default optimizer
passes and with none: the two must give the same rows in the same order, or the same
error. Run by differential_test.cc inside the test program, which supplies `_vormid`
(the module) and `outcomes(frame, passes)` (the text of every collect of a frame: rows,
cell by cell, or the error), and calls `run`.

The graphs are built through the public classes from pyarrow batches (so empty tables,
null-only columns, NaN and infinities are easy to have); the plans through the public
builders, so what is generated is what a user can write.
"""

import math

import pyarrow as pa
from hypothesis import HealthCheck, given, seed, settings
from hypothesis import strategies as st

col = _vormid.col  # noqa: F821 - supplied by the test program
LABELS = ["A", "B"]
EDGE_TYPES = ["X", "Y"]
# Columns of the nodes (x, y, s), of the edges (w, and x again: edge columns win in some
# contexts), reserved ones, and one that no table has.
COLUMNS = ["x", "y", "s", "w", "_id", "_label", "_src", "_type", "nope"]

ints = st.one_of(st.none(), st.integers(-3, 3))
floats = st.one_of(st.none(), st.sampled_from([0.0, -1.5, 2.0, 2.5, math.nan, math.inf, -math.inf]))
texts = st.one_of(st.none(), st.sampled_from(["", "a", "ab", "b", "é"]))


@st.composite
def graphs(draw):
    n = draw(st.integers(0, 6))
    ids = [f"n{i}" for i in range(n)]
    nodes = pa.record_batch({
        "_id": pa.array(ids, pa.string()),
        "_label": pa.array([draw(st.lists(st.sampled_from(LABELS), max_size=2)) for _ in ids],
                           pa.list_(pa.string())),
        "x": pa.array([draw(ints) for _ in ids], pa.int64()),
        "y": pa.array([draw(floats) for _ in ids], pa.float64()),
        "s": pa.array([draw(texts) for _ in ids], pa.string()),
    })
    m = draw(st.integers(0, 10)) if n else 0
    ends = st.sampled_from(ids) if n else st.nothing()
    rows = [(draw(ends), draw(ends), draw(st.sampled_from(EDGE_TYPES))) for _ in range(m)]
    edges = pa.record_batch({
        "_src": pa.array([r[0] for r in rows], pa.string()),
        "_dst": pa.array([r[1] for r in rows], pa.string()),
        "_type": pa.array([r[2] for r in rows], pa.string()),
        "_direction": pa.array([0] * m, pa.int8()),
        "w": pa.array([draw(floats) for _ in rows], pa.float64()),
        "x": pa.array([draw(ints) for _ in rows], pa.int64()),
    })
    return _vormid.GraphFrame.from_frames(  # noqa: F821
        _vormid.NodeFrame.from_arrow(nodes), _vormid.EdgeFrame.from_arrow(edges))  # noqa: F821


literals = st.one_of(st.none(), st.booleans(), st.integers(-3, 3),
                     st.sampled_from([0.5, -2.0, math.nan, math.inf]), st.sampled_from(["a", "", "b"]))
BINARY = [lambda a, b: a + b, lambda a, b: a - b, lambda a, b: a * b, lambda a, b: a / b,
          lambda a, b: a == b, lambda a, b: a != b, lambda a, b: a < b, lambda a, b: a <= b,
          lambda a, b: a > b, lambda a, b: a >= b, lambda a, b: a & b, lambda a, b: a | b]


def columns(names):
    return st.sampled_from(names).map(col)


def combine(parts):
    left, op, right = parts
    return op(left, right)


def expressions(names):
    """Expressions over `names`; every leaf is a column or a literal, every inner node an
    Expr (a literal only ever stands on the right of an operator)."""
    def extend(inner):
        return st.one_of(
            st.tuples(inner, st.sampled_from(BINARY), st.one_of(inner, literals)).map(combine),
            inner.map(lambda e: ~e),
            inner.map(lambda e: -e),
            st.tuples(inner, st.sampled_from([_vormid.Int, _vormid.Float, _vormid.String,  # noqa: F821
                                              _vormid.Bool]))  # noqa: F821
              .map(lambda t: t[0].cast(t[1])),
            st.tuples(columns(["s", "_id"]), st.sampled_from(["startswith", "endswith", "contains"]),
                      st.sampled_from(["a", "n", ""]))
              .map(lambda t: getattr(t[0].str, t[1])(t[2])),
            st.sampled_from(LABELS + ["C"]).map(lambda label: col("_label").contains(label)),
        )
    return st.recursive(columns(names), extend, max_leaves=5)


def aggregations():
    name = st.sampled_from(["x", "y", "s", "w", "nope"])
    kinds = st.one_of(
        st.just(_vormid.count()),  # noqa: F821
        st.tuples(st.sampled_from(["sum", "mean", "first", "last", "list"]), name)
          .map(lambda t: getattr(_vormid, t[0])(t[1])),  # noqa: F821
    )
    return st.tuples(kinds, st.sampled_from([None, "agg", "x", "_id"])).map(
        lambda t: t[0] if t[1] is None else t[0].alias(t[1]))


def patterns():
    label = st.sampled_from([None, "A", "B"])
    edge_type = st.sampled_from([None, "X", "Y"])

    @st.composite
    def build(draw):
        hops = draw(st.sampled_from([(1, None), (1, 1), (1, 2), (2, 3)]))
        steps = [_vormid.node("a", draw(label)),  # noqa: F821
                 _vormid.edge(draw(edge_type), min_hops=hops[0], max_hops=hops[1],  # noqa: F821
                              optional=draw(st.booleans())),
                 _vormid.node("b", draw(label))]  # noqa: F821
        if draw(st.booleans()):
            # "a" again closes a cycle (with a's own label: a second one is refused).
            steps += [_vormid.edge(draw(edge_type)), draw(st.sampled_from([steps[0], _vormid.node("c")]))]  # noqa: F821
        where = draw(st.one_of(st.none(), expressions(["a.x", "b.y", "a._id", "b.s", "c.x", "x"])))
        return steps, where
    return build()


def steps():
    """One builder call each: a function from a frame to a frame."""
    names = st.lists(st.sampled_from(COLUMNS), max_size=3)
    return st.one_of(
        expressions(COLUMNS).map(lambda e: lambda lf: lf.filter_nodes(e)),
        expressions(COLUMNS).map(lambda e: lambda lf: lf.filter_edges(e)),
        names.map(lambda n: lambda lf: lf.select_nodes(n)),
        names.map(lambda n: lambda lf: lf.select_edges(n)),
        st.tuples(st.sampled_from(COLUMNS), st.booleans()).map(
            lambda t: lambda lf: lf.sort(t[0], t[1])),
        st.integers(0, 4).map(lambda n: lambda lf: lf.limit(n)),
        st.tuples(st.sampled_from([None, "X", "Y"]), st.integers(1, 3),
                  st.sampled_from(["out", "in", "both"])).map(
            lambda t: lambda lf: lf.expand(t[0], hops=t[1], direction=t[2])),
        st.tuples(st.sampled_from(EDGE_TYPES), aggregations()).map(
            lambda t: lambda lf: lf.aggregate_neighbors(t[0], t[1])),
        patterns().map(lambda p: lambda lf: lf.match_pattern(p[0], p[1])),
    )


counts = {"graphs": 0, "plans": 0, "errors": 0, "moved_condition_errors": 0}
COLLECTS = ["collect", "collect_nodes", "collect_edges", "collect_pattern_rows"]


@st.composite
def cases(draw):
    g = draw(graphs())
    frames = []
    for _ in range(draw(st.integers(1, 3))):
        lf = g.lazy()
        for step in draw(st.lists(steps(), max_size=5)):
            lf = step(lf)
        frames.append(lf)
    return frames


def check(frames):
    """Each collect of each frame: the same rows in the same order, or the same error.

    One rewrite of the default passes may change a failure into rows, and nothing else:
    pattern expansion moves a `where` condition about the root alias below the match as
    a node filter, so the other conditions are no longer evaluated on the matches of
    the nodes it removes; where one of them would fail there, the plan as written fails
    and the optimized plan gives the rows the condition selects. Counted, not refused.
    (The opposite case, an optimized plan failing where the plan as written does not,
    cannot reach a caller: a failing optimized plan is run again as written.)
    """
    counts["graphs"] += 1
    for lf in frames:
        counts["plans"] += 1
        plan, optimized_plan = plan_text(lf), lf.explain()  # noqa: F821
        moved = optimized_plan.count("FilterNodes(") > plan.count("FilterNodes(")
        optimized, plain = outcomes(lf, True), outcomes(lf, False)  # noqa: F821
        for name, a, b in zip(COLLECTS, optimized, plain):
            counts["errors"] += a.startswith("error:")
            if a == b:
                continue
            if moved and b.startswith("error:") and not a.startswith("error:"):
                counts["moved_condition_errors"] += 1
                continue
            raise AssertionError(
                f"the default passes change the result of {name} for\n{plan}\n"
                f"optimized to\n{optimized_plan}\nwith passes: {a}\nwithout: {b}")


def run(examples, seed_value=None):
    """Checks `examples` generated cases; with a seed, a different set of them than the
    fixed one that a run without gives. Returns the counts."""
    test = given(cases())(check)
    test = settings(max_examples=examples, deadline=None, database=None, print_blob=False,
                    derandomize=seed_value is None,
                    suppress_health_check=list(HealthCheck))(test)
    if seed_value is not None:
        test = seed(seed_value)(test)
    test()
    return (f"{counts['graphs']} graphs, {counts['plans']} plans, {counts['errors']} error "
            f"outcomes; {counts['moved_condition_errors']} failures of the plan as written "
            f"avoided by a moved pattern condition")


def run_reporting(examples, seed_value=None):
    """run, with a failure as its full text (each distinct failure, its falsifying case
    and the plan's text) in place of the exception."""
    try:
        return "ok: " + run(examples, seed_value)
    except BaseException as e:  # noqa: BLE001 - reported whole to the test program
        import traceback
        return "".join(traceback.format_exception(e))
