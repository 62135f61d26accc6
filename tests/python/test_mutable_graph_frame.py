"""MutableGraphFrame: made by GraphFrame.into_mutable, edited in place, frozen back into a
GraphFrame; chaining, the frozen state, add_edge's row building, and refusal of calls
that re-enter an object while one of its calls converts its arguments."""

import datetime
import inspect
import threading

import pyarrow as pa
import pytest

from vormid import _vormid

from conftest import edge_mapping, key_error_message, node_mapping

MutableGraphFrame = _vormid.MutableGraphFrame
NodeFrame = _vormid.NodeFrame

FROZEN = "MutableGraphFrame has already been frozen and can no longer be used"


def nodes(*ids, **columns):
    return NodeFrame.from_dict(node_mapping(*ids, **columns))


def edge_rows(g):
    """(src, dst, type, direction) of every edge row of a graph, in row order."""
    e = g.edges()
    return list(zip(*(e.column_values(c) for c in ("_src", "_dst", "_type", "_direction"))))


def node_ids(g):
    return g.nodes().column_values("_id")


@pytest.fixture
def plain():
    """a, b, c, d; a->b X, b->c Y, c->a Z; no attribute columns."""
    return _vormid.graph(
        nodes=node_mapping("a", "b", "c", "d"),
        edges=edge_mapping(("a", "b", "X"), ("b", "c", "Y"), ("c", "a", "Z")),
    )


@pytest.fixture
def weighted():
    """Edges with a non-nullable `weight` and a nullable `note` column."""
    return _vormid.graph(
        nodes=node_mapping("a", "b", "c"),
        edges=edge_mapping(("a", "b", "X"), ("b", "c", "Y"),
                           weight=[1.0, 2.0], note=["n1", None]),
    )


def test_class_and_method_table(plain):
    m = plain.into_mutable()
    assert type(m) is MutableGraphFrame
    assert MutableGraphFrame.__module__ == "vormid" and MutableGraphFrame.__doc__ == ""
    assert repr(m) == "MutableGraphFrame(active)"
    with pytest.raises(TypeError):
        MutableGraphFrame()
    expected = {
        "add_node": "($self, node)",
        "add_nodes_batch": "($self, nodes)",
        "add_edge": '($self, src, dst, *, edge_type=None, direction="out", attrs=None)',
        "delete_node": "($self, id)",
        "delete_edge": "($self, edge_row)",
        "update_node": "($self, old_id, node)",
        "update_edge": "($self, edge_row, src, dst)",
        "compact": "($self)",
        "freeze": "($self)",
    }
    for name, signature in expected.items():
        method = getattr(MutableGraphFrame, name)
        assert method.__text_signature__ == signature, name
        assert method.__doc__ is None, name
    assert _vormid.GraphFrame.into_mutable.__text_signature__ == "($self)"
    assert str(inspect.signature(MutableGraphFrame.add_edge)) == (
        "(self, /, src, dst, *, edge_type=None, direction='out', attrs=None)")
    with pytest.raises(TypeError):
        len(m)


def test_freeze_without_edits_gives_the_same_tables(weighted):
    frozen = weighted.into_mutable().freeze()
    assert type(frozen) is _vormid.GraphFrame
    assert frozen.nodes().to_arrow().equals(weighted.nodes().to_arrow())
    assert frozen.edges().to_arrow().equals(weighted.edges().to_arrow())


def test_every_edit_returns_the_object_itself(plain):
    m = plain.into_mutable()
    chained = (m.add_node(nodes("e"))
               .add_nodes_batch(nodes("f", "g"))
               .add_edge("a", "e").add_edge("e", "f")
               .delete_node("g")
               .delete_edge(0)
               .update_node("f", nodes("f"))
               .update_edge(1, "d", "a")
               .compact())
    assert chained is m
    g = m.freeze()
    assert node_ids(g) == ["a", "b", "c", "d", "e", "f"]
    # Base row 0 deleted, row 1 re-targeted (a copy goes last), e->f lost with the old f.
    assert edge_rows(g) == [("c", "a", "Z", 0), ("a", "e", "__delta__", 0), ("d", "a", "Y", 0)]


def test_into_mutable_leaves_the_graph_alone(plain):
    before = (plain.nodes().to_arrow(), plain.edges().to_arrow())
    first, second = plain.into_mutable(), plain.into_mutable()
    first.delete_node("a").add_node(nodes("z")).add_edge("z", "b").compact()
    second.add_edge("d", "d")
    g1, g2 = first.freeze(), second.freeze()
    assert plain.nodes().to_arrow().equals(before[0])
    assert plain.edges().to_arrow().equals(before[1])
    assert plain.out_neighbors("a") == ["b"] and plain.in_neighbors("a") == ["c"]
    assert (g1.node_count(), g1.edge_count()) == (4, 2)
    assert (g2.node_count(), g2.edge_count()) == (4, 4)


