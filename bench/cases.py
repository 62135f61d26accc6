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
            # The graph's own label type (read from Parquet, its items are named "element").
            "_label": pa.array([["Person"]] * n, g.nodes.schema.field("_label").type),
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


# ---- graph algorithms --------------------------------------------------------------
# Every peer gets the same directed multigraph (parallel edges and self-loops kept) with
# node i named "n{i}", built before timing. Results that can be checked against each
# other (Louvain modularity, path cost) are printed on stderr when a peer is prepared.

def _vormid_graph(g):
    import vormid
    _need(vormid, "GraphFrame")
    return vormid.GraphFrame.from_frames(vormid.NodeFrame.from_arrow(g.nodes.to_batches()[0]),
                                         vormid.EdgeFrame.from_arrow(g.edges.to_batches()[0]))


def _igraph_graph(g, weighted=False):
    import igraph as ig
    import numpy as np
    gr = ig.Graph(n=g.n_nodes, edges=np.column_stack([g.src, g.dst]), directed=True)
    if weighted:
        gr.es["weight"] = g.weight
    return gr


def _rustworkx_graph(g):
    import rustworkx as rx
    gr = rx.PyDiGraph(multigraph=True)
    gr.add_nodes_from(range(g.n_nodes))
    gr.extend_from_weighted_edge_list(list(zip(g.src.tolist(), g.dst.tolist(),
                                               g.weight.tolist())))
    return gr


def _networkx_graph(g, undirected=False):
    import networkx as nx
    gr = nx.MultiGraph() if undirected else nx.MultiDiGraph()
    gr.add_nodes_from(range(g.n_nodes))
    gr.add_weighted_edges_from(zip(g.src.tolist(), g.dst.tolist(), g.weight.tolist()))
    return gr


def _reported(name, peer, report):
    """Registers prepare(g) -> (run, value) as a peer of `name`: `run` is the timed work;
    value(result) of one more, untimed, run goes through report(g, value) to stderr, so
    the peers' results can be compared beside their times."""
    def register(prepare):
        def timed(g):
            import sys
            run, value = prepare(g)
            print(f"  {name}/{peer}: {report(g, value(run()))}", file=sys.stderr)
            return run
        return case(name, peer)(timed)
    return register


# pagerank: damping 0.85, stopping when the L1 change falls below n * 1e-6 (the rule of
# networkx and rustworkx at their default tol; igraph solves to its own precision).
# "vormid:eps=1e-6" runs with vormid's default threshold, 1e-6 unscaled. igraph's default
# solver runs OpenMP threads that crawl on a busy machine: OMP_NUM_THREADS=1 steadies it.

def _on_graph(name, peer, build):
    """Registers work(g, built) as the timed work of a peer; built = build(g), untimed."""
    def register(work):
        def prepare(g):
            built = build(g)
            return lambda: work(g, built)
        return case(name, peer)(prepare)
    return register


@_on_graph("pagerank", "vormid", _vormid_graph)
def _(g, gf):
    return gf.pagerank(epsilon=g.n_nodes * 1e-6)


@_on_graph("pagerank", "vormid:eps=1e-6", _vormid_graph)
def _(g, gf):
    return gf.pagerank()


@_on_graph("pagerank", "igraph", _igraph_graph)
def _(g, gr):
    return gr.pagerank(damping=0.85)


@_on_graph("pagerank", "igraph:arpack", _igraph_graph)
def _(g, gr):
    # igraph's other solver: ARPACK beats its default (PRPACK) at 10k nodes, loses at 1M.
    return gr.pagerank(damping=0.85, implementation="arpack")


@_on_graph("pagerank", "rustworkx", _rustworkx_graph)
def _(g, gr):
    import rustworkx as rx
    return rx.pagerank(gr, alpha=0.85, tol=1e-6)


def _networkx_pagerank_graph(g):
    try:
        import scipy  # noqa: F401  networkx's pagerank runs on scipy
    except ImportError:
        raise NotImplementedError("networkx.pagerank needs scipy") from None
    return _networkx_graph(g)


@_on_graph("pagerank", "networkx", _networkx_pagerank_graph)
def _(g, gr):
    import networkx as nx
    return nx.pagerank(gr, alpha=0.85, tol=1e-6)


