"""GraphFrame's algorithm methods and SampledSubgraph: signatures, argument conversion
and its order, results on small fixtures, agreement with networkx and igraph where the
models agree, and repeatability of the parallel algorithms."""

import itertools
import random

import pytest

from vormid import _vormid

from conftest import edge_mapping, key_error_message, node_mapping

nx = pytest.importorskip("networkx")
try:
    import igraph
except ImportError:  # optional peer: its cross-checks are skipped
    igraph = None

needs_igraph = pytest.mark.skipif(igraph is None, reason="igraph is not installed")


def graph(node_ids, *edges, **edge_columns):
    return _vormid.graph(nodes=node_mapping(*node_ids), edges=edge_mapping(*edges, **edge_columns))


def column(frame, name):
    return frame.to_arrow().column(name).to_pylist()


def by_id(frame, name):
    return dict(zip(column(frame, "_id"), column(frame, name)))


def local_ids(edges):
    """Node ids by local index: order of first appearance, _src before _dst per row."""
    order = {}
    for src, dst, *_ in edges:
        order.setdefault(src, len(order))
        order.setdefault(dst, len(order))
    return list(order)


def random_graph(n, m, seed, *, parallel=True, loops=True, isolated=3, weights=False):
    """n nodes (the last `isolated` without edges), m random edges of types A and B."""
    rng = random.Random(seed)
    ids = [f"v{i}" for i in range(n)]
    linked = ids[: n - isolated]
    pairs, seen = [], set()
    while len(pairs) < m:
        a, b = rng.choice(linked), rng.choice(linked)
        if (a == b and not loops) or (not parallel and (a, b) in seen):
            continue
        seen.add((a, b))
        pairs.append((a, b, rng.choice("AB")))
    columns = {"w": [float(rng.randint(1, 4)) for _ in pairs]} if weights else {}
    return ids, pairs, graph(ids, *pairs, **columns), columns.get("w")


def nx_graph(ids, pairs, weights=None, multi=True):
    g = nx.MultiDiGraph() if multi else nx.DiGraph()
    g.add_nodes_from(ids)
    for i, (a, b, t) in enumerate(pairs):
        g.add_edge(a, b, type=t, weight=weights[i] if weights else 1.0)
    return g


def ig_graph(ids, pairs, weights=None):
    index = {v: i for i, v in enumerate(ids)}
    g = igraph.Graph(n=len(ids), edges=[(index[a], index[b]) for a, b, _ in pairs], directed=True)
    if weights:
        g.es["w"] = weights
    return g


@pytest.fixture
def chain():
    """a->b->c plus a->c of type U, d without edges."""
    return graph(["a", "b", "c", "d"], ("a", "b", "T"), ("b", "c", "T"), ("a", "c", "U"))


# ---- the class surface ---------------------------------------------------------------

SIGNATURES = {
    "sample_neighbors": "($self, seed_nodes, *, hops=1, fan_out=None, direction=\"out\", "
                        "edge_type=None, replace=False)",
    "random_walk": "($self, start_nodes, *, length=80, walks_per_node=10, direction=\"out\", "
                   "edge_type=None)",
    "pagerank": "($self, *, damping=0.85, max_iter=100, epsilon=1e-6, weight_col=None)",
    "connected_components": "($self)",
    "largest_connected_component": "($self)",
    "shortest_path": "($self, src, dst, *, weight_col=None, edge_type=None, direction=\"out\")",
    "all_shortest_paths": "($self, src, dst, *, weight_col=None, edge_type=None, "
                          "direction=\"out\")",
    "betweenness_centrality": "($self, *, weight_col=None)",
    "degree_centrality": "($self, direction=\"out\")",
    "community_detection": "($self, *, algorithm=\"louvain\", resolution=1.0, seed=None)",
    "has_path": "($self, src, dst, *, max_hops=None)",
}


def test_method_signatures_and_places_in_the_table():
    for name, signature in SIGNATURES.items():
        method = getattr(_vormid.GraphFrame, name)
        assert method.__text_signature__ == signature, name
        assert method.__doc__ is None, name
    names = list(vars(_vormid.GraphFrame))
    assert names.index("sample_neighbors") == names.index("to_coo") + 1
    assert names.index("random_walk") == names.index("to_coo") + 2
    start = names.index("in_degree") + 1
    assert names[start:start + 9] == [n for n in SIGNATURES if n not in
                                      ("sample_neighbors", "random_walk")]


