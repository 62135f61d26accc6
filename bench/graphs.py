"""Synthetic graphs for the benchmarks: power-law (Chung-Lu) edge lists.

Sizes: "small" (10k nodes, 100k edges) for a quick run, "large" (1M nodes, 10M edges),
"betweenness" (20k nodes, 200k edges) for the all-source betweenness case,
"nodes10m" (10M nodes, 1M edges) for the cases that work on the node table alone.
The arrays are made with a fixed seed and cached as Parquet under bench/data/.
"""

from __future__ import annotations

import os
from dataclasses import dataclass

import numpy as np
import pyarrow as pa
import pyarrow.parquet as pq

SIZES = {
    "tiny": (1_000, 10_000),
    "small": (10_000, 100_000),
    "betweenness": (20_000, 200_000),
    "medium": (100_000, 1_000_000),
    "large": (1_000_000, 10_000_000),
    "nodes10m": (10_000_000, 1_000_000),
}

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


@dataclass
class SyntheticGraph:
    n_nodes: int
    src: np.ndarray  # int64 node numbers
    dst: np.ndarray
    weight: np.ndarray  # float64, positive
    nodes: pa.Table  # _id, _label, age
    edges: pa.Table  # _src, _dst, _type, _direction, weight

    @property
    def n_edges(self) -> int:
        return len(self.src)


def power_law_edges(n: int, m: int, gamma: float = 2.3, seed: int = 7):
    rng = np.random.default_rng(seed)
    w = (np.arange(1, n + 1, dtype=np.float64)) ** (-1.0 / (gamma - 1.0))
    cdf = np.cumsum(w)
    cdf /= cdf[-1]
    perm = rng.permutation(n)
    src = perm[np.searchsorted(cdf, rng.random(m), side="right").clip(0, n - 1)]
    dst = perm[np.searchsorted(cdf, rng.random(m), side="right").clip(0, n - 1)]
    weight = rng.random(m) + 0.01
    return src.astype(np.int64), dst.astype(np.int64), weight


def _tables(n, src, dst, weight, seed=11):
    rng = np.random.default_rng(seed)
    ids = pa.array([f"n{i}" for i in range(n)], pa.string())
    labels = pa.array([["Person"] if i % 3 else ["Person", "Admin"] for i in range(n)],
                      pa.list_(pa.string()))
    age = pa.array(rng.integers(0, 90, n), pa.int64())
    nodes = pa.table({"_id": ids, "_label": labels, "age": age})
    edges = pa.table({
        "_src": ids.take(pa.array(src)),
        "_dst": ids.take(pa.array(dst)),
        "_type": pa.array(np.where(np.arange(len(src)) % 4 == 0, "LIKES", "KNOWS"), pa.string()),
        "_direction": pa.array(np.zeros(len(src), dtype=np.int8), pa.int8()),
        "weight": pa.array(weight, pa.float64()),
    })
    return nodes, edges


def load(size: str) -> SyntheticGraph:
    n, m = SIZES[size]
    os.makedirs(DATA_DIR, exist_ok=True)
    npath = os.path.join(DATA_DIR, f"{size}-nodes.parquet")
    epath = os.path.join(DATA_DIR, f"{size}-edges.parquet")
    src, dst, weight = power_law_edges(n, m)
    if os.path.exists(npath) and os.path.exists(epath):
        nodes, edges = pq.read_table(npath), pq.read_table(epath)
    else:
        nodes, edges = _tables(n, src, dst, weight)
        pq.write_table(nodes, npath)
        pq.write_table(edges, epath)
    return SyntheticGraph(n, src, dst, weight, nodes.combine_chunks(), edges.combine_chunks())
