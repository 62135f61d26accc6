"""LazyGraphFrame: builders, explain, the collect methods and pattern translation."""

import functools
import inspect
import operator

import pyarrow as pa
import pytest

from vormid import _vormid

from conftest import edge_mapping, key_error_message, node_mapping

col, node, edge = _vormid.col, _vormid.node, _vormid.edge
LazyGraphFrame = _vormid.LazyGraphFrame

SCAN = "Scan(GraphFrame, node_columns=all, edge_columns=all)"
AGE_GT_26 = 'BinaryOp { left: Col { name: "age" }, op: Gt, right: Literal { value: Int(26) } }'


def lines(*rows):
    return "\n".join(rows)


# ---- explain --------------------------------------------------------------------------

@pytest.mark.parametrize("build, text", [
    (lambda lf: lf, SCAN),
    (lambda lf: lf.filter_nodes(col("age") > 26).limit(5),
     lines("Limit(5)", f"  FilterNodes({AGE_GT_26})", f"    {SCAN}")),
    (lambda lf: lf.filter_edges(col("_type") == "KNOWS"),
     lines('FilterEdges(BinaryOp { left: Col { name: "_type" }, op: Eq, right: Literal { value: String("KNOWS") } })',
           f"  {SCAN}")),
    # stacked node filters stay separate
    (lambda lf: lf.filter_nodes(col("a") > 1).filter_nodes(col("b") < 2),
     lines('FilterNodes(BinaryOp { left: Col { name: "b" }, op: Lt, right: Literal { value: Int(2) } })',
           '  FilterNodes(BinaryOp { left: Col { name: "a" }, op: Gt, right: Literal { value: Int(1) } })',
           f"    {SCAN}")),
    # a filter moves below a projection that keeps its columns; the scan lists what is read
    (lambda lf: lf.select_nodes(["age"]).filter_nodes(col("age") > 26),
     lines('ProjectNodes(["age"])', f"  FilterNodes({AGE_GT_26})",
           '    Scan(GraphFrame, node_columns=["_id", "_label", "age"], edge_columns=all)')),
    (lambda lf: lf.select_edges(["weight", 'q"x']),
     lines('ProjectEdges(["weight", "q\\"x"])',
           '  Scan(GraphFrame, node_columns=all, edge_columns=["_direction", "_dst", "_src", "_type", "q\\"x", "weight"])')),
    (lambda lf: lf.select_nodes([]),
     lines("ProjectNodes([])", '  Scan(GraphFrame, node_columns=["_id", "_label"], edge_columns=all)')),
    (lambda lf: lf.expand(),
     lines("Expand(edge_type=Any, hops=1, direction=Out, pre_filter=None)", f"  {SCAN}")),
    (lambda lf: lf.expand(["A", "B"], hops=3, direction="in"),
     lines('Expand(edge_type=Multiple(["A", "B"]), hops=3, direction=In, pre_filter=None)', f"  {SCAN}")),
    (lambda lf: lf.expand(("KNOWS",), direction="none"),
     lines('Expand(edge_type=Single("KNOWS"), hops=1, direction=None, pre_filter=None)', f"  {SCAN}")),
    (lambda lf: lf.expand([]),
     lines("Expand(edge_type=Any, hops=1, direction=Out, pre_filter=None)", f"  {SCAN}")),
    # a node filter on an expansion stays a filter over it
    (lambda lf: lf.expand("KNOWS", hops=2, direction="both").filter_nodes(col("age") > 26),
     lines(f"FilterNodes({AGE_GT_26})", '  Expand(edge_type=Single("KNOWS"), hops=2, direction=Both, pre_filter=None)',
           f"    {SCAN}")),
    (lambda lf: lf.aggregate_neighbors("KNOWS", _vormid.count().alias("n")),
     lines('AggregateNeighbors(edge_type=KNOWS, agg=Alias { expr: Count, name: "n" })',
           '  Scan(GraphFrame, node_columns=all, edge_columns=["_direction", "_dst", "_src", "_type"])')),
    (lambda lf: lf.filter_nodes(col("age") > 26).sort("age", True),
     lines("Sort(by=age, descending=true)", f"  FilterNodes({AGE_GT_26})", f"    {SCAN}")),
    (lambda lf: lf.filter_nodes(col("age") > 26).sort("my col"),
     lines("Sort(by=my col, descending=false)", f"  FilterNodes({AGE_GT_26})", f"    {SCAN}")),
    (lambda lf: lf.limit(0), lines("Limit(0)", f"  {SCAN}")),
    (lambda lf: lf.limit(2**64 - 1), lines("Limit(18446744073709551615)", f"  {SCAN}")),
    (lambda lf: lf.match_pattern([node("a", "Person"), edge("KNOWS"), node("b")]),
     lines('PatternMatch(pattern=Pattern { steps: [PatternStep { from_alias: "a", edge_alias: None, '
           'edge_type: Single("KNOWS"), direction: Out, to_alias: "b" }], node_constraints: '
           '{"a": PatternNodeConstraint { label: Some("Person") }, "b": PatternNodeConstraint { label: None }}, '
           'step_constraints: [PatternStepConstraint { optional: false, min_hops: 1, max_hops: 1 }] }, where=None)',
           f"  {SCAN}")),
    # the root alias's conjunct moves below the match as a plain-column node filter
    (lambda lf: lf.match_pattern([node("a"), edge(), node("b")], where_=(col("a.age") > 26) & (col("b.age") < 40)),
     lines('PatternMatch(pattern=Pattern { steps: [PatternStep { from_alias: "a", edge_alias: None, '
           'edge_type: Any, direction: Out, to_alias: "b" }], node_constraints: '
           '{"a": PatternNodeConstraint { label: None }, "b": PatternNodeConstraint { label: None }}, '
           'step_constraints: [PatternStepConstraint { optional: false, min_hops: 1, max_hops: 1 }] }, '
           'where=Some(BinaryOp { left: PatternCol { alias: "b", field: "age" }, op: Lt, right: Literal { value: Int(40) } }))',
           f"  FilterNodes({AGE_GT_26})", f"    {SCAN}")),
])
def test_explain(social, build, text):
    assert build(social.lazy()).explain() == text