def test_sampled_subgraph_class(chain):
    cls = _vormid.SampledSubgraph
    assert (cls.__module__, cls.__name__) == ("vormid", "SampledSubgraph")
    assert _vormid.__all__.index("SampledSubgraph") == _vormid.__all__.index("PatternEdge") + 1
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    members = [k for k in vars(cls) if not k.startswith("__")]
    assert members == ["node_indices", "edge_src", "edge_dst", "edge_row_ids", "node_row_ids"]
    s = chain.sample_neighbors(["a"])
    for name in members:
        assert getattr(cls, name).__doc__ is None
        with pytest.raises(AttributeError):
            setattr(s, name, [])
    with pytest.raises(AttributeError):
        s.extra = 1


# ---- SampledSubgraph -----------------------------------------------------------------

def test_sample_takes_every_candidate_when_the_fan_out_allows(chain):
    # Local indices: a 0, b 1, c 2. Without replacement and fan-out >= candidates, every
    # incident edge is drawn once in adjacency order (by neighbour index, then row).
    s = chain.sample_neighbors(["a", "a", "d"], hops=2, fan_out=[5, 5])
    assert s.node_indices == [0, 1, 2]
    assert s.node_row_ids == [0, 1, 2]
    assert (s.edge_src, s.edge_dst, s.edge_row_ids) == ([0, 0, 1], [1, 2, 2], [0, 2, 1])
    assert repr(s) == "SampledSubgraph(nodes=3, edges=3)"
    listed = s.node_indices
    listed.append(99)
    assert s.node_indices == [0, 1, 2] and s.node_indices is not s.node_indices


def test_sample_rows_follow_the_node_table_not_the_local_numbering():
    g = graph(["x", "y", "z"], ("z", "y", "T"), ("y", "x", "T"))  # locals z 0, y 1, x 2
    s = g.sample_neighbors(["z"], hops=2, direction="out")
    assert s.node_indices == [0, 1, 2]
    assert s.node_row_ids == [2, 1, 0]
    assert s.edge_row_ids == [0, 1]
    back = g.sample_neighbors(["x"], hops=2, direction="in", edge_type=["T"])
    assert (back.node_indices, back.edge_src, back.edge_dst) == ([2, 1, 0], [2, 1], [1, 0])


def test_sample_default_fan_out_is_25_per_hop():
    # One node with 30 self-loops: each frontier entry draws 25 of them, and every draw
    # puts the node on the next frontier again.
    g = graph(["a"], *[("a", "a", "L")] * 30)
    for hops, draws in [(1, 25), (2, 25 + 625), (3, 25 + 625 + 15625)]:
        s = g.sample_neighbors(["a"], hops=hops)
        assert len(s.edge_src) == draws
        assert len(set(s.edge_row_ids[:25])) == 25
    zero = g.sample_neighbors(["a"], hops=0)
    assert (zero.node_indices, zero.edge_src) == ([0], [])
    with_replacement = g.sample_neighbors(["a"], fan_out=[40], replace=True)
    assert len(with_replacement.edge_row_ids) == 40


def test_sample_default_fan_out_for_a_huge_hop_count():
    # Sampling ends where the frontier empties (after hop 4 here, whose frontier e, e has
    # no edges): a hop count far beyond it, with the default fan-out, gives that sample
    # and builds nothing per hop.
    g = graph(["a", "b", "c", "d", "e"],
              ("a", "b", "T"), ("a", "c", "T"), ("b", "d", "T"), ("c", "d", "T"), ("d", "e", "T"))
    fields = ("node_indices", "edge_src", "edge_dst", "edge_row_ids", "node_row_ids")
    sample = lambda hops: [getattr(g.sample_neighbors(["a"], hops=hops), f) for f in fields]
    assert sample(10**9) == sample(4)
    assert sample(4) != sample(2)


def test_sample_type_and_direction_selection(chain):
    only_u = chain.sample_neighbors(["a"], edge_type="U")
    assert only_u.edge_row_ids == [2]
    both = chain.sample_neighbors(["b"], direction="both", fan_out=[9])
    assert sorted(both.edge_row_ids) == [0, 1]
    assert chain.sample_neighbors(["b"], edge_type=[], fan_out=[9]).edge_row_ids == [1]
    nothing = chain.sample_neighbors(["b"], edge_type="V", fan_out=[9])
    assert (nothing.node_indices, nothing.edge_row_ids) == ([1], [])
    assert len(chain.sample_neighbors(["a"], edge_type=("T", "U"), fan_out=[9]).edge_src) == 2


