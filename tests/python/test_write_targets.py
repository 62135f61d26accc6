"""What the writers do with what a path names: a missing or regular file is replaced whole,
a FIFO or a character device is written in place and stays what it is, a socket or a
folder is refused before anything is written, links are written through (dangling ones
too), special permission bits are not carried over, one file named twice as a Parquet
pair is refused, and Ctrl-C ends a write that waits on a FIFO.

Every case runs for every writer: write_gf, write_gfb and write_parquet_graph (each of
its two files), as module functions and as GraphFrame methods."""

import os
import pathlib
import random
import re
import signal
import socket
import stat
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from vormid import _vormid

from conftest import edge_mapping, node_mapping


def _parquet(which, method):
    def write(g, target, spare):
        other = spare / f"other-{which}.parquet"
        pair = (target, other) if which == "nodes" else (other, target)
        (g.write_parquet_graph if method else lambda *p: _vormid.write_parquet_graph(g, *p))(*pair)
    return write


WRITERS = {
    "write_gf": lambda g, target, spare: _vormid.write_gf(g, target),
    "GraphFrame.write_gf": lambda g, target, spare: g.write_gf(target),
    "write_gfb": lambda g, target, spare: _vormid.write_gfb(g, target),
    "GraphFrame.write_gfb": lambda g, target, spare: g.write_gfb(target),
    "write_parquet_graph nodes": _parquet("nodes", method=False),
    "write_parquet_graph edges": _parquet("edges", method=False),
    "GraphFrame.write_parquet_graph nodes": _parquet("nodes", method=True),
    "GraphFrame.write_parquet_graph edges": _parquet("edges", method=True),
}

every_writer = pytest.mark.parametrize("writer", list(WRITERS.values()), ids=list(WRITERS))


@pytest.fixture
def graph():
    return _vormid.graph(nodes=node_mapping("a", "b", "c", age=[30, None, 7]),
                         edges=edge_mapping(("a", "b", "KNOWS"), ("b", "c", "LIKES"), w=[0.5, 2.0]))


@pytest.fixture
def spare(tmp_path):
    folder = tmp_path / "spare"
    folder.mkdir()
    return folder


def comparable(data):
    # A graph binary file holds its creation time; every other byte is the graph's.
    return re.sub(rb'"created_at":"[^"]*"', b'"created_at":""', data)


def regular_bytes(writer, g, tmp_path):
    """What the writer puts in a new regular file."""
    folder = tmp_path / "regular"
    folder.mkdir()
    writer(g, folder / "file", folder)
    return comparable((folder / "file").read_bytes())


def entries(folder):
    return sorted(p.name for p in folder.iterdir())


def read_in_thread(path, got):
    def run():
        with open(path, "rb") as f:
            got.append(f.read())
    # A daemon: a writer that replaced the FIFO instead would leave it waiting for ever.
    reader = threading.Thread(target=run, daemon=True)
    reader.start()
    return reader


@every_writer
def test_a_fifo_gets_the_bytes_and_stays_a_fifo(writer, graph, tmp_path, spare):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    got = []
    reader = read_in_thread(fifo, got)
    writer(graph, fifo, spare)
    reader.join(10)
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode) and not reader.is_alive()
    assert comparable(got[0]) == regular_bytes(writer, graph, tmp_path)
    assert entries(tmp_path) == ["fifo", "regular", "spare"]


