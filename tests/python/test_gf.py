"""Graph text files (.gf): read_gf, write_gf and GraphFrame.write_gf as Python calls them,
their errors, the file left alone by a failed write, and graphs that read back equal."""

import datetime
import inspect
import math
import os
import pathlib
import random
import string

import pyarrow as pa
import pytest

from vormid import _vormid

GraphFrame = _vormid.GraphFrame


def frames(nodes: dict, edges: dict) -> GraphFrame:
    return GraphFrame.from_frames(_vormid.NodeFrame.from_arrow(pa.record_batch(nodes)),
                                  _vormid.EdgeFrame.from_arrow(pa.record_batch(edges)))


NO_LABEL = pa.array([[]], pa.list_(pa.string()))


def no_edges():
    return {"_src": pa.array([], pa.string()), "_dst": pa.array([], pa.string()),
            "_type": pa.array([], pa.string()), "_direction": pa.array([], pa.int8())}


def test_signatures():
    assert str(inspect.signature(_vormid.read_gf)) == "(path)"
    assert str(inspect.signature(_vormid.write_gf)) == "(graph, path)"
    assert str(inspect.signature(GraphFrame.write_gf)) == "(self, /, path)"
    assert _vormid.read_gf.__doc__ is None and _vormid.write_gf.__doc__ is None


def test_write_and_read_back(social, tmp_path):
    path = tmp_path / "social.gf"
    _vormid.write_gf(social, path)
    text = path.read_text()
    assert text.startswith("(a: Person { age: 30 })\n(b: Person { age: 25 })\n(c: City)\n")
    assert "b -[KNOWS]-> a { weight: 1.0 }\n" in text
    # The method writes the same text; str and os.PathLike paths alike.
    social.write_gf(str(tmp_path / "method.gf"))
    assert (tmp_path / "method.gf").read_text() == text
    back = _vormid.read_gf(str(path))
    assert type(back) is GraphFrame
    assert back.nodes().to_arrow().to_pylist() == social.nodes().to_arrow().to_pylist()
    assert back.edges().to_arrow().to_pylist() == social.edges().to_arrow().to_pylist()


def test_argument_errors(social, tmp_path):
    with pytest.raises(TypeError, match="^path arguments must be str or os.PathLike\\[str\\]$"):
        _vormid.read_gf(5)
    with pytest.raises(TypeError, match="^path arguments must be str or os.PathLike\\[str\\]$"):
        _vormid.write_gf(social, b"x.gf")
    with pytest.raises(TypeError, match="^path arguments must be str or os.PathLike\\[str\\]$"):
        social.write_gf(5)
    with pytest.raises(TypeError, match="graph"):
        _vormid.write_gf(5, str(tmp_path / "x.gf"))
    assert not (tmp_path / "x.gf").exists()


def test_read_errors(tmp_path):
    with pytest.raises(OSError) as info:
        _vormid.read_gf(tmp_path / "missing.gf")
    assert info.value.args == ("No such file or directory (os error 2)",)
    assert info.value.errno is None

    bad = tmp_path / "bad.gf"
    bad.write_bytes(b"(a {s: \"\xff\"})")
    with pytest.raises(OSError, match="^stream did not contain valid UTF-8$"):
        _vormid.read_gf(bad)

    cases = [
        ("(a)\n(b c)", ValueError,
         "parse error: line 2, column 4: expected node_label_clause or object\n(b c)\n   ^"),
        ("(a {x: 1}) (b {x: \"a\"})", TypeError,
         "type inference failed for column x: cannot merge inferred types Int64 and Utf8"),
        ("(a) (a)", ValueError, "duplicate node id: a"),
        ("(a) a -[T]-> b", ValueError, "dangling edge: a -> b"),
        ("(a {x: {k: 1}})", NotImplementedError,
         "unsupported operation: object property columns are not supported in SER-004: x"),
        ("node P { x: List <Int> }", TypeError, "invalid type: unknown type expression: List <Int>"),
        ("(a {v: " + "[" * 100_000, ValueError,
         "parse error: line 1, column 135: lists, objects and List types nest more than 128 "
         "levels deep"),
        # 3,000 nodes carrying a label of 3,000 required fields, in 60 KB: nine million
        # violations, all counted, the first ten listed.
        ("node P { " + " ".join(f"f{k}: Int" for k in range(3000)) + " }\n"
         + " ".join(f"(n{i}: P)" for i in range(3000)), ValueError,
         "schema validation failed with 9000000 error(s):\n"
         + "".join(f"  [{k + 1:>2}] node n0:P is missing required field f{k}\n"
                   for k in range(10))
         + "  ... and 8999990 more"),
    ]
    for text, kind, message in cases:
        bad.write_text(text)
        with pytest.raises(kind) as info:
            _vormid.read_gf(bad)
        assert info.value.args == (message,), text