def test_add_edge_builds_one_row(weighted):
    m = weighted.into_mutable()
    m.add_edge("a", "c", attrs={"weight": 5}).add_edge(
        "c", "a", edge_type="BACK", direction="both", attrs={"weight": 0.5, "note": "x"})
    m.add_edge("b", "b", direction="in", attrs={"weight": 1.5, "note": None})
    m.add_edge("b", "a", direction="none", attrs={"weight": 2.5})
    g = m.freeze()
    assert edge_rows(g)[2:] == [("a", "c", "__delta__", 0), ("c", "a", "BACK", 2),
                                ("b", "b", "__delta__", 1), ("b", "a", "__delta__", 3)]
    edges = g.edges()
    # Ints widen into the float column; a nullable column left out gets null.
    assert edges.column_values("weight") == [1.0, 2.0, 5.0, 0.5, 1.5, 2.5]
    assert edges.column_values("note") == ["n1", None, None, "x", None, None]
    assert edges.to_arrow().schema.equals(weighted.edges().to_arrow().schema)


@pytest.mark.parametrize("kwargs, error", [
    (dict(direction="OUT"),
     (ValueError, "invalid direction: OUT; expected one of: out, in, both, none")),
    (dict(attrs=[("weight", 1.0)]),
     (TypeError, "edge attrs must be a dict[str, scalar | list[scalar]]")),
    (dict(attrs={1: 1.0}), (TypeError, "edge attrs keys must be strings")),
    (dict(attrs={"\ud800": 1.0}), (TypeError, "edge attrs keys must be strings")),
    (dict(attrs={"weight": 1.0, "_type": "T"}),
     (ValueError, "edge attrs cannot override reserved column _type; use dedicated parameters instead")),
    (dict(attrs={"weight": {"x": 1}}),
     (TypeError, "expected an Expr or a supported literal (None, bool, int, float, str, homogeneous list)")),
    (dict(attrs={"weight": 1.0, "nope": 1, "other": 2}),
     (KeyError, "edge attrs contains unknown column nope")),
    (dict(attrs={"note": "x"}),
     (ValueError, "edge column weight is non-nullable; provide it explicitly when adding an edge")),
    (dict(attrs={"weight": None}),
     (ValueError, "edge column weight is non-nullable; provide it explicitly when adding an edge")),
    (dict(attrs={"weight": "heavy"}), (TypeError, 'expected float column, found String("heavy")')),
    (dict(attrs={"weight": 1.0}, edge_type=5),
     (TypeError, "argument 'edge_type': 'int' object cannot be converted to 'str'")),
    (dict(attrs={"weight": 1.0}, direction=None),
     (TypeError, "argument 'direction': 'NoneType' object cannot be converted to 'str'")),
])
def test_add_edge_refusals_change_nothing(weighted, kwargs, error):
    m = weighted.into_mutable()
    with pytest.raises(Exception) as info:
        m.add_edge("a", "b", **kwargs)
    message = info.value.args[0] if isinstance(info.value, KeyError) else str(info.value)
    assert (type(info.value), message) == error
    assert m.freeze().edges().to_arrow().equals(weighted.edges().to_arrow())


def test_add_edge_needs_live_endpoints(plain):
    m = plain.into_mutable().delete_node("b")
    assert key_error_message(lambda: m.add_edge("a", "zz")) == "node not found: zz"
    assert key_error_message(lambda: m.add_edge("b", "a")) == "node not found: b"
    m.add_node(nodes("b")).add_edge("b", "a")  # a node added again can take edges
    assert edge_rows(m.freeze()) == [("c", "a", "Z", 0), ("b", "a", "__delta__", 0)]


def test_add_edge_fills_columns_the_literal_builder_cannot(plain):
    # A nullable column of a type no literal converts to still takes the null of an
    # absent value; a value for it is refused.
    batch = pa.record_batch({
        "_src": ["a"], "_dst": ["b"], "_type": ["T"], "_direction": pa.array([0], pa.int8()),
        "when": pa.array([datetime.datetime(2024, 1, 2)], pa.timestamp("us")),
    })
    g = _vormid.NodeFrame.from_dict(node_mapping("a", "b")).with_edges(
        _vormid.EdgeFrame.from_arrow(batch))
    m = g.into_mutable().add_edge("b", "a")
    with pytest.raises(TypeError) as info:
        m.add_edge("a", "b", attrs={"when": 1})
    assert str(info.value) == "unsupported inferred column type: Timestamp(Microsecond, None)"
    frozen = m.freeze()
    assert frozen.edges().to_arrow().column("when").to_pylist() == [
        datetime.datetime(2024, 1, 2), None]


