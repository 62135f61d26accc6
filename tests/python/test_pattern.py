"""PatternNode and PatternEdge, made by node() and edge()."""

import inspect

import pytest

from vormid import _vormid

node, edge = _vormid.node, _vormid.edge


@pytest.mark.parametrize("step, text", [
    (node("a"), 'PatternNode(alias="a", label=None, props=[])'),
    (node("a", "Person"), 'PatternNode(alias="a", label=Some("Person"), props=[])'),
    (node("a", props=("x", "y")), 'PatternNode(alias="a", label=None, props=["x", "y"])'),
    (node('q"\n', label="é"), 'PatternNode(alias="q\\"\\n", label=Some("é"), props=[])'),
    (node(""), 'PatternNode(alias="", label=None, props=[])'),
    (edge(), "PatternEdge(edge_type=None, optional=false, min_hops=1, max_hops=None)"),
    (edge("KNOWS", max_hops=3), 'PatternEdge(edge_type=Some("KNOWS"), optional=false, min_hops=1, max_hops=Some(3))'),
    (edge("A", alias="e", optional=True, min_hops=2, max_hops=2),
     'PatternEdge(edge_type=Some("A"), optional=true, min_hops=2, max_hops=Some(2))'),
    (edge(min_hops=4294967295), "PatternEdge(edge_type=None, optional=false, min_hops=4294967295, max_hops=None)"),
])
def test_step_repr(step, text):
    assert repr(step) == text


def test_node_properties():
    n = node("a", "Person", ["x"])
    assert type(n) is _vormid.PatternNode
    assert (n.alias, n.label, n.props) == ("a", "Person", ["x"])
    assert node("a").label is None and node("a").props == []
    # props is a new list on every access
    n.props.append("y")
    assert n.props == ["x"]


def test_edge_properties():
    e = edge("KNOWS", alias="k", optional=True, min_hops=2, max_hops=5)
    assert type(e) is _vormid.PatternEdge
    assert (e.edge_type, e.optional, e.min_hops, e.max_hops) == ("KNOWS", True, 2, 5)
    d = edge()
    assert (d.edge_type, d.optional, d.min_hops, d.max_hops) == (None, False, 1, None)
    assert not hasattr(e, "alias")
    with pytest.raises(AttributeError):
        e.min_hops = 3


@pytest.mark.parametrize("call, exc, message", [
    (lambda: edge(min_hops=0), ValueError, "min_hops must be greater than zero"),
    (lambda: edge(min_hops=3, max_hops=2), ValueError, "max_hops must be greater than or equal to min_hops"),
    (lambda: edge(min_hops=0, max_hops=0), ValueError, "min_hops must be greater than zero"),
])
def test_edge_checks(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


@pytest.mark.parametrize("call, exc, argument", [
    (lambda: edge(["A", "B"]), TypeError, "edge_type"),
    (lambda: edge("A", optional=1), TypeError, "optional"),
    (lambda: edge(min_hops=None), TypeError, "min_hops"),
    (lambda: edge(alias=3), TypeError, "alias"),
    (lambda: edge(max_hops="2"), TypeError, "max_hops"),
    (lambda: node("a", props="x"), TypeError, "props"),
    (lambda: node("a", props=["x", 1]), TypeError, "props"),
    (lambda: node(None), TypeError, "alias"),
    (lambda: node("a", 5), TypeError, "label"),
])
def test_argument_conversion(call, exc, argument):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value).startswith(f"argument '{argument}': ")


@pytest.mark.parametrize("call", [
    lambda: edge(min_hops=-1),
    lambda: edge(min_hops=2**32),
    lambda: edge(max_hops=-5),
])
def test_hop_counts_out_of_range_overflow(call):
    with pytest.raises(OverflowError):
        call()


def test_positional_and_keyword_rules():
    assert edge(min_hops=2, max_hops=2).max_hops == 2
    with pytest.raises(TypeError):
        edge("A", "alias")
    sig = inspect.signature(edge)
    kinds = {name: p.kind for name, p in sig.parameters.items()}
    assert list(kinds) == ["edge_type", "alias", "optional", "min_hops", "max_hops"]
    assert kinds["edge_type"] is inspect.Parameter.POSITIONAL_OR_KEYWORD
    assert all(k is inspect.Parameter.KEYWORD_ONLY for name, k in kinds.items() if name != "edge_type")
    assert str(inspect.signature(node)) == "(alias, label=None, props=None)"


def test_classes_cannot_be_made_or_derived():
    for cls in (_vormid.PatternNode, _vormid.PatternEdge):
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