def test_declared_schemas_are_validated_on_read(tmp_path):
    path = tmp_path / "s.gf"
    path.write_text("node Person { name: String @unique }\n"
                    "(a: Person {name: \"x\"}) (b: Person {name: \"x\"})")
    with pytest.raises(ValueError) as info:
        _vormid.read_gf(path)
    assert info.value.args[0].startswith("schema validation failed with 1 error(s):")
    path.write_text("node Person { name: String @unique tags: List<String>? }\n"
                    "(a: Person {name: \"x\", tags: []}) (b: Person {name: \"y\"})")
    g = _vormid.read_gf(path)
    assert g.nodes().to_arrow().column("tags").type == pa.list_(pa.string())
    assert g.nodes().to_arrow().column("tags").to_pylist() == [[], None]


LINKS = 100_000
CHAIN = "".join(f"node L{i} extends L{i + 1} {{ }}\n" for i in range(LINKS))
CYCLE = " -> ".join(f"L{i}" for i in range(LINKS // 2, LINKS + 1)) + f" -> L{LINKS // 2}"


def closed_chain_report():
    """The report of the chain closed into a cycle of all its labels, carried by no node:
    each label reports the whole cycle from itself, the first ten by label shown."""
    labels = list(range(LINKS + 1))
    shown = sorted(labels, key=lambda i: f"L{i}")[:10]
    def cycle_from(i):
        return " -> ".join(f"L{j}" for j in labels[i:] + labels[:i + 1])
    entries = "".join(
        f"  [{n:>2}] node label L{i} field <schema> expected resolved schema, got circular "
        f"inheritance detected: {cycle_from(i)}\n"
        for n, i in enumerate(shown, 1))
    count = len(labels) + 1  # and the node's undeclared label
    return (f"schema validation failed with {count} error(s):\n{entries}"
            f"  ... and {count - 10} more")


# A chain of 100,000 `extends` links reads at once (every label is resolved once, not
# once per label below it); a field declared at its root is checked all the way
# down, a cycle closing it is reported from where the chain enters it, and a cycle
# beside it fails the schema validation. A cycle that no node carries fails the
# validation with one entry per label, each naming the whole cycle (the entries are
# held without making each text, or they would cost the square of the cycle).
@pytest.mark.parametrize("top, statements, kind, message", [
    (f"node L{LINKS} {{ x: Int? }}", "(a: L0 {x: 1}) (b: L77)", None, None),
    (f"node L{LINKS} {{ x: Int }}", "(a: L0 {x: \"s\"})", TypeError,
     "type mismatch: node a:L0: property x does not match declared type Int"),
    (f"node L{LINKS} extends L{LINKS // 2} {{ }}", "(a: L0)", ValueError,
     f"circular inheritance detected: {CYCLE}"),
    (f"node L{LINKS} {{ }} node C0 extends C1 {{ }} node C1 extends C0 {{ }}", "(a: L0)",
     ValueError,
     "schema validation failed with 2 error(s):\n"
     "  [ 1] node label C0 field <schema> expected resolved schema, got circular inheritance "
     "detected: C0 -> C1 -> C0\n"
     "  [ 2] node label C1 field <schema> expected resolved schema, got circular inheritance "
     "detected: C1 -> C0 -> C1\n"),
    (f"node L{LINKS} extends L0 {{ }}", "(a: X)", ValueError, closed_chain_report()),
], ids=["reads", "root-field-checked", "closed-into-a-cycle", "cycle-beside-it",
        "cycle-carried-by-no-node"])
def test_long_extends_chain(tmp_path, top, statements, kind, message):
    path = tmp_path / "chain.gf"
    path.write_text(f"{CHAIN}{top}\n{statements}\n")
    if kind is None:
        g = _vormid.read_gf(path)
        assert g.nodes().to_arrow().column("x").to_pylist() == [1, None]
        return
    with pytest.raises(kind) as info:
        _vormid.read_gf(path)
    assert info.value.args == (message,)


def test_a_refused_graph_leaves_the_file_alone(tmp_path):
    path = tmp_path / "g.gf"
    path.write_text("(old)\n")
    refused = [
        frames({"_id": ["a) (b"], "_label": NO_LABEL}, no_edges()),
        frames({"_id": ["a"], "_label": NO_LABEL, "x": pa.array([math.inf])}, no_edges()),
        frames({"_id": ["a"], "_label": NO_LABEL, "t": pa.array([1500], pa.timestamp("ms"))},
               no_edges()),
        frames({"_id": ["a"], "_label": NO_LABEL, "u": pa.array([1], pa.uint16())}, no_edges()),
    ]
    kinds = [NotImplementedError, NotImplementedError, NotImplementedError, TypeError]
    for graph, kind in zip(refused, kinds):
        with pytest.raises(kind):
            _vormid.write_gf(graph, path)
        with pytest.raises(kind):
            graph.write_gf(path)
    assert path.read_text() == "(old)\n"
    assert os.listdir(tmp_path) == ["g.gf"]
    with pytest.raises(OSError, match="^No such file or directory \\(os error 2\\)$"):
        _vormid.write_gf(frames({"_id": ["a"], "_label": NO_LABEL}, no_edges()),
                         tmp_path / "missing" / "g.gf")


# ---- graphs that read back equal ----

PRINTABLE = string.ascii_letters + string.digits + " _-#(){}[]:,|@<>"
AWKWARD = ["\"", "\\", "\n", "\r", "\t", "\x00", "\x01", "\x1f", "\x7f", "é", "ß", "中", "😀",
           "\u2028", "\\u0041", "#", "//", "\ufeff"]


def ident(rng):
    first = rng.choice(string.ascii_letters)
    return first + "".join(rng.choice(string.ascii_letters + string.digits + "_")
                           for _ in range(rng.randrange(0, 8)))


def text_value(rng):
    parts = [rng.choice(AWKWARD) if rng.random() < 0.3 else rng.choice(PRINTABLE)
             for _ in range(rng.randrange(0, 12))]
    return "".join(parts)


def float_value(rng):
    return rng.choice([
        rng.uniform(-1e6, 1e6), rng.random(), float(rng.randrange(-1000, 1000)), -0.0, 0.0,
        5e-324, 1.7976931348623157e308, 1e21, 1e-7, rng.uniform(-1, 1) * 10 ** rng.randrange(-300, 300),
    ])


def scalar(kind, rng):
    if kind == "int":
        return rng.choice([rng.randrange(-100, 100), rng.randrange(-2 ** 63, 2 ** 63)])
    if kind == "float":
        return float_value(rng)
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "text":
        return text_value(rng)
    if kind == "date":
        return datetime.date(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29))
    if kind == "datetime":
        return datetime.datetime(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29),
                                 rng.randrange(24), rng.randrange(60), rng.randrange(60))
    raise AssertionError(kind)


