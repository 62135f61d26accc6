"""Graph build: the node table's id index, the edge table's numbering and adjacency.

build_nodes10m  a node table of 10M rows from Arrow (the id index is all the work),
                against pyarrow's hash of the same ids (pyarrow.compute.unique).

    python bench/run.py --size large build build_nodes10m
    python bench/cases_build.py --export large FOLDER    # IPC files for bench_graph_build

The C++ program bench/cpp/graph_build.cc (built with -DVORMID_BENCH=ON) times each stage
of the build on files written by --export.
"""

from __future__ import annotations

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cases import _need, case  # noqa: E402
import graphs  # noqa: E402

_ROWS = 10_000_000
_nodes10m = None


def _node_batch():
    global _nodes10m
    if _nodes10m is None:
        import numpy as np
        import pyarrow as pa
        # Large text arrays may come back chunked; a record batch takes whole arrays.
        def whole(a):
            return a.combine_chunks() if isinstance(a, pa.ChunkedArray) else a
        ids = whole(pa.array(np.char.add("n", np.arange(_ROWS).astype(str))))
        labels = pa.ListArray.from_arrays(
            pa.array(np.arange(_ROWS + 1, dtype=np.int32)),
            whole(pa.array(np.where(np.arange(_ROWS) % 3, "Person", "Admin"))))
        _nodes10m = pa.record_batch({"_id": ids, "_label": labels,
                                     "score": pa.array(np.arange(_ROWS, dtype=np.int64))})
    return _nodes10m


@case("build_nodes10m", "vormid")
def _(g):
    import vormid
    _need(vormid, "NodeFrame")
    batch = _node_batch()
    return lambda: vormid.NodeFrame.from_arrow(batch)


@case("build_nodes10m", "pyarrow:unique")
def _(g):
    import pyarrow.compute as pc
    ids = _node_batch().column("_id")
    return lambda: pc.unique(ids)


def export(size: str, folder: str) -> None:
    """Writes the benchmark graph's node and edge tables as Arrow IPC files."""
    import pyarrow.ipc as ipc
    g = graphs.load(size)
    os.makedirs(folder, exist_ok=True)
    for name, table in (("nodes", g.nodes), ("edges", g.edges)):
        path = os.path.join(folder, f"{size}-{name}.arrow")
        with ipc.new_file(path, table.schema) as w:
            w.write_table(table.combine_chunks())
        print(path)


if __name__ == "__main__":
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--export", nargs=2, metavar=("SIZE", "FOLDER"), required=True)
    a = ap.parse_args()
    export(*a.export)
