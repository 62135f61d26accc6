"""Small graphs shared by the tests of the graph classes."""

import pytest

from vormid import _vormid


def edge_mapping(*rows, **columns):
    """An edge mapping from (src, dst, type) rows, all with direction 0."""
    mapping = {
        "_src": [r[0] for r in rows],
        "_dst": [r[1] for r in rows],
        "_type": [r[2] for r in rows],
        "_direction": [0] * len(rows),
    }
    mapping.update(columns)
    return mapping


def node_mapping(*ids, labels=None, **columns):
    mapping = {"_id": list(ids), "_label": labels or [["N"] for _ in ids]}
    mapping.update(columns)
    return mapping


def key_error_message(call):
    """The message of the KeyError that `call` raises (its first argument, unquoted)."""
    with pytest.raises(KeyError) as info:
        call()
    return info.value.args[0]


@pytest.fixture
def social():
    """a, b, c, d: b->a and c->a KNOWS, a->c LIKES twice (parallel), d has no edges."""
    return _vormid.graph(
        nodes=node_mapping(
            "a", "b", "c", "d",
            labels=[["Person"], ["Person"], ["City"], ["Person", "Admin"]],
            age=[30, 25, None, 41],
        ),
        edges=edge_mapping(
            ("b", "a", "KNOWS"), ("a", "c", "LIKES"), ("a", "c", "LIKES"), ("c", "a", "KNOWS"),
            weight=[1.0, 2.0, 3.0, 4.0],
        ),
    )