ARROW = {"int": pa.int64(), "float": pa.float64(), "bool": pa.bool_(), "text": pa.string(),
         "date": pa.date32(), "datetime": pa.timestamp("us")}
KINDS = list(ARROW) + ["list:int", "list:float", "list:bool", "list:text"]


def column(kind, rows, rng):
    """Values of one column: some null, at least one not (a column null everywhere is not
    written, so it could not read back), lists with null items and empty lists, at least
    one item not null."""
    def value():
        if rng.random() < 0.25:
            return None
        if not kind.startswith("list:"):
            return scalar(kind, rng)
        item = kind[5:]
        return [None if rng.random() < 0.2 else scalar(item, rng) for _ in range(rng.randrange(0, 4))]
    values = [value() for _ in range(rows)]
    anchor = rng.randrange(rows)
    if kind.startswith("list:"):
        values[anchor] = [scalar(kind[5:], rng)]
    elif values[anchor] is None:
        values[anchor] = scalar(kind, rng)
    arrow_type = pa.list_(ARROW[kind[5:]]) if kind.startswith("list:") else ARROW[kind]
    return pa.array(values, arrow_type)


def random_graph(rng):
    n = rng.randrange(1, 12)
    ids = list(dict.fromkeys(ident(rng) for _ in range(n)))
    labels = [[ident(rng) for _ in range(rng.randrange(0, 3))] for _ in ids]
    nodes = {"_id": ids, "_label": pa.array(labels, pa.list_(pa.string()))}
    for name in rng.sample([ident(rng).lower() + str(i) for i in range(6)], rng.randrange(0, 5)):
        nodes[name] = column(rng.choice(KINDS), len(ids), rng)
    m = rng.randrange(0, 15)
    edges = {
        "_src": pa.array([rng.choice(ids) for _ in range(m)], pa.string()),
        "_dst": pa.array([rng.choice(ids) for _ in range(m)], pa.string()),
        "_type": pa.array([ident(rng) for _ in range(m)], pa.string()),
        # A two-way row is written as a two-way arrow, which reads back as two rows.
        "_direction": pa.array([rng.choice([0, 1, 3]) for _ in range(m)], pa.int8()),
    }
    if m:
        for name in rng.sample(["w" + str(i) for i in range(5)], rng.randrange(0, 4)):
            edges[name] = column(rng.choice(KINDS), m, rng)
    return nodes, edges


