"""Graph text format (.gf): reading and writing the benchmark graph, against pyarrow's CSV
reader and writer on the same nodes and edges (labels joined by "|", since CSV has no lists).

    python bench/run.py --size large gf_read gf_write
    python bench/cases_gf.py --size large        # peak memory of read_gf against the file size

The files are made once per size under bench/data/gf-<size>/ (the .gf file by vormid's own
writer, the CSV files by pyarrow).
"""

from __future__ import annotations

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cases import _need, case  # noqa: E402
import graphs  # noqa: E402


def _folder(g) -> str:
    size = next(name for name, (n, m) in graphs.SIZES.items() if (n, m) == (g.n_nodes, g.n_edges))
    folder = os.path.join(graphs.DATA_DIR, f"gf-{size}")
    os.makedirs(folder, exist_ok=True)
    return folder


def _graph(g):
    import vormid
    return vormid.GraphFrame.from_frames(vormid.NodeFrame.from_arrow(g.nodes.to_batches()[0]),
                                         vormid.EdgeFrame.from_arrow(g.edges.to_batches()[0]))


def _csv_tables(g):
    import pyarrow.compute as pc
    labels = pc.binary_join(g.nodes.column("_label"), "|")
    nodes = g.nodes.set_column(g.nodes.schema.get_field_index("_label"), "_label", labels)
    return nodes, g.edges


def gf_file(g) -> str:
    path = os.path.join(_folder(g), "graph.gf")
    if not os.path.exists(path):
        import vormid
        vormid.write_gf(_graph(g), path)
    return path


def csv_files(g) -> tuple[str, str]:
    import pyarrow.csv as pcsv
    folder = _folder(g)
    paths = os.path.join(folder, "nodes.csv"), os.path.join(folder, "edges.csv")
    if not all(os.path.exists(p) for p in paths):
        for table, path in zip(_csv_tables(g), paths):
            pcsv.write_csv(table, path)
    return paths


@case("gf_read", "vormid")
def _(g):
    import vormid
    _need(vormid, "read_gf")
    path = gf_file(g)
    return lambda: vormid.read_gf(path)


@case("gf_read", "pyarrow")
def _(g):
    import pyarrow.csv as pcsv
    nodes_path, edges_path = csv_files(g)

    def run():
        pcsv.read_csv(nodes_path)
        pcsv.read_csv(edges_path)
    return run


@case("gf_write", "vormid")
def _(g):
    import vormid
    _need(vormid, "write_gf")
    graph = _graph(g)
    path = os.path.join(_folder(g), "written.gf")
    return lambda: vormid.write_gf(graph, path)


@case("gf_write", "pyarrow")
def _(g):
    import pyarrow.csv as pcsv
    nodes, edges = _csv_tables(g)
    folder = _folder(g)

    def run():
        pcsv.write_csv(nodes, os.path.join(folder, "written-nodes.csv"))
        pcsv.write_csv(edges, os.path.join(folder, "written-edges.csv"))
    return run


# The peak resident size of the process's own memory (VmHWM): ru_maxrss would also count
# the memory of the process that started this one, which Linux carries over an exec.
_PEAK = """
import sys
import vormid
def peak():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmHWM:"))
base = peak()
g = vormid.read_gf(sys.argv[1])
print(base, peak(), g.node_count(), g.edge_count())
"""


def peak_memory(size: str) -> None:
    """Peak resident memory of a fresh process that reads the .gf file, against its size."""
    g = graphs.load(size)
    path = gf_file(g)
    file_bytes = os.path.getsize(path)
    out = subprocess.run([sys.executable, "-c", _PEAK, path], check=True, capture_output=True,
                         text=True).stdout.split()
    base, peak = int(out[0]), int(out[1])
    mb = 1 << 20
    print(f"file {file_bytes / mb:.0f} MB; peak RSS {peak / mb:.0f} MB "
          f"({peak / file_bytes:.2f}x the file), of which {base / mb:.0f} MB before reading "
          f"(interpreter, pyarrow, vormid); read adds {(peak - base) / mb:.0f} MB "
          f"({(peak - base) / file_bytes:.2f}x)")


if __name__ == "__main__":
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", default="small", choices=sorted(graphs.SIZES))
    peak_memory(ap.parse_args().size)