def test_pattern_translation_in_explain(social):
    steps = [node("b"), edge("X", alias="e", optional=True), node("a", "P"),
             edge(min_hops=2, max_hops=4), node("b"), edge(min_hops=3), node("c")]
    text = social.lazy().match_pattern(steps).explain()
    assert text.startswith(
        'PatternMatch(pattern=Pattern { steps: ['
        'PatternStep { from_alias: "b", edge_alias: Some("e"), edge_type: Single("X"), direction: Out, to_alias: "a" }, '
        'PatternStep { from_alias: "a", edge_alias: None, edge_type: Any, direction: Out, to_alias: "b" }, '
        'PatternStep { from_alias: "b", edge_alias: None, edge_type: Any, direction: Out, to_alias: "c" }], '
        # the map is ordered by alias, every alias entered once
        'node_constraints: {"a": PatternNodeConstraint { label: Some("P") }, "b": PatternNodeConstraint { label: None }, '
        '"c": PatternNodeConstraint { label: None }}, '
        'step_constraints: [PatternStepConstraint { optional: true, min_hops: 1, max_hops: 1 }, '
        'PatternStepConstraint { optional: false, min_hops: 2, max_hops: 4 }, '
        # an absent max_hops means exactly min_hops
        'PatternStepConstraint { optional: false, min_hops: 3, max_hops: 3 }] }, where=None)')