def by_name(table):
    return {name: (table.schema.field(name).type, table.column(name).to_pylist())
            for name in table.schema.names}


def same_values(a, b):
    """Column values equal, floats to the bit (so -0.0 differs from 0.0)."""
    def norm(v):
        if isinstance(v, float):
            return ("f", math.copysign(1.0, v), v)
        if isinstance(v, list):
            return [norm(x) for x in v]
        return v
    return [norm(x) for x in a] == [norm(x) for x in b]


def test_random_graphs_read_back_equal(tmp_path):
    rng = random.Random(20240229)
    path = tmp_path / "g.gf"
    for round_ in range(150):
        nodes, edges = random_graph(rng)
        graph = frames(nodes, edges)
        _vormid.write_gf(graph, path)
        back = _vormid.read_gf(path)
        for before, after in ((graph.nodes().to_arrow(), back.nodes().to_arrow()),
                              (graph.edges().to_arrow(), back.edges().to_arrow())):
            want, got = by_name(before), by_name(after)
            assert set(got) == set(want), (round_, path.read_text())
            for name, (arrow_type, values) in want.items():
                assert got[name][0] == arrow_type, (round_, name)
                assert same_values(got[name][1], values), (round_, name, path.read_text())


def test_quickstart_style_graph_reads_back(tmp_path):
    g = _vormid.graph(
        nodes={"_id": ["alice", "bob"], "_label": [["Person"], ["Person", "Admin"]],
               "age": [34, None], "nick": ["Al \"the\" Pal", "b\\ob\nnewline"]},
        edges={"_src": ["alice"], "_dst": ["bob"], "_type": ["KNOWS"], "_direction": [1],
               "since": [2015.5]},
    )
    g.write_gf(pathlib.Path(tmp_path) / "q.gf")
    back = _vormid.read_gf(pathlib.Path(tmp_path) / "q.gf")
    assert back.nodes().to_arrow().to_pylist() == g.nodes().to_arrow().to_pylist()
    assert back.edges().to_arrow().to_pylist() == g.edges().to_arrow().to_pylist()
