"""Where the strongest peers for the job lead: single-pair paths, Louvain, expansion.

    python bench/run.py --size large path_pairs_weighted path_pairs louvain expand2_nodes

- path_pairs_weighted / path_pairs: 20 far-apart pairs, one shortest path each, over the
  "weight" column or by hop count. The sources are drawn from the nodes farthest (in
  hops) from the hub before it, the targets from the nodes farthest after it, so every
  target is reachable from its source and most of the graph lies within the distance.
  The path costs are printed on stderr: peers may return another path of the same cost.
- louvain: NetworKit's parallel Louvain (PLM) beside the peers of bench/cases.py, on the
  same undirected graph (parallel edges as one edge of their summed weight, vormid's
  model), with as many threads as the machine has cores.
- expand2_nodes: the nodes reached in at most two hops along edge direction from the
  1,000 seeds n0 .. n999, seeds included: vormid's collect_nodes() of the expansion,
  igraph's neighbourhood of every seed, two masked vector-matrix products in GraphBLAS
  and two joins in DuckDB (NetworKit has no depth-bounded multi-source search).
"""

from __future__ import annotations

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cases import (  # noqa: E402
    _EXPAND_SEEDS,
    _modularity_report,
    _need,
    _numbered,
    _reported,
    _vormid_graph,
    case,
)

_PAIRS = 20


def _bfs_levels(n, src, dst, start):
    import numpy as np
    order = np.argsort(src, kind="stable")
    offsets = np.searchsorted(src[order], np.arange(n + 1))
    targets = dst[order]
    level = np.full(n, -1, dtype=np.int64)
    level[start] = 0
    frontier, depth = np.array([start]), 0
    while len(frontier):
        depth += 1
        starts, lengths = offsets[frontier], offsets[frontier + 1] - offsets[frontier]
        firsts = np.repeat(np.cumsum(lengths) - lengths, lengths)
        nxt = targets[np.arange(lengths.sum()) - firsts + np.repeat(starts, lengths)]
        nxt = np.unique(nxt[level[nxt] < 0])
        level[nxt] = depth
        frontier = nxt
    return level


def _far_pairs(g):
    """_PAIRS (source, target) pairs with a path hub -> target and source -> hub, each
    end drawn (fixed seed) from the two deepest hop levels on its side of the hub."""
    import numpy as np
    hub = int(np.bincount(g.src, minlength=g.n_nodes).argmax())
    after = _bfs_levels(g.n_nodes, g.src, g.dst, hub)
    before = _bfs_levels(g.n_nodes, g.dst, g.src, hub)
    rng = np.random.default_rng(5)

    def deepest(level):
        pool = np.flatnonzero(level >= level.max() - 1)
        return rng.choice(pool, _PAIRS, replace=len(pool) < _PAIRS)
    return list(zip(deepest(before).tolist(), deepest(after).tolist()))


def _pairs_cost(g, paths):
    from cases import _path_cost
    return f"{len(paths)} paths, total cost {sum(_path_cost(g, p) for p in paths):.6f}, " \
           f"{sum(len(p) - 1 for p in paths)} hops"


def _pairs_hops(g, paths):
    return f"{len(paths)} paths, {sum(len(p) - 1 for p in paths)} hops"


def _networkit_graph(g, weighted):
    import networkit as nk
    import numpy as np
    nk.setNumberOfThreads(os.cpu_count())
    gr = nk.Graph(g.n_nodes, weighted=weighted, directed=True)
    src, dst = g.src.astype(np.uint64), g.dst.astype(np.uint64)
    if weighted:
        gr.addEdges((g.weight, (src, dst)))
    else:
        gr.addEdges((np.ones(len(src)), (src, dst)))
    return gr


@_reported("path_pairs_weighted", "vormid", _pairs_cost)
def _(g):
    pairs = _far_pairs(g)
    gf = _vormid_graph(g)

    def run():
        return [gf.shortest_path(f"n{s}", f"n{t}", weight_col="weight") for s, t in pairs]
    return run, lambda found: [[int(v[1:]) for v in ids] for ids in found]


def _networkit_pairs(stsp, weighted, report):
    def prepare(g):
        pairs = _far_pairs(g)
        gr = _networkit_graph(g, weighted)

        def run():
            out = []
            for s, t in pairs:
                algo = stsp(gr, s, t)
                algo.run()
                out.append([s] + list(algo.getPath()) + [t])
            return out
        return run, lambda paths: paths
    return prepare