def test_builders_leave_their_frame_unchanged(social):
    lf = social.lazy()
    filtered = lf.filter_nodes(col("age") > 26)
    before = filtered.explain()
    first = filtered.limit(1)
    second = filtered.sort("age")
    assert filtered.explain() == before == filtered.explain()
    assert first.explain().startswith("Limit(1)\n")
    assert second.explain().startswith("Sort(by=age, descending=false)\n")
    assert lf.explain() == SCAN
    # the filtered frame still collects after its successors were made and collected
    assert first.collect_nodes().ids() == ["a"]
    assert filtered.collect_nodes().ids() == ["a", "d"]


def test_class_and_method_table():
    with pytest.raises(TypeError):
        LazyGraphFrame()
    with pytest.raises(TypeError):
        type("Sub", (LazyGraphFrame,), {})
    expected = {
        "filter_nodes": "($self, expr)",
        "filter_edges": "($self, expr)",
        "select_nodes": "($self, columns)",
        "select_edges": "($self, columns)",
        "expand": '($self, edge_type=None, *, hops=1, direction="out")',
        "aggregate_neighbors": "($self, edge_type, agg)",
        "match_pattern": "($self, steps, where_=None)",
        "sort": "($self, by, descending=False)",
        "limit": "($self, n)",
        "explain": "($self)",
        "collect": "($self)",
        "collect_nodes": "($self)",
        "collect_edges": "($self)",
    }
    defined = [n for n in vars(LazyGraphFrame) if not n.startswith("__")]
    assert defined == list(expected)
    for name, signature in expected.items():
        method = getattr(LazyGraphFrame, name)
        assert method.__text_signature__ == signature, name
        if name != "match_pattern":
            assert method.__doc__ is None, name
    assert LazyGraphFrame.match_pattern.__doc__.startswith("Declare a structural pattern to match.\n")
    assert _vormid.GraphFrame.lazy.__text_signature__ == "($self)"
    assert str(inspect.signature(LazyGraphFrame.expand)) == "(self, /, edge_type=None, *, hops=1, direction='out')"


# ---- argument checks ------------------------------------------------------------------