# components: weakly connected components, one label (or set) per node.

@_on_graph("components", "vormid", _vormid_graph)
def _(g, gf):
    return gf.connected_components()


@_on_graph("components", "igraph", _igraph_graph)
def _(g, gr):
    return gr.connected_components(mode="weak").membership


@_on_graph("components", "rustworkx", _rustworkx_graph)
def _(g, gr):
    import rustworkx as rx
    return rx.weakly_connected_components(gr)


@_on_graph("components", "networkx", _networkx_graph)
def _(g, gr):
    import networkx as nx
    return list(nx.weakly_connected_components(gr))


# louvain: the graph as undirected and unweighted (vormid's model). Each peer's partition
# is computed once more untimed and its modularity (resolution 1, measured by one common
# function) printed on stderr, so speed can be read beside quality.

def _modularity(g, membership):
    try:
        import igraph as ig
        import numpy as np
        gr = ig.Graph(n=g.n_nodes, edges=np.column_stack([g.src, g.dst]), directed=False)
        return gr.modularity(list(membership))
    except ImportError:
        import networkx as nx
        groups = {}
        for node, c in enumerate(membership):
            groups.setdefault(c, set()).add(node)
        return nx.community.modularity(_networkx_graph(g, undirected=True), groups.values(),
                                       weight=None)


def _modularity_report(g, membership):
    return f"modularity {_modularity(g, membership):.4f}, {len(set(membership))} communities"


@_reported("louvain", "vormid", _modularity_report)
def _(g):
    gf = _vormid_graph(g)
    return (lambda: gf.community_detection(),
            lambda frame: frame.to_arrow().column("community_id").to_pylist())


@_reported("louvain", "igraph", _modularity_report)
def _(g):
    import igraph as ig
    import numpy as np
    gr = ig.Graph(n=g.n_nodes, edges=np.column_stack([g.src, g.dst]), directed=False)
    return lambda: gr.community_multilevel(), lambda clustering: clustering.membership


@_reported("louvain", "networkx", _modularity_report)
def _(g):
    import networkx as nx
    gr = _networkx_graph(g, undirected=True)

    def membership(parts):
        out = [0] * g.n_nodes
        for c, part in enumerate(parts):
            for node in part:
                out[node] = c
        return out
    return lambda: nx.community.louvain_communities(gr, weight=None, seed=1), membership


# shortest_path_weighted: one pair, Dijkstra over the "weight" column, from the node
# with the most out-edges to a node at the greatest hop distance from it (so the search
# settles most of the graph before it stops). The path cost is printed on stderr.

def _far_pair(g):
    import numpy as np
    n = g.n_nodes
    src = int(np.bincount(g.src, minlength=n).argmax())
    order = np.argsort(g.src, kind="stable")
    offsets = np.searchsorted(g.src[order], np.arange(n + 1))
    targets = g.dst[order]
    seen = np.zeros(n, dtype=bool)
    seen[src] = True
    frontier, last = np.array([src]), np.array([src])
    while len(frontier):
        starts, lengths = offsets[frontier], offsets[frontier + 1] - offsets[frontier]
        firsts = np.repeat(np.cumsum(lengths) - lengths, lengths)
        nxt = targets[np.arange(lengths.sum()) - firsts + np.repeat(starts, lengths)]
        nxt = np.unique(nxt[~seen[nxt]])
        seen[nxt] = True
        if len(nxt):
            last = nxt
        frontier = nxt
    return src, int(last[0])


def _path_cost(g, path):
    """The cost of a node path, taking the lightest of parallel edges at each step."""
    return sum(float(g.weight[(g.src == a) & (g.dst == b)].min()) for a, b in zip(path, path[1:]))


def _path_report(g, path):
    return (f"n{path[0]} -> n{path[-1]}: {len(path) - 1} hops, "
            f"cost {_path_cost(g, path):.6f}")


@_reported("shortest_path_weighted", "vormid", _path_report)
def _(g):
    s, t = _far_pair(g)
    gf = _vormid_graph(g)
    return (lambda: gf.shortest_path(f"n{s}", f"n{t}", weight_col="weight"),
            lambda ids: [int(v[1:]) for v in ids])