@every_writer
def test_a_character_device_is_written_in_place(writer, graph, tmp_path, spare):
    # A pseudo-terminal of our own, in raw mode so its bytes pass unchanged: a
    # character device the test may make without privileges.
    leader, follower = os.openpty()
    try:
        import tty
        tty.setraw(follower)
        device = os.ttyname(follower)
        expected = regular_bytes(writer, graph, tmp_path)
        got = bytearray()

        def drain():
            while len(got) < len(expected):
                got.extend(os.read(leader, 65536))
        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        writer(graph, device, spare)
        reader.join(10)
        assert comparable(bytes(got)) == expected
        assert stat.S_ISCHR(os.stat(device).st_mode)
    finally:
        os.close(follower)
        os.close(leader)


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="mknod needs root")
@every_writer
def test_a_device_node_of_our_own_is_not_replaced(writer, graph, tmp_path, spare):
    # A private copy of the null device: written to, never replaced by a file.
    device = tmp_path / "null"
    os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    writer(graph, device, spare)
    assert stat.S_ISCHR(os.lstat(device).st_mode)
    assert os.lstat(device).st_rdev == os.makedev(1, 3)
    assert entries(tmp_path) == ["null", "spare"]


@pytest.mark.parametrize("name", ["stdout-link", "/dev/fd/1", "/proc/self/fd/1"])
@every_writer
def test_standard_output_prints(writer, name, graph, tmp_path, spare, capfdbinary):
    # Under the capture, standard output is a regular file: it is printed to (after what
    # was printed before), not replaced. "stdout-link" is a link of our own shaped like
    # /dev/stdout, which is not used itself: a writer that replaced links of /proc would
    # replace the system's.
    os.symlink("/proc/self/fd/1", tmp_path / "stdout-link")
    expected = regular_bytes(writer, graph, tmp_path)
    os.write(1, b"before|")
    writer(graph, tmp_path / name, spare)
    os.write(1, b"|after")
    out = capfdbinary.readouterr().out
    assert out.startswith(b"before|") and out.endswith(b"|after")
    assert comparable(out[len(b"before|"):-len(b"|after")]) == expected
    assert os.readlink(tmp_path / "stdout-link") == "/proc/self/fd/1"


@every_writer
def test_a_socket_or_a_folder_is_refused_before_anything_is_written(writer, graph, tmp_path, spare):
    # A short folder name: a socket's path has a small length limit.
    import tempfile
    with tempfile.TemporaryDirectory(prefix="vm") as short:
        path = os.path.join(short, "s")
        with socket.socket(socket.AF_UNIX) as sock:
            sock.bind(path)
            with pytest.raises(OSError) as info:
                writer(graph, path, spare)
            assert info.value.args == ("No such device or address (os error 6)",)
            assert stat.S_ISSOCK(os.lstat(path).st_mode)
            assert os.listdir(short) == ["s"]
    (tmp_path / "folder").mkdir()
    with pytest.raises(OSError) as info:
        writer(graph, tmp_path / "folder", spare)
    assert info.value.args == ("Is a directory (os error 21)",)
    assert entries(tmp_path / "folder") == []
    # The other file of a Parquet pair is not written either.
    assert entries(spare) == []
    assert entries(tmp_path) == ["folder", "spare"]


@every_writer
def test_links_are_written_through_dangling_or_not(writer, graph, tmp_path, spare):
    expected = regular_bytes(writer, graph, tmp_path)
    (tmp_path / "sub").mkdir()
    (tmp_path / "out").mkdir()
    # link -> sub/hop (relative to link's folder) -> ../out/file (relative to sub/).
    os.symlink("sub/hop", tmp_path / "link")
    os.symlink("../out/file", tmp_path / "sub" / "hop")
    os.symlink(tmp_path / "out" / "absolute", tmp_path / "absolute-link")
    for link, end in [("link", tmp_path / "out" / "file"),
                      ("absolute-link", tmp_path / "out" / "absolute")]:
        writer(graph, tmp_path / link, spare)  # dangling: the file is created at its end
        assert comparable(end.read_bytes()) == expected
        end.write_bytes(b"old")
        writer(graph, tmp_path / link, spare)  # live: the file is replaced
        assert comparable(end.read_bytes()) == expected
    assert os.readlink(tmp_path / "link") == "sub/hop"
    assert os.readlink(tmp_path / "sub" / "hop") == "../out/file"
    assert entries(tmp_path / "out") == ["absolute", "file"]
    # Links that lead round in a circle are refused.
    os.symlink("loop-b", tmp_path / "loop-a")
    os.symlink("loop-a", tmp_path / "loop-b")
    with pytest.raises(OSError) as info:
        writer(graph, tmp_path / "loop-a", spare)
    assert info.value.args == ("Too many levels of symbolic links (os error 40)",)
    assert os.path.islink(tmp_path / "loop-a") and os.path.islink(tmp_path / "loop-b")