@pytest.mark.parametrize("kwargs, exc, message", [
    ({"hops": 2, "fan_out": [5]}, ValueError,
     "invalid config: sample_neighbors requires fan_out.len() >= hops "
     "(got fan_out.len() = 1, hops = 2)"),
    ({"fan_out": []}, ValueError,
     "invalid config: sample_neighbors requires fan_out.len() >= hops "
     "(got fan_out.len() = 0, hops = 1)"),
    ({"fan_out": [0]}, ValueError,
     "invalid config: sample_neighbors fan_out entries for active hops must be > 0"),
    ({"direction": "OUT", "edge_type": 5}, ValueError,
     "invalid direction: OUT; expected one of: out, in, both, none"),
    ({"edge_type": {"A": 1}}, TypeError,
     "edge_type must be None, a string, or a sequence of strings"),
    ({"edge_type": [1]}, TypeError, "edge_type must be None, a string, or a sequence of strings"),
])
def test_sample_setting_errors(chain, kwargs, exc, message):
    with pytest.raises(exc) as info:
        chain.sample_neighbors(["zz"], **kwargs)
    assert str(info.value) == message


def test_sample_checks_seeds_after_the_settings(chain):
    assert chain.sample_neighbors(["a"], hops=1, fan_out=[5, 0]).edge_src == [0, 0]
    assert key_error_message(lambda: chain.sample_neighbors(["a", "zz"])) == "node not found: zz"


@pytest.mark.parametrize("kwargs, exc, argument", [
    ({"seed_nodes": "a"}, TypeError, "seed_nodes"),
    ({"seed_nodes": ["a"], "fan_out": "5"}, TypeError, "fan_out"),
    ({"seed_nodes": ["a"], "replace": 1}, TypeError, "replace"),
    ({"seed_nodes": ["a"], "direction": None}, TypeError, "direction"),
    ({"seed_nodes": ["a"], "hops": -1}, OverflowError, None),
    ({"seed_nodes": ["a"], "fan_out": [-1]}, OverflowError, None),
    # Converted in signature order: hops fails before replace.
    ({"seed_nodes": ["a"], "hops": "x", "replace": 1}, TypeError, "hops"),
])
def test_sample_argument_conversion(chain, kwargs, exc, argument):
    with pytest.raises(exc) as info:
        chain.sample_neighbors(**kwargs)
    assert type(info.value) is exc
    if argument:
        assert str(info.value).startswith(f"argument '{argument}': ")


# ---- random walks ----------------------------------------------------------------------

def test_random_walk_shape_and_steps(chain):
    edges = [("a", "b", "T"), ("b", "c", "T"), ("a", "c", "U")]
    ids = local_ids(edges)
    steps = {(ids.index(s), ids.index(d)) for s, d, _ in edges}
    walks = chain.random_walk(["a", "b", "d"], length=4, walks_per_node=3)
    assert len(walks) == 9
    assert [w[0] for w in walks[:6]] == [0, 0, 0, 1, 1, 1] and walks[6:] == [[], [], []]
    for walk in walks[:6]:
        assert all(type(i) is int for i in walk)
        assert all(pair in steps for pair in zip(walk, walk[1:]))
        assert walk[-1] == 2 and len(walk) <= 5  # c ends every walk: it has no out-edges
    back = chain.random_walk(["c"], length=2, walks_per_node=20, direction="in", edge_type="T")
    assert back == [[2, 1, 0]] * 20


def test_random_walk_edge_cases(chain):
    assert chain.random_walk(["a", "c"], length=0) == [[0]] * 10 + [[2]] * 10
    assert chain.random_walk([], length=3) == []
    assert chain.random_walk(["a"], walks_per_node=0) == []
    assert key_error_message(lambda: chain.random_walk(["a", "zz"], walks_per_node=0)) == (
        "node not found: zz")
    assert chain.random_walk(["a"], walks_per_node=1, edge_type=["U", "U"]) == [[0, 2]]
    with pytest.raises(ValueError, match="^invalid direction: In;"):
        chain.random_walk(["zz"], direction="In", edge_type=7)
    with pytest.raises(TypeError, match="^edge_type must be None"):
        chain.random_walk(["a"], edge_type=7)
    with pytest.raises(TypeError, match="^argument 'start_nodes': "):
        chain.random_walk("a")
    with pytest.raises(OverflowError):
        chain.random_walk(["a"], length=-1)


# ---- settings and errors of the other methods -----------------------------------------