@pytest.mark.parametrize("call, exc, message", [
    (lambda lf: lf.expand(hops=0), ValueError, "hops must be greater than zero"),
    (lambda lf: lf.expand(hops=0, direction="sideways"), ValueError, "hops must be greater than zero"),
    (lambda lf: lf.expand(direction="Out"), ValueError,
     "invalid direction: Out; expected one of: out, in, both, none"),
    (lambda lf: lf.expand(5, direction="up"), ValueError,
     "invalid direction: up; expected one of: out, in, both, none"),
    (lambda lf: lf.expand(5), TypeError, "edge_type must be None, a string, or a sequence of strings"),
    (lambda lf: lf.expand([1]), TypeError, "edge_type must be None, a string, or a sequence of strings"),
    (lambda lf: lf.expand({"A": 1}), TypeError, "edge_type must be None, a string, or a sequence of strings"),
    (lambda lf: lf.match_pattern((node("a"), edge(), node("b"))), TypeError,
     "match_pattern: steps must be a list of alternating PatternNode / PatternEdge / PatternNode ..."),
    (lambda lf: lf.match_pattern([node("a"), edge()]), ValueError,
     "match_pattern: steps must have an odd length \u2265 3 ([node, edge, node, ...])"),
    (lambda lf: lf.match_pattern([node("a"), edge(), node("b"), edge()]), ValueError,
     "match_pattern: steps must have an odd length \u2265 3 ([node, edge, node, ...])"),
    (lambda lf: lf.match_pattern([node("a")]), ValueError,
     "match_pattern: steps must have an odd length \u2265 3 ([node, edge, node, ...])"),
    (lambda lf: lf.match_pattern([node("a"), node("b"), node("c")]), TypeError,
     'match_pattern: item 1 must be a PatternEdge (got PatternNode(alias="b", label=None, props=[]))'),
    (lambda lf: lf.match_pattern([edge(), edge(), node("c")]), TypeError,
     "match_pattern: item 0 must be a PatternNode (got PatternEdge(edge_type=None, optional=false, min_hops=1, max_hops=None))"),
    (lambda lf: lf.match_pattern([node("a"), edge(), node("b"), edge(), "c"]), TypeError,
     "match_pattern: item 4 must be a PatternNode (got 'c')"),
    (lambda lf: lf.match_pattern([node("a", "Person"), edge(), node("a", "Company")]), ValueError,
     "match_pattern: alias 'a' has conflicting node constraints: "
     'PatternNodeConstraint { label: Some("Person") } vs PatternNodeConstraint { label: Some("Company") }'),
    (lambda lf: lf.match_pattern([node("a"), edge(), node("b"), edge(), node("a", "X")]), ValueError,
     "match_pattern: alias 'a' has conflicting node constraints: "
     'PatternNodeConstraint { label: None } vs PatternNodeConstraint { label: Some("X") }'),
    (lambda lf: lf.match_pattern([node("a"), edge(alias="e", max_hops=3), node("b")]), NotImplementedError,
     "match_pattern: edge alias on step 0 is only supported for single-hop edges"),
    (lambda lf: lf.match_pattern([node("a"), edge(), node("b"), edge(alias="e", min_hops=2), node("c")]),
     NotImplementedError, "match_pattern: edge alias on step 1 is only supported for single-hop edges"),
    (lambda lf: lf.match_pattern([node("a"), edge(), node("b", props=["x"])]), NotImplementedError,
     "match_pattern: node alias 'b' uses props, but PatternNode.props is not implemented yet"),
    # props are refused after the item types of the step, before its edge alias
    (lambda lf: lf.match_pattern([node("a", props=["x"]), edge(alias="e", max_hops=2), node("b")]),
     NotImplementedError, "match_pattern: node alias 'a' uses props, but PatternNode.props is not implemented yet"),
    (lambda lf: lf.match_pattern([node("a", props=["x"]), node("b"), node("c")]), TypeError,
     'match_pattern: item 1 must be a PatternEdge (got PatternNode(alias="b", label=None, props=[]))'),
])
def test_builder_refusals(social, call, exc, message):
    lf = social.lazy()
    with pytest.raises(exc) as info:
        call(lf)
    assert str(info.value) == message
    assert lf.explain() == SCAN


@pytest.mark.parametrize("call, exc, argument", [
    (lambda lf: lf.filter_nodes("age"), TypeError, "expr"),
    (lambda lf: lf.filter_nodes(True), TypeError, "expr"),
    (lambda lf: lf.filter_edges(_vormid.count()), TypeError, "expr"),
    (lambda lf: lf.select_nodes("age"), TypeError, "columns"),
    (lambda lf: lf.select_edges(["a", 1]), TypeError, "columns"),
    (lambda lf: lf.expand(hops=None), TypeError, "hops"),
    (lambda lf: lf.expand(direction=None), TypeError, "direction"),
    (lambda lf: lf.aggregate_neighbors(None, _vormid.count()), TypeError, "edge_type"),
    (lambda lf: lf.aggregate_neighbors(["KNOWS"], _vormid.count()), TypeError, "edge_type"),
    (lambda lf: lf.aggregate_neighbors("KNOWS", col("x")), TypeError, "agg"),
    (lambda lf: lf.sort(None), TypeError, "by"),
    (lambda lf: lf.sort("age", 1), TypeError, "descending"),
    (lambda lf: lf.limit("3"), TypeError, "n"),
    # a bad where_ is reported before bad steps
    (lambda lf: lf.match_pattern("nonsense", where_="x"), TypeError, "where_"),
])
def test_argument_conversion_names_the_argument(social, call, exc, argument):
    with pytest.raises(exc) as info:
        call(social.lazy())
    assert str(info.value).startswith(f"argument '{argument}': ")


