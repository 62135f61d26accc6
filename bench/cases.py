"""Benchmark cases: CASES[name][peer] = prepare(graph) -> zero-argument callable.

`prepare` does the untimed set-up (imports, conversions to the peer's input form) and
returns the timed work. A peer that lacks the operation raises NotImplementedError.
"""

from __future__ import annotations

CASES: dict[str, dict] = {}


def case(name: str, peer: str):
    def register(fn):
        CASES.setdefault(name, {})[peer] = fn
        return fn
    return register


def _need(module, attr):
    if not hasattr(module, attr):
        raise NotImplementedError(f"{module.__name__}.{attr} is not built yet")


# ---- build: a graph from the same Arrow columns, then one in-degree query ----

@case("build", "vormid")
def _(g):
    import vormid
    _need(vormid, "GraphFrame")
    nb, eb = g.nodes.to_batches()[0], g.edges.to_batches()[0]

    def run():
        gf = vormid.GraphFrame.from_frames(vormid.NodeFrame.from_arrow(nb),
                                           vormid.EdgeFrame.from_arrow(eb))
        gf.in_degree("n0")
    return run


@case("build", "igraph")
def _(g):
    # The same string-id Arrow columns: ids mapped to vertex numbers with Arrow's
    # vectorised index_in, then igraph's own constructor from a numpy edge array.
    import igraph as ig
    import numpy as np
    import pyarrow.compute as pc

    def run():
        ids = g.nodes.column("_id")
        src = pc.index_in(g.edges.column("_src"), value_set=ids).to_numpy()
        dst = pc.index_in(g.edges.column("_dst"), value_set=ids).to_numpy()
        gr = ig.Graph(n=len(ids), edges=np.column_stack([src, dst]), directed=True)
        gr.vs["name"] = ids.to_pylist()
        gr.indegree(0)
    return run


@case("build", "igraph:int-ids")
def _(g):
    # Lower bound: endpoints already numbered, no id mapping at all.
    import igraph as ig
    import numpy as np
    pairs = np.column_stack([g.src, g.dst])

    def run():
        gr = ig.Graph(n=g.n_nodes, edges=pairs, directed=True)
        gr.indegree(0)
    return run


@case("build", "rustworkx")
def _(g):
    import rustworkx as rx

    def run():
        ids = g.nodes.column("_id").to_pylist()
        index = {v: i for i, v in enumerate(ids)}
        gr = rx.PyDiGraph()
        gr.add_nodes_from(ids)
        gr.add_edges_from_no_data([(index[s], index[d]) for s, d in zip(
            g.edges.column("_src").to_pylist(), g.edges.column("_dst").to_pylist())])
        gr.in_degree(0)
    return run


@case("build", "networkx")
def _(g):
    import networkx as nx

    def run():
        gr = nx.DiGraph()
        gr.add_nodes_from(g.nodes.column("_id").to_pylist())
        gr.add_edges_from(zip(g.edges.column("_src").to_pylist(), g.edges.column("_dst").to_pylist()))
        gr.in_degree("n0")
    return run


# ---- editable graph: edges added one call at a time, nodes in one batch ----
# mutable_add_edges adds the graph's own edges (100k at --size small, 1M at medium) to an
# editable graph of its nodes and no edges, one add_edge call each, then freezes; divide
# the time by the edge count for the cost per edge.

def _edge_id_lists(g):
    return g.edges.column("_src").to_pylist(), g.edges.column("_dst").to_pylist()


@case("mutable_add_edges", "vormid")
def _(g):
    import pyarrow as pa
    import vormid
    _need(vormid, "MutableGraphFrame")
    src, dst = _edge_id_lists(g)
    no_edges = pa.record_batch({"_src": pa.array([], pa.string()), "_dst": pa.array([], pa.string()),
                                "_type": pa.array([], pa.string()),
                                "_direction": pa.array([], pa.int8())})
    base = vormid.NodeFrame.from_arrow(g.nodes.to_batches()[0]).with_edges(
        vormid.EdgeFrame.from_arrow(no_edges))

    def run():
        m = base.into_mutable()
        add = m.add_edge
        for s, d in zip(src, dst):
            add(s, d)
        m.freeze()
    return run


@case("mutable_add_edges", "networkx")
def _(g):
    import networkx as nx
    src, dst = _edge_id_lists(g)
    ids = g.nodes.column("_id").to_pylist()

    def run():
        gr = nx.MultiDiGraph()
        gr.add_nodes_from(ids)
        add = gr.add_edge
        for s, d in zip(src, dst):
            add(s, d)
        nx.freeze(gr)
    return run


def _node_batch_case(freeze):
    def prepare(g):
        import pyarrow as pa
        import vormid
        _need(vormid, "MutableGraphFrame")
        n = 1_000_000
        batch = pa.record_batch({
            "_id": pa.array([f"m{i}" for i in range(n)], pa.string()),
            "_label": pa.array([["Person"]] * n, pa.list_(pa.string())),
            "age": pa.array([i % 90 for i in range(n)], pa.int64()),
        })
        new_nodes = vormid.NodeFrame.from_arrow(batch)
        base = vormid.GraphFrame.from_frames(vormid.NodeFrame.from_arrow(g.nodes.to_batches()[0]),
                                             vormid.EdgeFrame.from_arrow(g.edges.to_batches()[0]))

        def run():
            m = base.into_mutable().add_nodes_batch(new_nodes)
            if freeze:
                m.freeze()
        return run
    return prepare


# 1M new nodes into the graph's nodes; "vormid:+freeze" also freezes the result.
case("mutable_add_nodes_batch", "vormid")(_node_batch_case(False))
case("mutable_add_nodes_batch", "vormid:+freeze")(_node_batch_case(True))