@pytest.mark.parametrize("call, exc, message", [
    (lambda g: g.pagerank(damping=1.0), ValueError,
     "invalid config: damping must be in (0.0, 1.0), got 1"),
    (lambda g: g.pagerank(damping=1.0, max_iter=0), ValueError,
     "invalid config: damping must be in (0.0, 1.0), got 1"),
    (lambda g: g.pagerank(max_iter=0), ValueError, "invalid config: max_iter must be > 0"),
    (lambda g: g.pagerank(epsilon=-1e-7), ValueError,
     "invalid config: epsilon must be > 0.0, got -0.0000001"),
    (lambda g: g.pagerank(weight_col="nope"), KeyError, "column not found: nope"),
    (lambda g: g.community_detection(algorithm="Louvain"), ValueError,
     "unsupported community_detection algorithm: Louvain"),
    (lambda g: g.community_detection(resolution=0.0), ValueError,
     "invalid config: community_detection resolution must be finite and > 0.0, got 0"),
    (lambda g: g.shortest_path("zz", "a", direction="up"), ValueError,
     "invalid direction: up; expected one of: out, in, both, none"),
    (lambda g: g.all_shortest_paths("a", "zz"), KeyError, "node not found: zz"),
    (lambda g: g.shortest_path("a", "a", weight_col="nope"), KeyError, "column not found: nope"),
    (lambda g: g.has_path("zz", "yy"), KeyError, "node not found: zz"),
    (lambda g: g.degree_centrality("Both"), ValueError,
     "invalid direction: Both; expected one of: out, in, both, none"),
    (lambda g: g.betweenness_centrality(weight_col="_type"), TypeError,
     "type mismatch: weight column '_type' must be numeric, got Utf8"),
])
def test_algorithm_errors(chain, call, exc, message):
    with pytest.raises(exc) as info:
        call(chain)
    assert info.value.args[0] == message


@pytest.mark.parametrize("call, exc, argument", [
    (lambda g: g.pagerank(damping="x", max_iter=-1), TypeError, "damping"),
    (lambda g: g.pagerank(max_iter=-1, epsilon="x"), OverflowError, None),
    (lambda g: g.pagerank(weight_col=3), TypeError, "weight_col"),
    (lambda g: g.community_detection(algorithm="Louvain", seed=-1), OverflowError, None),
    (lambda g: g.community_detection(algorithm=None), TypeError, "algorithm"),
    (lambda g: g.community_detection(seed=2 ** 64), OverflowError, None),
    (lambda g: g.shortest_path("a", "c", edge_type=["T"]), TypeError, "edge_type"),
    (lambda g: g.all_shortest_paths("a", "c", direction=None), TypeError, "direction"),
    (lambda g: g.has_path("a", "c", max_hops=-1), OverflowError, None),
    (lambda g: g.has_path("a", 1), TypeError, "dst"),
    (lambda g: g.degree_centrality(None), TypeError, "direction"),
])
def test_argument_conversion(chain, call, exc, argument):
    with pytest.raises(exc) as info:
        call(chain)
    assert type(info.value) is exc
    if argument:
        assert str(info.value).startswith(f"argument '{argument}': ")


def test_seed_range_and_float_arguments(chain):
    top = chain.community_detection(seed=2 ** 64 - 1, resolution=1)
    assert column(top, "community_id")[0] == 0
    class Half:
        def __float__(self):
            return 0.5
    assert len(column(chain.pagerank(damping=Half(), max_iter=1), "pagerank")) == 4


def test_paths_and_reachability(chain):
    assert chain.shortest_path("a", "c") == ["a", "c"]
    assert chain.shortest_path("a", "c", edge_type="T") == ["a", "b", "c"]
    assert chain.shortest_path("c", "a") is None
    assert chain.shortest_path("c", "a", direction="in") == ["c", "a"]
    assert chain.shortest_path("c", "a", direction="both", edge_type="T") == ["c", "b", "a"]
    assert chain.shortest_path("d", "d") == ["d"] and chain.all_shortest_paths("d", "d") == [["d"]]
    assert chain.all_shortest_paths("a", "d") == []
    assert chain.shortest_path("a", "d") is None
    w = graph(["a", "b", "c"], ("a", "b", "T"), ("b", "c", "T"), ("a", "c", "T"),
              cost=[1.0, 1.0, 2.0])
    # Walked back from the target, the smaller predecessor index (a before b) first.
    assert w.all_shortest_paths("a", "c", weight_col="cost") == [["a", "c"], ["a", "b", "c"]]
    assert chain.has_path("a", "c", max_hops=1) and not chain.has_path("a", "b", max_hops=0)
    assert chain.has_path("d", "d", max_hops=0) and not chain.has_path("c", "a")
    assert not chain.has_path("a", "d")