@pytest.mark.parametrize("call", [
    lambda lf: lf.expand(hops=-1),
    lambda lf: lf.expand(hops=2**32),
    lambda lf: lf.limit(-1),
    lambda lf: lf.limit(2**64),
])
def test_counts_out_of_range_overflow(social, call):
    with pytest.raises(OverflowError):
        call(social.lazy())


def test_repeated_aliases_register_once(social):
    for steps in ([node("a", "Person"), edge(), node("a", "Person")],
                  [node("a"), edge(), node("b"), edge(), node("a")]):
        text = social.lazy().match_pattern(steps).explain()
        assert text.count('"a": PatternNodeConstraint') == 1
    # an edge alias with at most one hop is accepted
    social.lazy().match_pattern([node("a"), edge(alias="e", min_hops=1, max_hops=1), node("b")])


# ---- collect --------------------------------------------------------------------------

def test_collect_scan_returns_the_graph(social):
    g = social.lazy().collect()
    assert type(g) is _vormid.GraphFrame
    assert g.nodes().to_arrow().equals(social.nodes().to_arrow())
    assert g.edges().to_arrow().equals(social.edges().to_arrow())
    nodes, edges = social.lazy().collect_nodes(), social.lazy().collect_edges()
    assert type(nodes) is _vormid.NodeFrame and type(edges) is _vormid.EdgeFrame
    assert nodes.ids() == ["a", "b", "c", "d"]
    assert edges.in_neighbors("a") == ["b", "c"]


def test_collect_tables(social):
    lf = social.lazy()
    assert lf.filter_nodes(col("age") > 26).collect_nodes().ids() == ["a", "d"]
    assert lf.filter_nodes(col("_label").contains("Admin")).collect_nodes().ids() == ["d"]
    assert lf.filter_nodes(col("_id").str.startswith("c") | (col("age") < 26)).collect_nodes().ids() == ["b", "c"]
    heavy = lf.filter_edges(col("weight") >= 2.5).collect_edges()
    assert heavy.column_values("weight") == [3.0, 4.0]
    sorted_nodes = lf.filter_nodes(col("age") > 0).sort("age", True).limit(2).collect_nodes()
    assert sorted_nodes.ids() == ["d", "a"]
    projected = lf.select_nodes(["age"]).collect_nodes()
    assert projected.column_names() == ["_id", "_label", "age"]
    counted = lf.aggregate_neighbors("LIKES", _vormid.count().alias("likes")).collect_nodes()
    assert counted.column_values("likes") == [2, 0, 0, 0]
    summed = lf.aggregate_neighbors("KNOWS", _vormid.sum("weight")).collect_nodes()
    assert summed.column_names()[-1] == "sum"


def test_collect_graph_plans(social):
    lf = social.lazy()
    small = lf.limit(2).collect()
    assert small.nodes().ids() == ["a", "b"]
    assert small.edge_count() == 1
    assert lf.limit(0).collect().node_count() == 0
    grown = lf.filter_nodes(col("_id") == "b").expand("KNOWS").collect()
    assert type(grown) is _vormid.GraphFrame
    assert sorted(grown.nodes().ids()) == ["a", "b"]
    # a graph result gives its tables to collect_nodes and collect_edges
    assert lf.limit(3).collect_nodes().ids() == ["a", "b", "c"]
    assert lf.limit(3).collect_edges().len() == 4


def test_collect_pattern_rows(social):
    lf = social.lazy().match_pattern([node("a", "Person"), edge("KNOWS"), node("b")])
    rows = lf.collect()
    assert isinstance(rows, pa.RecordBatch)
    assert rows.schema.names == ["a._id", "a._label", "a.age", "b._id", "b._label", "b.age"]
    assert rows.column("a._id").to_pylist() == ["b"]
    assert rows.column("b.age").to_pylist() == [30]
    # the same frame collects again, and collect_nodes refuses the pattern plan
    assert lf.collect().equals(rows)
    with pytest.raises(ValueError) as info:
        lf.collect_nodes()
    assert str(info.value) == "domain mismatch: collect_nodes() cannot materialize an edge-domain or pattern-row plan"
    with pytest.raises(ValueError) as info:
        lf.collect_edges()
    assert str(info.value) == "domain mismatch: collect_edges() cannot materialize a node-domain or pattern-row plan"