@every_writer
def test_special_permission_bits_are_dropped(writer, graph, tmp_path, spare):
    target = tmp_path / "file"
    # The bits are kept whatever the umask (0o666 stays 0o666), bar the special ones.
    old_umask = os.umask(0o022)
    try:
        for before, after in [(0o4755, 0o755), (0o2750, 0o750), (0o7640, 0o640), (0o600, 0o600),
                              (0o666, 0o666)]:
            target.write_bytes(b"old")
            os.chmod(target, before)
            writer(graph, target, spare)
            assert stat.S_IMODE(os.stat(target).st_mode) == after
    finally:
        os.umask(old_umask)
    assert entries(tmp_path) == ["file", "spare"]


def _same_file_pairs(tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "h.parquet").write_bytes(b"old")
    os.link(tmp_path / "h.parquet", tmp_path / "hard.parquet")
    os.symlink("g.parquet", tmp_path / "to-g")
    return [
        (tmp_path / "g.parquet", tmp_path / "g.parquet"),       # one path twice
        (tmp_path / "g.parquet", f"{tmp_path}/./g.parquet"),
        (tmp_path / "g.parquet", tmp_path / "sub" / ".." / "g.parquet"),
        (tmp_path / "to-g", tmp_path / "g.parquet"),            # a (dangling) link to the other
        (tmp_path / "h.parquet", tmp_path / "hard.parquet"),    # two names of one file
    ]


@pytest.mark.parametrize("method", [False, True], ids=["function", "method"])
def test_one_file_named_twice_for_a_parquet_pair_is_refused(method, graph, tmp_path):
    write = graph.write_parquet_graph if method else (
        lambda n, e: _vormid.write_parquet_graph(graph, n, e))
    for nodes, edges in _same_file_pairs(tmp_path):
        with pytest.raises(ValueError) as info:
            write(nodes, edges)
        assert info.value.args == (
            f"invalid config: nodes_path and edges_path name the same file: {nodes} and {edges}",)
        assert entries(tmp_path) == ["h.parquet", "hard.parquet", "sub", "to-g"]
        assert (tmp_path / "h.parquet").read_bytes() == b"old"
    # Two names of two files are a pair.
    write(tmp_path / "g.parquet", tmp_path / "sub" / "g.parquet")
    back = _vormid.read_parquet_graph(tmp_path / "g.parquet", tmp_path / "sub" / "g.parquet")
    assert back.nodes().to_arrow().equals(graph.nodes().to_arrow())


# ---- Ctrl-C while a write waits on a FIFO --------------------------------------------

CHILD = textwrap.dedent("""
    import os, random, signal, sys, time
    from vormid import _vormid

    def stop(*_):
        signal.signal(signal.SIGINT, signal.SIG_IGN)  # one KeyboardInterrupt only
        raise KeyboardInterrupt
    signal.signal(signal.SIGINT, stop)

    # Large enough to fill a pipe's buffer in every format (hex ids compress poorly).
    rng = random.Random(1)
    ids = [f"n{rng.getrandbits(64):016x}" for _ in range(40_000)]
    g = _vormid.graph(nodes={"_id": ids, "_label": [["N"]] * len(ids)},
                      edges={"_src": ids[:-1], "_dst": ids[1:], "_type": ["T"] * (len(ids) - 1),
                             "_direction": [0] * (len(ids) - 1)})
    writer, fifo, spare = sys.argv[1], sys.argv[2], sys.argv[3]
    calls = {"gf": lambda: _vormid.write_gf(g, fifo),
             "gfb": lambda: _vormid.write_gfb(g, fifo),
             "parquet": lambda: _vormid.write_parquet_graph(g, fifo, spare)}
    print("ready", flush=True)
    try:
        calls[writer]()
        print("returned", flush=True)
    except KeyboardInterrupt:
        # When the call ended (the system-wide monotonic clock): the time the child
        # then takes to shut down does not count.
        print("interrupted", time.monotonic(), flush=True)
""")