def test_result_tables(chain):
    expected = {
        chain.pagerank: ("pagerank", "double"),
        chain.connected_components: ("component_id", "uint32"),
        chain.betweenness_centrality: ("betweenness", "double"),
        chain.degree_centrality: ("degree_centrality", "double"),
        chain.community_detection: ("community_id", "uint32"),
    }
    for call, (name, dtype) in expected.items():
        table = call()
        assert type(table) is _vormid.NodeFrame
        batch = table.to_arrow()
        assert batch.schema.names == ["_id", "_label", name]
        assert str(batch.schema.field(name).type) == dtype
        assert column(table, "_id") == ["a", "b", "c", "d"]
    assert column(chain.connected_components(), "component_id") == [0, 0, 0, 1]
    assert by_id(chain.degree_centrality("in"), "degree_centrality") == {
        "a": 0.0, "b": 1 / 3, "c": 2 / 3, "d": 0.0}
    assert by_id(chain.degree_centrality(direction="both"), "degree_centrality")["c"] == 2 / 6
    lcc = chain.largest_connected_component()
    assert type(lcc) is _vormid.GraphFrame
    assert (lcc.node_count(), lcc.edge_count()) == (3, 3)
    two = graph(["a", "b", "c", "d"], ("d", "c", "T"), ("b", "a", "T"))
    assert column(two.largest_connected_component().nodes(), "_id") == ["a", "b"]
    assert column(two.community_detection(), "community_id") == [0, 0, 1, 1]


def test_community_detection_seed_and_empty_graphs():
    ids, pairs, g, _ = random_graph(80, 240, seed=5)
    first = column(g.community_detection(seed=9), "community_id")
    assert column(g.community_detection(seed=9), "community_id") == first
    assert column(g.community_detection(seed=0), "community_id") == column(
        g.community_detection(seed=1), "community_id")
    empty = _vormid.graph(nodes=node_mapping(), edges=edge_mapping())
    for call in (empty.pagerank, empty.connected_components, empty.community_detection,
                 empty.betweenness_centrality, empty.degree_centrality):
        assert call().to_arrow().num_rows == 0
    assert empty.largest_connected_component().node_count() == 0


# ---- agreement with networkx and igraph ----------------------------------------------

@pytest.mark.parametrize("weighted", [False, True])
def test_pagerank_agrees_with_networkx(weighted):
    # networkx stops when the L1 change falls below n * tol; the same threshold here
    # gives the same iterations, so the vectors agree to rounding.
    ids, pairs, g, weights = random_graph(120, 500, seed=1, weights=weighted)
    tol = 1e-6
    ours = by_id(g.pagerank(epsilon=len(ids) * tol, weight_col="w" if weighted else None),
                 "pagerank")
    theirs = nx.pagerank(nx_graph(ids, pairs, weights), alpha=0.85, tol=tol,
                         weight="weight")
    assert max(abs(ours[k] - theirs[k]) for k in ids) < 1e-12
    damped = by_id(g.pagerank(damping=0.5, epsilon=len(ids) * tol), "pagerank")
    theirs = nx.pagerank(nx_graph(ids, pairs), alpha=0.5, tol=tol)
    assert max(abs(damped[k] - theirs[k]) for k in ids) < 1e-12


@needs_igraph
def test_pagerank_agrees_with_igraph():
    ids, pairs, g, _ = random_graph(120, 500, seed=2)
    ours = column(g.pagerank(epsilon=1e-15, max_iter=10_000), "pagerank")
    theirs = ig_graph(ids, pairs).pagerank(damping=0.85)
    assert max(abs(a - b) for a, b in zip(ours, theirs)) < 1e-10


@pytest.mark.parametrize("weighted", [False, True])
def test_betweenness_agrees_with_networkx_on_simple_digraphs(weighted):
    # networkx counts a pair of parallel edges as one path, so the cross-check uses a
    # graph without them; integer weights make equal-length routes tie exactly.
    ids, pairs, g, weights = random_graph(70, 260, seed=3, parallel=False, weights=weighted)
    ours = by_id(g.betweenness_centrality(weight_col="w" if weighted else None), "betweenness")
    theirs = nx.betweenness_centrality(nx_graph(ids, pairs, weights, multi=False),
                                       normalized=True, weight="weight" if weighted else None)
    assert max(abs(ours[k] - theirs[k]) for k in ids) < 1e-12
    assert any(v > 0 for v in ours.values())