def test_collect_pattern_rows_with_where_aliases_and_hops(social):
    lf = social.lazy()
    knows_back = lf.match_pattern(
        [node("x"), edge("KNOWS", alias="k"), node("y"), edge("LIKES"), node("z")],
        where_=col("k.weight") > 2.0,
    ).collect()
    assert knows_back.schema.names[:4] == ["x._id", "x._label", "x.age", "k._src"]
    assert [knows_back.column(c).to_pylist() for c in ("x._id", "y._id", "z._id", "k.weight")] == [
        ["c", "c"], ["a", "a"], ["c", "c"], [4.0, 4.0]]
    # two hops from b: b -> a -> c; the start node is never its own candidate
    two = lf.match_pattern([node("s"), edge(min_hops=2, max_hops=2), node("t")], col("s._id") == "b").collect()
    assert two.column("t._id").to_pylist() == ["c"]
    # an optional step without a match keeps its row with nulls
    opt = lf.match_pattern([node("p", "Person"), edge("LIKES", optional=True), node("q")]).collect()
    assert opt.column("p._id").to_pylist() == ["a", "a", "b"]
    assert opt.column("q._id").to_pylist() == ["c", "c", None]
    empty = lf.match_pattern([node("a"), edge("NOPE"), node("b")]).collect()
    assert empty.num_rows == 0 and empty.num_columns == 6


def test_optimized_plans_keep_the_results_of_the_plan_as_written(social):
    lf = social.lazy()
    # the upper filter only sees the rows the lower one keeps: age * 2 fails on null
    twice = lf.filter_nodes(col("age") != None).filter_nodes(col("age") * 2 > 55)  # noqa: E711
    assert twice.collect_nodes().ids() == ["a", "d"]
    # a node filter over an expansion tests the start node too and yields a node table
    grown = lf.filter_nodes(col("_id") == "b").expand("KNOWS", hops=2).filter_nodes(col("age") > 26)
    assert grown.collect_nodes().ids() == ["a"]
    with pytest.raises(ValueError, match="^domain mismatch: collect\\(\\) requires a graph-domain plan"):
        grown.collect()
    # stacked projections check their own lists
    for names, again in ((["age"], ["nope"]), (["age", "nope"], ["age"])):
        with pytest.raises(KeyError) as info:
            lf.select_nodes(names).select_nodes(again).collect_nodes()
        assert info.value.args[0] == "column not found: nope"


def test_a_failure_is_the_one_of_the_plan_as_written():
    # The root condition moves into a node filter, which would judge n0 ("p" > 1 fails)
    # although n0 starts no match; the plan as written only judges n1 (null: no row).
    g = _vormid.graph(nodes=node_mapping("n0", "n1", s=["p", None]),
                      edges=edge_mapping(("n1", "n0", "E")))
    lf = g.lazy().match_pattern([node("a"), edge(), node("b")], where_=col("a.s") > 1)
    assert "FilterNodes" in lf.explain()
    assert lf.collect().num_rows == 0
    # a filter pushed below a projection would fail first on its own; the projection's
    # missing column is what the plan as written reports
    projected = g.lazy().select_nodes(["nope"]).filter_nodes(col("s") > 1)
    with pytest.raises(KeyError) as info:
        projected.collect_nodes()
    assert info.value.args[0] == "column not found: nope"