def test_list_valued_attributes():
    g = _vormid.graph(nodes=node_mapping("a", "b"),
                      edges=edge_mapping(("a", "b", "T"), ("b", "a", "T"), tags=[["x"], None]))
    m = g.into_mutable().add_edge("b", "a", attrs={"tags": ("y", "z")}).add_edge("a", "a")
    assert m.freeze().edges().column_values("tags") == [["x"], None, ["y", "z"], None]
    with pytest.raises(TypeError) as info:
        g.into_mutable().add_edge("b", "a", attrs={"tags": [1]})
    assert "list" in str(info.value)


def test_node_edits(plain):
    m = plain.into_mutable()
    # b goes with its edges a->b and b->c; rows close up and new rows follow.
    m.delete_node("b").add_nodes_batch(nodes("x", "y")).add_nodes_batch(
        NodeFrame.from_dict({"_id": [], "_label": []}))
    m.update_node("a", nodes("a2"))
    g = m.freeze()
    assert node_ids(g) == ["c", "d", "x", "y", "a2"]
    assert g.edge_count() == 0  # c->a went with a


def test_node_edit_refusals(plain):
    m = plain.into_mutable()
    with pytest.raises(ValueError) as info:
        m.add_node(nodes("x", "y"))
    assert str(info.value) == "invalid config: add_node requires exactly one row"
    with pytest.raises(ValueError) as info:
        m.update_node("a", nodes("x", "y"))
    assert str(info.value) == "invalid config: update_node requires exactly one replacement row"
    for call in (lambda: m.add_node(nodes("a")), lambda: m.add_nodes_batch(nodes("x", "b")),
                 lambda: m.update_node("a", nodes("b"))):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value).startswith("duplicate node id: ")
    assert key_error_message(lambda: m.delete_node("zz")) == "node not found: zz"
    assert key_error_message(lambda: m.update_node("zz", nodes("q"))) == "node not found: zz"
    m.delete_node("d")
    assert key_error_message(lambda: m.delete_node("d")) == "node not found: d"
    with pytest.raises(TypeError) as info:
        m.add_node({"_id": ["q"], "_label": [[]]})
    assert str(info.value) == "argument 'node': 'dict' object cannot be converted to 'NodeFrame'"
    g = m.freeze()
    assert node_ids(g) == ["a", "b", "c"] and g.edge_count() == 3


def test_edge_edits(plain):
    m = plain.into_mutable()
    m.delete_edge(2).delete_edge(2)  # twice is fine
    assert key_error_message(lambda: m.delete_edge(3)) == "edge not found: 3"
    assert key_error_message(lambda: m.update_edge(2, "a", "b")) == "edge not found: 2"
    assert key_error_message(lambda: m.update_edge(9, "zz", "b")) == "node not found: zz"
    m.update_edge(0, "d", "c")
    assert key_error_message(lambda: m.update_edge(0, "a", "b")) == "edge not found: 0"
    for bad, error in [(-1, OverflowError), (2**32, OverflowError), ("1", TypeError),
                       (1.0, TypeError)]:
        with pytest.raises(error):
            m.delete_edge(bad)
    with pytest.raises(TypeError) as info:
        m.delete_edge("1")
    assert str(info.value).startswith("argument 'edge_row': ")
    assert edge_rows(m.freeze()) == [("b", "c", "Y", 0), ("d", "c", "X", 0)]


def test_compaction_never_changes_the_frozen_graph(plain):
    # The same edits, with and without compactions between them, across the points where
    # added edges move from the pending buffer into chunks (every 1025 rows), and with a
    # node deleted and added again in between.
    def edit(m, compact_at):
        m.add_nodes_batch(nodes(*[f"n{i}" for i in range(40)]))
        base, added = [("a", "b", "X", 0), ("b", "c", "Y", 0), ("c", "a", "Z", 0)], []
        n3_live = True
        for i in range(2300):
            src, dst, kind = f"n{i % 40}", f"n{(i * 7) % 40}", f"T{i % 3}"
            if n3_live or "n3" not in (src, dst):
                m.add_edge(src, dst, edge_type=kind)
                added.append((src, dst, kind, 0))
            if i in compact_at:
                m.compact()
            if i == 1500:
                m.delete_node("n3").delete_edge(1).update_edge(0, "n5", "a")
                n3_live = False
                base = base[2:]
                added = [r for r in added if "n3" not in r[:2]] + [("n5", "a", "X", 0)]
            if i == 1800:
                # A new life for n3: the edges of the old one stay deleted.
                m.add_node(nodes("n3"))
                n3_live = True
        m.add_edge("n3", "b")
        return m.freeze(), base + added + [("n3", "b", "__delta__", 0)]

    plainly, expected = edit(plain.into_mutable(), set())
    compacted, _ = edit(plain.into_mutable(), {0, 1023, 1024, 1025, 1499, 1500, 1501, 2299})
    assert edge_rows(plainly) == expected
    assert plainly.nodes().to_arrow().equals(compacted.nodes().to_arrow())
    assert plainly.edges().to_arrow().equals(compacted.edges().to_arrow())
    assert node_ids(plainly)[-2:] == ["n39", "n3"]