@pytest.mark.parametrize("reader", ["no reader", "a reader that never reads"])
@pytest.mark.parametrize("writer", ["gf", "gfb", "parquet"])
def test_ctrl_c_ends_a_write_that_waits_on_a_fifo(writer, reader, tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    # Opened without waiting for a writer, and never read: the writer's open returns,
    # and its writes stop once the pipe's buffer is full.
    held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK) if reader != "no reader" else None
    env = dict(os.environ)
    package_root = os.path.dirname(os.path.dirname(_vormid.__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, env.get("PYTHONPATH")]))
    child = subprocess.Popen([sys.executable, "-c", CHILD, writer, str(fifo), str(tmp_path / "e")],
                             env=env, stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.5)  # the child is now blocked in the open or the write
        start = time.monotonic()
        # Sent again while the child runs: a signal that landed before the blocking
        # call began is handled at its first check, and the next one ends the wait.
        while child.poll() is None and time.monotonic() - start < 5:
            child.send_signal(signal.SIGINT)
            try:
                child.wait(0.2)
            except subprocess.TimeoutExpired:
                pass
        out = child.stdout.read()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        if held is not None:
            os.close(held)
    word, ended = out.split()
    assert word == "interrupted"
    assert child.returncode == 0
    assert float(ended) - start < 1
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert entries(tmp_path) == ["fifo"]


# ---- FIFOs fed and drained by the program's own threads -----------------------------

THREAD_PEER_CHILD = textwrap.dedent("""
    import os, random, sys, threading
    from vormid import _vormid

    folder, case = sys.argv[1], sys.argv[2]
    # Several times what a pipe buffers in every format (random ids compress poorly).
    n = 30_000
    rng = random.Random(1)
    ids = [f"n{rng.getrandbits(64):016x}" for _ in range(n)]
    g = _vormid.graph(nodes={"_id": ids, "_label": [["N"]] * n, "v": list(range(n))},
                      edges={"_src": ids[:-1], "_dst": ids[1:], "_type": ["T"] * (n - 1),
                             "_direction": [0] * (n - 1)})
    write = {"gf": _vormid.write_gf, "gfb": _vormid.write_gfb,
             "parquet": lambda g, n, e: _vormid.write_parquet_graph(g, n, e),
             "csv": lambda g, p: open(p, "w").write(
                 "_id,_label,v\\n" + "".join(f"{i},N,{k}\\n" for k, i in enumerate(ids)))}
    read = {"gf": _vormid.read_gf, "gfb": _vormid.read_gfb,
            "parquet": _vormid.read_parquet_graph,
            "csv": lambda p: _vormid.read_csv_native_py(p)}
    fmt = case.split()[1]
    names = ["n", "e"] if fmt == "parquet" else ["g"]
    files = [os.path.join(folder, name) for name in names]
    fifos = [os.path.join(folder, name + ".fifo") for name in names]
    for fifo in fifos:
        os.mkfifo(fifo)

    def run(peer):
        # A daemon: were the lock held through the call, the peer would never run
        # and the parent's timeout would tell.
        thread = threading.Thread(target=peer, daemon=True)
        thread.start()
        return thread

    def shape(x):
        return (x.node_count(), x.edge_count()) if hasattr(x, "edge_count") else x.to_arrow().num_rows

    got = []
    if case.startswith("write"):
        # One reader takes the files in order, as a reader of a pair does.
        thread = run(lambda: got.extend(open(f, "rb").read() for f in fifos))
        write[fmt](g, *fifos)
        thread.join()
        for f, data in zip(files, got):
            open(f, "wb").write(data)
        assert sum(map(len, got)) > 4 * 65536
        print(shape(read[fmt](*files)))
    else:
        write[fmt](g, *files)
        def feed():
            for f, fifo in zip(files, fifos):
                with open(fifo, "wb") as out:
                    out.write(open(f, "rb").read())
        thread = run(feed)
        print(shape(read[fmt](*fifos)) == shape(read[fmt](*files)))
""")