@pytest.mark.parametrize("build, method, message", [
    (lambda lf: lf.filter_nodes(col("age") > 1), "collect",
     "collect() requires a graph-domain plan; use collect_nodes() or collect_edges() for tabular domains"),
    (lambda lf: lf.filter_edges(col("weight") > 1), "collect",
     "collect() requires a graph-domain plan; use collect_nodes() or collect_edges() for tabular domains"),
    (lambda lf: lf.filter_edges(col("weight") > 1), "collect_nodes",
     "collect_nodes() cannot materialize an edge-domain or pattern-row plan"),
    (lambda lf: lf.select_nodes(["age"]), "collect_edges",
     "collect_edges() cannot materialize a node-domain or pattern-row plan"),
])
def test_domain_mismatch(social, build, method, message):
    with pytest.raises(ValueError) as info:
        getattr(build(social.lazy()), method)()
    assert str(info.value) == f"domain mismatch: {message}"


@pytest.mark.parametrize("build, exc, message", [
    (lambda lf: lf.filter_nodes(col("missing") > 1), KeyError, "column not found: missing"),
    (lambda lf: lf.filter_nodes(col("age") > 1).filter_edges(col("weight") > 1), NotImplementedError,
     "unsupported operation: FilterEdges cannot consume a node or pattern-row domain"),
    (lambda lf: lf.sort("age"), NotImplementedError,
     "unsupported operation: Sort requires a node or edge domain, not a graph or pattern-row domain"),
    (lambda lf: lf.filter_nodes(col("age") + 1), TypeError,
     "type mismatch: filter predicate must evaluate to bool, got Int(31)"),
    (lambda lf: lf.match_pattern([node("a"), edge(), node("b")], col("age") > 1), NotImplementedError,
     "unsupported operation: plain column reference 'age' is not supported in PatternMatch where clauses"),
    (lambda lf: lf.match_pattern([node("a"), edge(), node("b")]).limit(1), NotImplementedError,
     "unsupported operation: Limit does not yet support pattern-row domains"),
])
def test_execution_failures_reach_every_collect(social, build, exc, message):
    lf = build(social.lazy())
    for method in ("collect", "collect_nodes", "collect_edges"):
        with pytest.raises(exc) as info:
            getattr(lf, method)()
        text = info.value.args[0] if exc is KeyError else str(info.value)
        assert text.startswith(message), method


@pytest.mark.skipif(not hasattr(_vormid, "read_neo4j"), reason="database readers not registered")
def test_frames_without_graph_explain_but_do_not_collect():
    lf = _vormid.read_neo4j("bolt://localhost:7687", "u", "p")
    assert lf.filter_nodes(col("x") > 1).explain().endswith(SCAN)
    for method in ("collect", "collect_nodes", "collect_edges"):
        with pytest.raises(NotImplementedError) as info:
            getattr(lf, method)()
        assert str(info.value) == (f"unsupported operation: {method} requires physical planning/execution, "
                                   "which is not implemented yet")


# ---- depth ----------------------------------------------------------------------------

def test_deep_predicates_explain_and_collect(social):
    n = 100_000
    predicate = functools.reduce(operator.and_, [col("age") > i for i in range(-n, 0)])
    lf = social.lazy().filter_nodes(predicate)
    text = lf.explain()
    assert text.startswith("FilterNodes(" + "And { left: " * 50)
    assert lf.collect_nodes().ids() == ["a", "b", "d"]
    with pytest.raises(ValueError):
        lf.collect()
    where = functools.reduce(operator.and_, [col("a.age") > i for i in range(-n, 0)])
    rows = social.lazy().match_pattern([node("a"), edge("KNOWS"), node("b")], where).collect()
    assert rows.column("a._id").to_pylist() == ["b"]


def test_deep_plans_explain_and_collect(social):
    lf = social.lazy().filter_nodes(col("age") > 0)
    for _ in range(2000):
        lf = lf.limit(10)
    text = lf.explain()
    assert text.count("\n") == 2001
    assert text.endswith(" " * 4002 + SCAN)
    assert lf.collect_nodes().ids() == ["a", "b", "d"]