@_reported("shortest_path_weighted", "igraph", _path_report)
def _(g):
    s, t = _far_pair(g)
    gr = _igraph_graph(g, weighted=True)
    return lambda: gr.get_shortest_path(s, to=t, weights="weight", mode="out"), list


@_reported("shortest_path_weighted", "rustworkx", _path_report)
def _(g):
    import rustworkx as rx
    s, t = _far_pair(g)
    gr = _rustworkx_graph(g)
    return (lambda: rx.digraph_dijkstra_shortest_paths(gr, s, target=t, weight_fn=float),
            lambda paths: list(paths[t]))


@_reported("shortest_path_weighted", "networkx", _path_report)
def _(g):
    import networkx as nx
    s, t = _far_pair(g)
    gr = _networkx_graph(g)
    return lambda: nx.dijkstra_path(gr, s, t, weight="weight"), list


# betweenness: unweighted, directed, normalised by (n-1)(n-2); all sources, so it is
# meant for --size betweenness (20k nodes, 200k edges) or smaller; run it with
# --repeat 1. networkx (pure Python) only up to 10k edges.

def _sized(build, max_edges=200_000):
    """build, refused above `max_edges` edges."""
    def checked(g):
        if g.n_edges > max_edges:
            raise NotImplementedError(f"all-source betweenness above {max_edges} edges is "
                                      "left out at this size")
        return build(g)
    return checked


@_on_graph("betweenness", "vormid", _sized(_vormid_graph))
def _(g, gf):
    return gf.betweenness_centrality()


@_on_graph("betweenness", "igraph", _sized(_igraph_graph))
def _(g, gr):
    n = g.n_nodes
    return [b / ((n - 1) * (n - 2)) for b in gr.betweenness(directed=True)]


@_on_graph("betweenness", "rustworkx", _sized(_rustworkx_graph))
def _(g, gr):
    import rustworkx as rx
    return rx.digraph_betweenness_centrality(gr, normalized=True)


@_on_graph("betweenness", "networkx", _sized(_networkx_graph, 10_000))
def _(g, gr):
    import networkx as nx
    return nx.betweenness_centrality(gr, normalized=True)


# ---- partitioning: 16 shards, then one hop across them ----
# "partition16" splits the graph into 16 shard graphs plus the boundary table;
# "vormid:build" builds the graph itself from the same Arrow columns, the yardstick the
# partition is read against. "distributed_expand" walks one hop along edge direction
# from the 1,000 seeds n0 .. n999 over a 16-shard partition made before timing;
# "vormid:lazy" is the same hop on the whole graph through the lazy engine (seeds
# picked by a row-number column added for it), igraph's the neighbourhood of the seeds.
_PARTITION_SEEDS = 1_000


def _partition16(strategy):
    def prepare(g):
        gf = _vormid_graph(g)
        return lambda: gf.partition(16, strategy)
    return prepare


case("partition16", "vormid")(_partition16("hash"))
case("partition16", "vormid:range")(_partition16("range"))
case("partition16", "vormid:label")(_partition16("label"))


@case("partition16", "vormid:build")
def _(g):
    import vormid
    nb, eb = g.nodes.to_batches()[0], g.edges.to_batches()[0]
    return lambda: vormid.GraphFrame.from_frames(vormid.NodeFrame.from_arrow(nb),
                                                 vormid.EdgeFrame.from_arrow(eb))


@case("distributed_expand", "vormid")
def _(g):
    parts = _vormid_graph(g).partition(16)
    seeds = [f"n{i}" for i in range(_PARTITION_SEEDS)]
    return lambda: parts.distributed_expand(seeds, hops=1, direction="out")


@case("distributed_expand", "vormid:lazy")
def _(g):
    import vormid
    _need(vormid, "LazyGraphFrame")
    gf = _vormid_graph(_numbered(g))
    return lambda: gf.lazy().filter_nodes(
        vormid.col("row") < _PARTITION_SEEDS).expand(hops=1).collect()


@case("distributed_expand", "igraph")
def _(g):
    gr = _igraph_graph(g)
    return lambda: gr.neighborhood(vertices=list(range(_PARTITION_SEEDS)), order=1, mode="out")