@pytest.mark.parametrize("case", ["write gf", "write gfb", "write parquet",
                                  "read gf", "read gfb", "read parquet", "read csv"])
def test_a_fifo_fed_or_drained_by_a_thread_of_the_caller(case, tmp_path):
    # The call lets the interpreter lock go while it waits on the FIFO, so the thread
    # on the other end runs. Run in a child: without that, it would hang for ever.
    env = dict(os.environ)
    package_root = os.path.dirname(os.path.dirname(_vormid.__file__))
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, env.get("PYTHONPATH")]))
    try:
        out = subprocess.run([sys.executable, "-c", THREAD_PEER_CHILD, str(tmp_path), case],
                             env=env, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{case}: the call kept the lock while it waited on the FIFO")
    expected = "True" if case.startswith("read") else "(30000, 29999)"
    assert out.stdout.strip() == expected, out.stderr


# ---- what a replaced file keeps, and names at the limit -----------------------------

def as_user(uid, call):
    """Runs call() with the effective user `uid` when this process is root (root may
    write any file, so a refusal needs another user), else as it is."""
    if os.geteuid() != 0:
        return call()
    os.setegid(uid)
    os.seteuid(uid)
    try:
        return call()
    finally:
        os.seteuid(0)
        os.setegid(0)


@every_writer
def test_a_read_only_file_is_refused_and_kept(writer, graph, tmp_path, spare):
    # The folder lets the user in and lets files be renamed: only the file's own
    # permission says no, as open() for writing would.
    import tempfile
    nobody = 65534
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        (folder / "spare").mkdir()
        for f in (folder, folder / "spare"):
            os.chmod(f, 0o777)
        target = folder / "file"
        target.write_bytes(b"old")
        os.chmod(target, 0o444)
        if os.geteuid() == 0:
            os.chown(target, nobody, nobody)
        with pytest.raises(PermissionError) as info:
            as_user(nobody, lambda: writer(graph, target, folder / "spare"))
        assert info.value.args == ("Permission denied (os error 13)",)
        assert info.value.errno is None
        assert target.read_bytes() == b"old"
        assert entries(folder) == ["file", "spare"] and entries(folder / "spare") == []


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="giving files away needs root")
@every_writer
def test_root_keeps_the_owner_and_group_of_a_replaced_file(writer, graph, tmp_path, spare):
    target = tmp_path / "file"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    os.chown(target, 12345, 54321)
    writer(graph, target, spare)
    st = os.stat(target)
    assert (st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)) == (12345, 54321, 0o640)
    assert comparable(target.read_bytes()) == regular_bytes(writer, graph, tmp_path)
    # A new file is root's own.
    writer(graph, tmp_path / "new", spare)
    assert (os.stat(tmp_path / "new").st_uid, os.stat(tmp_path / "new").st_gid) == (0, 0)


@every_writer
def test_names_up_to_the_system_limit_are_written(writer, graph, tmp_path, spare):
    # The temporary file beside the target must fit wherever the target's name does.
    expected = regular_bytes(writer, graph, tmp_path)
    limit = os.pathconf(tmp_path, "PC_NAME_MAX")
    for length in (limit - 21, limit):
        target = tmp_path / ("x" * length)
        writer(graph, target, spare)  # created
        writer(graph, target, spare)  # replaced
        assert comparable(target.read_bytes()) == expected
    assert entries(tmp_path) == sorted(["regular", "spare", "x" * (limit - 21), "x" * limit])