@needs_igraph
@pytest.mark.parametrize("weighted", [False, True])
def test_betweenness_agrees_with_igraph_on_multigraphs(weighted):
    ids, pairs, g, weights = random_graph(70, 300, seed=4, weights=weighted)
    ours = column(g.betweenness_centrality(weight_col="w" if weighted else None), "betweenness")
    raw = ig_graph(ids, pairs, weights).betweenness(directed=True,
                                                     weights="w" if weighted else None)
    scale = (len(ids) - 1) * (len(ids) - 2)
    assert max(abs(a - b / scale) for a, b in zip(ours, raw)) < 1e-12


def test_weak_components_agree_with_networkx():
    ids, pairs, g, _ = random_graph(300, 180, seed=6, isolated=20)
    comp = by_id(g.connected_components(), "component_id")
    ours = {}
    for node, c in comp.items():
        ours.setdefault(c, set()).add(node)
    theirs = {frozenset(c) for c in nx.weakly_connected_components(nx_graph(ids, pairs))}
    assert {frozenset(c) for c in ours.values()} == theirs
    # Numbered by lowest node row.
    firsts = [min(ids.index(v) for v in ours[c]) for c in sorted(ours)]
    assert firsts == sorted(firsts) and firsts[0] == 0
    largest = max(theirs, key=len)
    assert set(column(g.largest_connected_component().nodes(), "_id")) == largest
    if igraph is not None:
        membership = ig_graph(ids, pairs).connected_components(mode="weak").membership
        assert {frozenset(ids[i] for i, m in enumerate(membership) if m == c)
                for c in set(membership)} == theirs


def path_cost(path, weights):
    return sum(min(weights[(a, b)]) for a, b in zip(path, path[1:]))


@pytest.mark.parametrize("direction", ["out", "in", "both"])
def test_shortest_path_lengths_agree_with_networkx(direction):
    ids, pairs, g, w = random_graph(60, 150, seed=7, weights=True)
    base = nx_graph(ids, pairs, w)
    view = {"out": base, "in": base.reverse(), "both": base.to_undirected()}[direction]
    weights = {}  # (from, to) as the path steps -> weights of the edges allowing it
    for (a, b, _), x in zip(pairs, w):
        if direction != "in":
            weights.setdefault((a, b), []).append(x)
        if direction != "out":
            weights.setdefault((b, a), []).append(x)
    hops = dict(nx.all_pairs_shortest_path_length(view))
    dist = dict(nx.all_pairs_dijkstra_path_length(view, weight="weight"))
    rng = random.Random(8)
    for src, dst in [tuple(rng.sample(ids, 2)) for _ in range(150)]:
        path = g.shortest_path(src, dst, direction=direction)
        weighted = g.shortest_path(src, dst, direction=direction, weight_col="w")
        everyone = g.all_shortest_paths(src, dst, direction=direction)
        if dst not in hops[src]:
            assert path is None and weighted is None and everyone == []
            continue
        assert path[0] == src and path[-1] == dst
        assert len(path) - 1 == hops[src][dst]
        assert path_cost(weighted, weights) == dist[src][dst]
        expected = {tuple(p) for p in nx.all_shortest_paths(view, src, dst)}
        assert len(everyone) == len(expected) and set(map(tuple, everyone)) == expected
        assert g.has_path(src, dst) == (direction == "out" or nx.has_path(base, src, dst))


def test_weighted_all_shortest_paths_agree_with_networkx():
    ids, pairs, g, w = random_graph(40, 120, seed=9, weights=True)
    view = nx_graph(ids, pairs, w)
    rng = random.Random(10)
    for src, dst in [tuple(rng.sample(ids[:37], 2)) for _ in range(80)]:
        ours = g.all_shortest_paths(src, dst, weight_col="w")
        if not nx.has_path(view, src, dst):
            assert ours == []
            continue
        theirs = {tuple(p) for p in nx.all_shortest_paths(view, src, dst, weight="weight")}
        assert set(map(tuple, ours)) == theirs and len(ours) == len(theirs)