def _nk_bidijkstra(gr, s, t):
    import networkit as nk
    return nk.distance.BidirectionalDijkstra(gr, s, t)


def _nk_dijkstra(gr, s, t):
    import networkit as nk

    class Run:  # Dijkstra with a target, answering like the single-pair searches
        def __init__(self):
            self.algo = nk.distance.Dijkstra(gr, s, storePaths=True, target=t)

        def run(self):
            self.algo.run()

        def getPath(self):
            return self.algo.getPath(t)[1:-1]
    return Run()


def _nk_bibfs(gr, s, t):
    import networkit as nk
    return nk.distance.BidirectionalBFS(gr, s, t)


_reported("path_pairs_weighted", "networkit:bidirectional", _pairs_cost)(
    _networkit_pairs(_nk_bidijkstra, True, _pairs_cost))
_reported("path_pairs_weighted", "networkit:dijkstra", _pairs_cost)(
    _networkit_pairs(_nk_dijkstra, True, _pairs_cost))


@_reported("path_pairs", "vormid", _pairs_hops)
def _(g):
    pairs = _far_pairs(g)
    gf = _vormid_graph(g)

    def run():
        return [gf.shortest_path(f"n{s}", f"n{t}") for s, t in pairs]
    return run, lambda found: found


_reported("path_pairs", "networkit:bidirectional", _pairs_hops)(
    _networkit_pairs(_nk_bibfs, False, _pairs_hops))


# ---- Louvain ----

@_reported("louvain", "networkit", _modularity_report)
def _(g):
    import networkit as nk
    import numpy as np
    nk.setNumberOfThreads(os.cpu_count())
    # Undirected, parallel edges summed into one weight, self-loops kept.
    lo, hi = np.minimum(g.src, g.dst), np.maximum(g.src, g.dst)
    pairs, counts = np.unique(lo * g.n_nodes + hi, return_counts=True)
    gr = nk.Graph(g.n_nodes, weighted=True, directed=False)
    gr.addEdges((counts.astype(np.float64),
                 ((pairs // g.n_nodes).astype(np.uint64), (pairs % g.n_nodes).astype(np.uint64))))

    def run():
        plm = nk.community.PLM(gr, refine=False)
        plm.run()
        return plm.getPartition()
    return run, lambda partition: partition.getVector()


# ---- two-hop node set ----

@case("expand2_nodes", "vormid")
def _(g):
    import vormid
    _need(vormid, "LazyGraphFrame")
    gf = _vormid_graph(_numbered(g))
    return lambda: gf.lazy().filter_nodes(
        vormid.col("row") < _EXPAND_SEEDS).expand(hops=2).collect_nodes()


@case("expand2_nodes", "igraph")
def _(g):
    from cases import _igraph_graph
    gr = _igraph_graph(g)
    seeds = list(range(_EXPAND_SEEDS))
    return lambda: gr.neighborhood(vertices=seeds, order=2, mode="out")


@case("expand2_nodes", "graphblas")
def _(g):
    import graphblas as gb
    import numpy as np
    a = gb.Matrix.from_coo(g.src, g.dst, True, nrows=g.n_nodes, ncols=g.n_nodes, dtype=bool)
    seeds = gb.Vector.from_coo(np.arange(_EXPAND_SEEDS), True, size=g.n_nodes, dtype=bool)

    def run():
        visited = seeds.dup()
        frontier = seeds
        for _ in range(2):
            nxt = gb.Vector(bool, g.n_nodes)
            nxt(~visited.S, replace=True) << frontier.vxm(a, gb.semiring.any_pair)
            visited(nxt.S) << nxt
            frontier = nxt
        return visited
    return run


@case("expand2_nodes", "duckdb")
def _(g):
    import duckdb
    import pyarrow as pa
    con = duckdb.connect()
    edges = pa.table({"src": g.src, "dst": g.dst})  # noqa: F841  read by name below
    con.execute("CREATE TABLE e AS SELECT * FROM edges")
    query = f"""
        WITH s AS (SELECT range AS v FROM range({_EXPAND_SEEDS})),
             h1 AS (SELECT DISTINCT e.dst AS v FROM e JOIN s ON e.src = s.v),
             h2 AS (SELECT DISTINCT e.dst AS v FROM e JOIN h1 ON e.src = h1.v)
        SELECT v FROM s UNION SELECT v FROM h1 UNION SELECT v FROM h2"""

    def run():
        return con.sql(query).to_arrow_table()
    run.keep = con
    return run
