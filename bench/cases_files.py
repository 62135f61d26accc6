"""File cases: graph binary files, Parquet node/edge pairs and CSV node import.

gfb_read      vormid.read_gfb of a file written by vormid; the peer reads the same tables
              as uncompressed Arrow IPC stream files with pyarrow and builds the graph
              from them with vormid (so the ratio is what the container adds).
gfb_write     vormid's GraphFrame.write_gfb; the peer writes the tables as IPC streams
              and compresses them with zstandard at level 3 (one thread), then writes
              the bytes.
parquet_read  vormid.read_parquet_graph of a pair written by vormid; the peer is
              pyarrow.parquet.read_table of both files plus the same graph build.
parquet_write vormid's GraphFrame.write_parquet_graph; the peer writes the same two
              tables with pyarrow.parquet.write_table (default options).
csv_nodes     10M rows (id, _label, an int, a float, a text and a bool column), whatever
              the graph size: vormid.read_csv_native_py with id_col="id" against
              pyarrow.csv.read_csv with its own inference, and polars.read_csv plus the
              conversion of its frame to a node table.

Files are written once per run into a temporary folder (the CSV is cached in bench/data).
"""

from __future__ import annotations

import atexit
import os
import shutil
import tempfile

from cases import _need, case

_TMP = tempfile.mkdtemp(prefix="vormid-bench-files-")
# The files of a large graph run to gigabytes: gone when the run ends.
atexit.register(shutil.rmtree, _TMP, True)


def _graph(g):
    import vormid
    _need(vormid, "GraphFrame")
    return vormid.GraphFrame.from_frames(vormid.NodeFrame.from_arrow(g.nodes.to_batches()[0]),
                                         vormid.EdgeFrame.from_arrow(g.edges.to_batches()[0]))


def _build(nodes_batch, edges_batch):
    import vormid
    return vormid.GraphFrame.from_frames(vormid.NodeFrame.from_arrow(nodes_batch),
                                         vormid.EdgeFrame.from_arrow(edges_batch))


def _one_batch(table):
    return table.combine_chunks().to_batches()[0]


def _path(name):
    return os.path.join(_TMP, name)


# ---- graph binary files ---------------------------------------------------------------

@case("gfb_read", "vormid")
def _(g):
    import vormid
    path = _path("g.gfb")
    _graph(g).write_gfb(path)
    return lambda: vormid.read_gfb(path)


@case("gfb_read", "pyarrow:ipc+build")
def _(g):
    import pyarrow as pa
    for name, table in (("n.arrows", g.nodes), ("e.arrows", g.edges)):
        with pa.ipc.new_stream(_path(name), table.schema) as w:
            w.write_table(table)

    def run():
        n = pa.ipc.open_stream(pa.OSFile(_path("n.arrows"))).read_all()
        e = pa.ipc.open_stream(pa.OSFile(_path("e.arrows"))).read_all()
        return _build(_one_batch(n), _one_batch(e))
    return run


@case("gfb_write", "vormid")
def _(g):
    gf = _graph(g)
    return lambda: gf.write_gfb(_path("w.gfb"))


@case("gfb_write", "pyarrow:ipc+zstd3")
def _(g):
    import pyarrow as pa
    try:
        import zstandard
    except ImportError:
        raise NotImplementedError("zstandard is not installed") from None

    def run():
        for name, table in (("wn.arrows.zst", g.nodes), ("we.arrows.zst", g.edges)):
            sink = pa.BufferOutputStream()
            with pa.ipc.new_stream(sink, table.schema) as w:
                w.write_table(table)
            data = zstandard.ZstdCompressor(level=3).compress(sink.getvalue())
            with open(_path(name), "wb") as fh:
                fh.write(data)
    return run


# ---- Parquet pairs --------------------------------------------------------------------

def _parquet_pair(g):
    n, e = _path("n.parquet"), _path("e.parquet")
    if not os.path.exists(e):
        _graph(g).write_parquet_graph(n, e)
    return n, e


@case("parquet_read", "vormid")
def _(g):
    import vormid
    n, e = _parquet_pair(g)
    return lambda: vormid.read_parquet_graph(n, e)


@case("parquet_read", "pyarrow:read_table+build")
def _(g):
    import pyarrow.parquet as pq
    n, e = _parquet_pair(g)
    return lambda: _build(_one_batch(pq.read_table(n)), _one_batch(pq.read_table(e)))


@case("parquet_write", "vormid")
def _(g):
    gf = _graph(g)
    return lambda: gf.write_parquet_graph(_path("wn.parquet"), _path("we.parquet"))


@case("parquet_write", "pyarrow:write_table")
def _(g):
    import pyarrow.parquet as pq

    def run():
        pq.write_table(g.nodes, _path("pn.parquet"))
        pq.write_table(g.edges, _path("pe.parquet"))
    return run


# ---- CSV node import -------------------------------------------------------------------

CSV_ROWS = 10_000_000


def _csv_file():
    import numpy as np
    import pyarrow as pa
    import pyarrow.csv as pcsv
    import graphs
    os.makedirs(graphs.DATA_DIR, exist_ok=True)
    path = os.path.join(graphs.DATA_DIR, f"nodes{CSV_ROWS}.csv")
    if os.path.exists(path):
        return path
    rng = np.random.default_rng(3)
    ids = np.char.add("n", np.arange(CSV_ROWS).astype(str))
    words = np.array(["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"])
    table = pa.table({
        "id": pa.array(ids),
        "_label": pa.array(np.where(np.arange(CSV_ROWS) % 3 == 0, "Admin", "Person")),
        "score": pa.array(rng.integers(-1000, 1_000_000, CSV_ROWS)),
        "ratio": pa.array(np.round(rng.random(CSV_ROWS) * 100, 4)),
        "name": pa.array(words[rng.integers(0, len(words), CSV_ROWS)]),
        "flag": pa.array(rng.random(CSV_ROWS) < 0.5),
    })
    tmp = path + ".part"
    pcsv.write_csv(table, tmp, pcsv.WriteOptions(quoting_style="none"))
    os.replace(tmp, path)
    return path


@case("csv_nodes", "vormid")
def _(g):
    import vormid
    _need(vormid, "read_csv_native_py")
    path = _csv_file()
    return lambda: vormid.read_csv_native_py(path, id_col="id")


@case("csv_nodes", "pyarrow:read_csv")
def _(g):
    import pyarrow.csv as pcsv
    path = _csv_file()
    return lambda: pcsv.read_csv(path)


def _small_strings(t):
    import pyarrow as pa
    if pa.types.is_large_string(t):
        return pa.string()
    if pa.types.is_large_list(t) or pa.types.is_list(t):
        return pa.list_(_small_strings(t.value_type))
    return t


@case("csv_nodes", "polars:read_csv+node_table")
def _(g):
    import polars as pl
    import pyarrow as pa
    import vormid
    path = _csv_file()

    def run():
        df = pl.read_csv(path)
        df = df.with_columns(pl.col("id").alias("_id"), pl.concat_list(pl.col("_label")).alias("_label"))
        df = df.select(["_id", "_label", "id", "score", "ratio", "name", "flag"])
        table = df.to_arrow(compat_level=pl.CompatLevel.oldest())
        # Polars hands out large strings; a node table takes Utf8 ids and labels.
        table = table.cast(pa.schema([
            pa.field(f.name, _small_strings(f.type), f.nullable) for f in table.schema]))
        return vormid.NodeFrame.from_arrow(table.combine_chunks().to_batches()[0])
    return run