def test_has_path_limit_agrees_with_networkx():
    ids, pairs, g, _ = random_graph(50, 90, seed=11)
    base = nx_graph(ids, pairs)
    for src, limit in itertools.product(ids[:10], [0, 1, 2, 3, None]):
        reach = nx.single_source_shortest_path_length(base, src, cutoff=limit)
        for dst in ids:
            assert g.has_path(src, dst, max_hops=limit) == (dst in reach), (src, dst, limit)


def test_degree_centrality_agrees_with_networkx():
    ids, pairs, g, _ = random_graph(40, 160, seed=12)
    base = nx_graph(ids, pairs)
    for direction, expected in [("out", nx.out_degree_centrality(base)),
                                ("in", nx.in_degree_centrality(base)),
                                ("both", {k: v / 2 for k, v in
                                          nx.degree_centrality(base).items()})]:
        ours = by_id(g.degree_centrality(direction), "degree_centrality")
        assert max(abs(ours[k] - expected[k]) for k in ids) < 1e-12, direction


def test_louvain_finds_a_ring_of_cliques():
    # Six 5-cliques (edges in one direction only) joined in a ring by single edges: the
    # cliques are the communities, and the modularity is networkx's for that partition.
    k, size = 6, 5
    ids = [f"c{c}n{i}" for c in range(k) for i in range(size)]
    pairs = [(f"c{c}n{i}", f"c{c}n{j}", "T") for c in range(k)
             for i, j in itertools.combinations(range(size), 2)]
    pairs += [(f"c{c}n0", f"c{(c + 1) % k}n1", "T") for c in range(k)]
    g = graph(ids, *pairs)
    comm = column(g.community_detection(), "community_id")
    assert comm == [i // size for i in range(len(ids))]
    groups = [set(ids[c * size:(c + 1) * size]) for c in range(k)]
    undirected = nx.MultiGraph(nx_graph(ids, pairs))
    theirs = nx.community.louvain_communities(undirected, seed=1)
    assert sorted(map(sorted, theirs)) == sorted(map(sorted, groups))
    # A lower resolution merges neighbouring cliques.
    assert max(column(g.community_detection(resolution=0.05), "community_id")) < k - 1


# ---- weights near the largest double ---------------------------------------------------
# Every weight is finite, but two of them can add up past the largest double.

BIG = 1.7e308


def huge_chain():
    return graph(["a", "b", "c"], ("a", "b", "T"), ("b", "c", "T"), w=[BIG, BIG])


def huge_diamond(ac, cd):
    """a -> b -> d and a -> c -> d; the route over b adds up to +inf."""
    return graph(["a", "b", "c", "d"], ("a", "b", "T"), ("a", "c", "T"), ("b", "d", "T"),
                 ("c", "d", "T"), w=[BIG, ac, BIG, cd])


def huge_tail():
    """Two equal routes s -> m, then m -> u -> t adding up to +inf."""
    return graph(["s", "x", "y", "m", "u", "t"], ("s", "x", "T"), ("s", "y", "T"),
                 ("x", "m", "T"), ("y", "m", "T"), ("m", "u", "T"), ("u", "t", "T"),
                 w=[1.0, 1.0, 1.0, 1.0, BIG, BIG])


def betweenness_of(g):
    return column(g.betweenness_centrality(weight_col="w"), "betweenness")


# A path whose total overflows is still a path: the target is reached at +inf. Two
# totals of +inf neither beat nor tie with each other: a node at +inf keeps the
# predecessor that reached it first, and one path, all paths and betweenness agree.
@pytest.mark.parametrize("build, call, expected", [
    (huge_chain, lambda g: g.shortest_path("a", "c", weight_col="w"), ["a", "b", "c"]),
    (huge_chain, lambda g: g.all_shortest_paths("a", "c", weight_col="w"), [["a", "b", "c"]]),
    (huge_chain, lambda g: g.shortest_path("c", "a", weight_col="w", direction="in"),
     ["c", "b", "a"]),
    (huge_chain, lambda g: g.all_shortest_paths("c", "a", weight_col="w", direction="both"),
     [["c", "b", "a"]]),
    (huge_chain, betweenness_of, [0.0, 0.5, 0.0]),
    (lambda: huge_diamond(BIG, BIG), lambda g: g.shortest_path("a", "d", weight_col="w"),
     ["a", "b", "d"]),
    (lambda: huge_diamond(BIG, BIG), lambda g: g.all_shortest_paths("a", "d", weight_col="w"),
     [["a", "b", "d"]]),
    (lambda: huge_diamond(BIG, BIG), betweenness_of, [0.0, 1 / 6, 0.0, 0.0]),
    # Over c the total stays finite (1.5e308) and wins.
    (lambda: huge_diamond(1e308, 5e307), lambda g: g.shortest_path("a", "d", weight_col="w"),
     ["a", "c", "d"]),
    (lambda: huge_diamond(1e308, 5e307), betweenness_of, [0.0, 0.0, 1 / 6, 0.0]),
    (huge_tail, lambda g: g.all_shortest_paths("s", "t", weight_col="w"),
     [["s", "x", "m", "u", "t"], ["s", "y", "m", "u", "t"]]),
    (huge_tail, betweenness_of, [0.0, 0.075, 0.075, 0.3, 0.2, 0.0]),
])
def test_path_totals_past_the_largest_double(build, call, expected):
    got = call(build())
    if isinstance(expected[0], float):
        assert got == pytest.approx(expected, abs=1e-15)
    else:
        assert got == expected


# A rank term is w * (d * r) / out_weight: only each weight's share of its row's
# out-weight counts, so weights of 1e308 (rows a, b and c overflow, d does not) rank as
# weights of 1 do, and the ranks still add up to 1.
@pytest.mark.parametrize("huge, shares", [
    ([1e308] * 8, [1.0] * 8),
    ([1.2e308, 0.6e308, 1e308, 1e308, 1.6e308, 0.8e308, 0.8e308, 1e300],
     [2.0, 1.0, 1.0, 1.0, 2.0, 1.0, 1.0, 7.0]),
])
def test_pagerank_of_huge_weights(huge, shares):
    edges = [("a", "b", "T"), ("a", "c", "T"), ("b", "c", "T"), ("b", "a", "T"),
             ("c", "a", "T"), ("c", "d", "T"), ("c", "e", "T"), ("d", "e", "T")]
    ids = ["a", "b", "c", "d", "e"]
    ranks = column(graph(ids, *edges, w=huge).pagerank(weight_col="w", epsilon=1e-12), "pagerank")
    plain = column(graph(ids, *edges, w=shares).pagerank(weight_col="w", epsilon=1e-12), "pagerank")
    assert sum(ranks) == pytest.approx(1.0, abs=1e-12)
    assert ranks == pytest.approx(plain, abs=1e-14)


# 1100 diamonds h0 -> {a1, b1} -> h1 -> ... in a chain: 2^1100 shortest paths from end
# to end, more than a double holds. A hub h_i lies on every path from the 3i nodes
# before it to the 3(k - i) after it, a middle node on half the paths from its 3i - 2
# to its 3(k - i) + 1.
@pytest.mark.parametrize("weight_col", [None, "w"])
def test_betweenness_counts_past_the_largest_double(weight_col):
    k = 1100
    ids = ["h0"] + [f"{x}{i}" for i in range(1, k + 1) for x in "abh"]
    edges = [(f"h{i - 1}", f"{x}{i}", "T") for i in range(1, k + 1) for x in "ab"]
    edges += [(f"{x}{i}", f"h{i}", "T") for i in range(1, k + 1) for x in "ab"]
    g = graph(ids, *edges, w=[1.0] * len(edges))
    got = by_id(g.betweenness_centrality(weight_col=weight_col), "betweenness")
    scale = (len(ids) - 1) * (len(ids) - 2)
    for i in (1, 2, 300, 550, 1000, k - 1):
        assert got[f"h{i}"] == pytest.approx(9 * i * (k - i) / scale, abs=1e-12)
        middle = (3 * i - 2) * (3 * (k - i) + 1) / 2 / scale
        assert got[f"a{i}"] == pytest.approx(middle, abs=1e-12) and got[f"b{i}"] == got[f"a{i}"]


# ---- repeatability of the parallel algorithms ----------------------------------------

def test_parallel_algorithms_repeat_exactly():
    ids, pairs, g, _ = random_graph(3000, 12000, seed=13, weights=True)
    for call in (lambda: g.betweenness_centrality(),
                 lambda: g.betweenness_centrality(weight_col="w"),
                 lambda: g.pagerank(),
                 lambda: g.pagerank(weight_col="w"),
                 lambda: g.connected_components(),
                 lambda: g.community_detection(),
                 lambda: g.community_detection(seed=3)):
        first, second = call().to_arrow(), call().to_arrow()
        assert first.equals(second)
    walks = g.random_walk(ids[:50], length=5, walks_per_node=4)
    assert [w[0] for w in walks] == [w[0] for w in g.random_walk(ids[:50], length=5,
                                                                  walks_per_node=4)]