# ---- queries: node filter and sort, two-hop expansion ----
# Building the vormid graph (and loading kuzu's database) is set-up; the timed work is
# the query alone. Polars gets its DataFrame from the same Arrow table in set-up too.

@case("filter_nodes", "vormid")
def _(g):
    import vormid
    _need(vormid, "LazyGraphFrame")
    gf = _vormid_graph(g)
    return lambda: gf.lazy().filter_nodes(vormid.col("age") > 30).collect_nodes()


@case("filter_nodes", "polars")
def _(g):
    import polars as pl
    df = pl.from_arrow(g.nodes)
    return lambda: df.filter(pl.col("age") > 30)


@case("filter_nodes", "pyarrow")
def _(g):
    import pyarrow.compute as pc
    nodes = g.nodes
    return lambda: pc.filter(nodes, pc.greater(nodes["age"], 30))


# vormid's sort is stable (equal ages keep their row order): "polars" is polars' default
# sort, "polars:stable" the one that gives the same rows in the same order. A sort takes
# a node table: selecting the columns turns the graph into its nodes.
@case("sort_nodes", "vormid")
def _(g):
    import vormid
    _need(vormid, "LazyGraphFrame")
    gf = _vormid_graph(g)
    return lambda: gf.lazy().select_nodes(["age"]).sort("age").collect_nodes()


def _polars_sort(stable):
    def prepare(g):
        import polars as pl
        df = pl.from_arrow(g.nodes)
        return lambda: df.sort("age", maintain_order=stable)
    return prepare


case("sort_nodes", "polars")(_polars_sort(False))
case("sort_nodes", "polars:stable")(_polars_sort(True))


@case("sort_nodes", "pyarrow")
def _(g):
    nodes = g.nodes
    return lambda: nodes.sort_by("age")


# expand2: two hops along edge direction, all edge types, from the 1,000 seeds
# n0 .. n999, picked by a row-number column added to the nodes for this case. vormid
# answers the graph of the visited nodes and walked edges; kuzu the distinct nodes
# reached in one or two hops, under walk semantics ("kuzu": every path, then distinct
# ends) and under shortest-path semantics ("kuzu:shortest": each node reached once, as
# a breadth-first search does).
_EXPAND_SEEDS = 1_000


def _numbered(g):
    import dataclasses
    import numpy as np
    import pyarrow as pa
    return dataclasses.replace(g, nodes=g.nodes.append_column(
        "row", pa.array(np.arange(g.n_nodes, dtype=np.int64))))


@case("expand2", "vormid")
def _(g):
    import vormid
    _need(vormid, "LazyGraphFrame")
    gf = _vormid_graph(_numbered(g))
    return lambda: gf.lazy().filter_nodes(
        vormid.col("row") < _EXPAND_SEEDS).expand(hops=2).collect()


def _kuzu_expand(query):
    def prepare(g):
        import atexit
        import os
        import shutil
        import tempfile
        import kuzu
        import pyarrow as pa

        folder = tempfile.mkdtemp(prefix="vormid-bench-kuzu-")
        atexit.register(shutil.rmtree, folder, True)
        db = kuzu.Database(os.path.join(folder, "db"))
        conn = kuzu.Connection(db)
        conn.execute("CREATE NODE TABLE N(id STRING, row INT64, PRIMARY KEY(id))")
        conn.execute("CREATE REL TABLE E(FROM N TO N)")
        # COPY ... FROM reads these two tables by their variable names.
        nodes = _numbered(g).nodes.select(["_id", "row"])  # noqa: F841
        edges = pa.table({"from": g.edges.column("_src"), "to": g.edges.column("_dst")})  # noqa: F841
        conn.execute("COPY N FROM nodes")
        conn.execute("COPY E FROM edges")

        def run():
            conn.execute(query, {"k": _EXPAND_SEEDS}).get_all()
        run.keep = (db, conn)  # the database lives as long as the timed function
        return run
    return prepare


case("expand2", "kuzu")(_kuzu_expand(
    "MATCH (a:N)-[:E*1..2]->(b:N) WHERE a.row < $k RETURN DISTINCT b.id"))
case("expand2", "kuzu:shortest")(_kuzu_expand(
    "MATCH (a:N)-[:E* SHORTEST 1..2]->(b:N) WHERE a.row < $k RETURN DISTINCT b.id"))