CALLS = [
    lambda m: m.add_node(nodes("x")),
    lambda m: m.add_nodes_batch(nodes("x")),
    lambda m: m.add_edge("a", "b"),
    lambda m: m.delete_node("a"),
    lambda m: m.delete_edge(0),
    lambda m: m.update_node("a", nodes("a")),
    lambda m: m.update_edge(0, "a", "b"),
    lambda m: m.compact(),
    lambda m: m.freeze(),
]


def test_frozen_object_refuses_every_call(plain):
    m = plain.into_mutable()
    g = m.freeze()
    assert repr(m) == "MutableGraphFrame(frozen)"
    for call in CALLS:
        with pytest.raises(RuntimeError) as info:
            call(m)
        assert str(info.value) == FROZEN
    # Arguments are converted first, and add_edge reads its direction word first.
    with pytest.raises(TypeError):
        m.add_node("x")
    with pytest.raises(OverflowError):
        m.delete_edge(-1)
    with pytest.raises(ValueError) as info:
        m.add_edge("a", "b", direction="sideways")
    assert str(info.value).startswith("invalid direction: sideways")
    with pytest.raises(RuntimeError):
        m.add_edge("a", "b", attrs=[1])  # attrs are read after the frozen check
    assert (g.node_count(), g.edge_count()) == (4, 3)


class Hook:
    """An int-like object whose conversion runs `action` first; the RuntimeErrors that
    `action` raises are recorded in `seen`."""

    def __init__(self, action, value=0):
        self.action, self.value, self.seen = action, value, []

    def _run(self):
        try:
            self.action()
        except RuntimeError as e:
            self.seen.append(str(e))
        return self.value

    def __index__(self):
        return self._run()


class FloatHook:
    """A float-like object (no __index__) whose conversion runs `action` first."""

    def __init__(self, action, value=0.0):
        self.hook = Hook(action, value)
        self.seen = self.hook.seen

    def __float__(self):
        return float(self.hook._run())


@pytest.mark.parametrize("call", CALLS)
def test_reentrant_calls_during_conversion_are_refused(plain, call):
    m = plain.into_mutable()
    hook = Hook(lambda: call(m), value=1)
    m.delete_edge(hook)
    assert hook.seen == ["Already borrowed"]
    assert repr(m) == "MutableGraphFrame(active)"
    assert edge_rows(m.freeze()) == [("a", "b", "X", 0), ("c", "a", "Z", 0)]


def test_a_refused_callback_fails_the_outer_call_cleanly(plain):
    m = plain.into_mutable()

    class Raising:
        def __index__(self):
            m.freeze()

    with pytest.raises(RuntimeError) as info:
        m.update_edge(Raising(), "a", "b")
    assert str(info.value) == "Already borrowed"
    # The borrow was released: the object works and nothing was changed.
    assert edge_rows(m.add_edge("d", "a").freeze())[-1] == ("d", "a", "__delta__", 0)
    assert plain.edge_count() == 3


def test_attrs_values_that_call_back_or_change_the_dict(weighted):
    m = weighted.into_mutable()
    attrs = {}
    # The value's conversion tries to freeze the object and empties the dict it came from,
    # dropping the only other reference to the note text.
    hook = FloatHook(lambda: (attrs.clear(), m.freeze()), value=7)
    attrs.update(weight=hook, note="".join(["ke", "pt"]))
    m.add_edge("a", "c", attrs=attrs)
    assert hook.seen == ["Already borrowed"] and attrs == {}
    # repr takes a shared borrow, which an edit in progress refuses too.
    reprs = FloatHook(lambda: repr(m), value=3)
    m.add_edge("c", "a", attrs={"weight": reprs})
    assert reprs.seen == ["Already mutably borrowed"]
    g = m.freeze()
    assert g.edges().column_values("weight") == [1.0, 2.0, 7.0, 3.0]
    assert g.edges().column_values("note") == ["n1", None, "kept", None]


def test_a_call_from_another_thread_during_conversion_is_refused(plain):
    m = plain.into_mutable()
    errors = []

    def other_thread():
        try:
            m.compact()
        except RuntimeError as e:
            errors.append(str(e))

    def start_and_wait():
        t = threading.Thread(target=other_thread)
        t.start()
        t.join()

    m.delete_edge(Hook(start_and_wait, value=2))
    assert errors == ["Already borrowed"]
    assert m.compact() is m
