"""Long calls stop on Ctrl-C: a signal whose handler raises KeyboardInterrupt, arriving
while the call runs, ends the call with that exception, and the module goes on working.

Each call would run for many seconds; the signal comes after a tenth of a second, so it
always lands while the call runs, and the test takes a fraction of a second."""

import os
import random
import signal
import subprocess
import sys
import time

import pyarrow as pa
import pytest

from vormid import _vormid

pytestmark = pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs interval timers")

LABELS = pa.list_(pa.string())


def graph(ids, pairs, **edge_columns):
    nodes = pa.record_batch({"_id": ids, "_label": pa.array([["N"]] * len(ids), LABELS)})
    edges = pa.record_batch({"_src": [s for s, _ in pairs], "_dst": [d for _, d in pairs],
                             "_type": ["T"] * len(pairs),
                             "_direction": pa.array([0] * len(pairs), pa.int8()),
                             **edge_columns})
    return _vormid.GraphFrame.from_frames(_vormid.NodeFrame.from_arrow(nodes),
                                          _vormid.EdgeFrame.from_arrow(edges))


def every_path_from_one_node():
    # All simple paths from one node of a complete graph of 12 nodes: 11! * e of them,
    # more than a hundred million (over ten seconds of work).
    ids = [f"k{i}" for i in range(12)]
    g = graph(ids, [(a, b) for a in ids for b in ids if a != b])
    steps = [_vormid.node("a"), _vormid.edge(min_hops=1, max_hops=11), _vormid.node("b")]
    return g.lazy().filter_nodes(_vormid.col("_id") == "k0").match_pattern(steps).collect


def all_paths_through_zero_weight_ties():
    # Every edge of a complete graph of 12 nodes weighs 0: every simple path from k0 to
    # k11 is a shortest one, nearly ten million of them (over ten seconds of work).
    ids = [f"k{i}" for i in range(12)]
    pairs = [(a, b) for a in ids for b in ids if a != b]
    g = graph(ids, pairs, w=[0.0] * len(pairs))
    return lambda: g.all_shortest_paths("k0", "k11", weight_col="w")


def betweenness_of_a_large_graph():
    # 40,000 nodes and 200,000 edges: one breadth-first search per node.
    rng = random.Random(5)
    ids = [f"n{i}" for i in range(40_000)]
    g = graph(ids, [(ids[rng.randrange(40_000)], ids[rng.randrange(40_000)])
                    for _ in range(200_000)])
    return g.betweenness_centrality


@pytest.mark.parametrize("make_call", [every_path_from_one_node, all_paths_through_zero_weight_ties,
                                       betweenness_of_a_large_graph])
def test_ctrl_c_stops_a_long_call(make_call):
    call = make_call()
    previous = signal.signal(signal.SIGALRM, signal.default_int_handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.1)
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            call()
        elapsed = time.monotonic() - start
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # Stopped soon after the signal, not at the end of the work.
    assert elapsed < 5
    # Nothing is left pending, and the module keeps working.
    assert graph(["a", "b"], [("a", "b")]).pagerank().to_arrow().num_rows == 2


def test_a_handler_that_does_not_raise_lets_the_call_finish():
    # The signal runs its handler during the call; the call goes on and returns.
    ran = []
    previous = signal.signal(signal.SIGALRM, lambda *_: ran.append(True))
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.01)
        ids = [f"k{i}" for i in range(10)]
        g = graph(ids, [(a, b) for a in ids for b in ids if a != b])
        steps = [_vormid.node("a"), _vormid.edge(min_hops=1, max_hops=9), _vormid.node("b")]
        rows = g.lazy().filter_nodes(_vormid.col("_id") == "k0").match_pattern(steps).collect()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert ran == [True]
    assert rows.column("b._id").to_pylist() == ids[1:]


# ---- blocking file reads, in a child process ----------------------------------------

# The child reports the moment the call ended with KeyboardInterrupt (on the
# system-wide monotonic clock), so the time it takes to shut down does not count.
CHILD = """
import os, resource, time
# A bound on the child's memory: should a read not stop, it fails instead of filling
# the machine. Under the address sanitizer (which reserves far more address space) the
# sanitizer's own limit serves instead.
if "asan" not in os.environ.get("LD_PRELOAD", ""):
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
from vormid import _vormid
call = {call}
print("ready", flush=True)
try:
    call()
except KeyboardInterrupt:
    print(time.monotonic(), flush=True)
"""


def seconds_to_stop(call, delay):
    """Runs `call` (source text of a callable) in a child process, sends it SIGINT
    `delay` seconds after the call starts, and returns how long the call took to end."""
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":hard_rss_limit_mb=4096"
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(call=call)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n", child.stderr.read()
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0 and out.strip(), err
    return float(out) - sent


@pytest.mark.parametrize("reader", [
    pytest.param("read_gf({src!r})", id="read_gf"),
    pytest.param("read_gfb({src!r})", id="read_gfb"),
    pytest.param("read_parquet_graph({src!r}, {edges!r})", id="read_parquet_graph"),
    pytest.param("read_csv_native_py({src!r}, label='P')", id="read_csv_native_py"),
])
@pytest.mark.parametrize("source", ["fifo", "/dev/zero"])
def test_ctrl_c_stops_a_read_that_would_never_end(tmp_path, reader, source):
    # A FIFO that no writer opens blocks the open for ever; /dev/zero never ends and
    # grows the buffer until memory runs out.
    edges = tmp_path / "e.parquet"
    _vormid.write_parquet_graph(graph(["a", "b"], [("a", "b")]), tmp_path / "n.parquet", edges)
    if source == "fifo":
        src = tmp_path / "fifo"
        os.mkfifo(src)
        delay = 0.3
    else:
        src = source
        delay = 0.05  # soon, to keep the memory the child fills small
    call = "lambda: _vormid." + reader.format(src=str(src), edges=str(edges))
    assert seconds_to_stop(call, delay) < 1


def test_ctrl_c_stops_reading_a_large_graph_text(tmp_path):
    # Four million edges under a declared edge schema (72 MB): once the text is parsed
    # (in parts, on the pool), the frame builder checks every edge's properties against
    # the schema, builds the edge table and validates it, over a second of work. The
    # signal lands in that work and ends it at once.
    path = tmp_path / "edges.gf"
    path.write_text("(a) (b)\nedge T { w: Int }\n" + "a -[T]-> b {w: 1}\n" * 4_000_000)
    assert seconds_to_stop(f"lambda: _vormid.read_gf({str(path)!r})", 0.5) < 1


def test_ctrl_c_stops_reading_one_huge_statement(tmp_path):
    # One node with 500,000 properties (8 MB): a single statement, so every stage
    # (matching its pairs, walking them, sorting them, a column for each) runs for
    # over a second within one item. The signal lands in that work and ends it at once.
    path = tmp_path / "wide.gf"
    path.write_text("(a {" + ", ".join(f"p{i}: {i}" for i in range(500_000)) + "})\n")
    assert seconds_to_stop(f"lambda: _vormid.read_gf({str(path)!r})", 0.3) < 1
