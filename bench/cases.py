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


# ---- build: a graph from Arrow columns, then the in-degree of every node ----

@case("build", "vormid")
def _(g):
    import vormid
    _need(vormid, "GraphFrame")

    def run():
        gf = vormid.GraphFrame.from_arrow(g.nodes.to_batches()[0], g.edges.to_batches()[0]) \
            if hasattr(vormid.GraphFrame, "from_arrow") else \
            vormid.graph(nodes=g.nodes.to_pydict(), edges=g.edges.to_pydict())
        gf.in_degree(g.nodes.column("_id")[0].as_py())
    return run


@case("build", "igraph")
def _(g):
    import igraph as ig
    src, dst = g.src, g.dst

    def run():
        gr = ig.Graph(n=g.n_nodes, edges=list(zip(src.tolist(), dst.tolist())), directed=True)
        gr.vs["name"] = g.nodes.column("_id").to_pylist()
        gr.indegree(0)
    return run


@case("build", "rustworkx")
def _(g):
    import rustworkx as rx
    src, dst = g.src, g.dst

    def run():
        gr = rx.PyDiGraph()
        gr.add_nodes_from(g.nodes.column("_id").to_pylist())
        gr.add_edges_from_no_data(list(zip(src.tolist(), dst.tolist())))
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
