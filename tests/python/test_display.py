"""Display text of graphs, node tables and edge tables, compared as whole texts."""

import pyarrow as pa
import pytest

from vormid import _vormid

from conftest import edge_mapping, node_mapping


def lines(*ls):
    return "\n".join(ls) + "\n"


def no_edges(**nodes):
    return _vormid.graph(nodes=nodes, edges={"_src": [], "_dst": [], "_type": [], "_direction": []})


@pytest.fixture
def wide():
    """Multi-byte ids (CJK, a combining mark, an emoji sequence), a 25-character id, a
    long type, list and struct columns, NaN, -0.0, nulls and line feeds; "lone" has no
    edges."""
    nodes = pa.record_batch({
        "_id": pa.array(["名前", "e\u0301t\u00e9", "👩\u200d💻", "a" * 25, "lone"]),
        "_label": pa.array([["人"], ["Café", "Bar"], [], ["Long"], []], pa.list_(pa.string())),
        "tags": pa.array([["x", "y"], None, [], ["z"], ["w\nv"]], pa.list_(pa.string())),
        "info": pa.array([{"k": 1, "v": "p"}, None, {"k": None, "v": "q"}, {"k": 3, "v": None},
                          {"k": 5, "v": "r"}], pa.struct([("k", pa.int64()), ("v", pa.string())])),
        "score": pa.array([float("nan"), 1.5, None, -0.0, 1e20]),
    })
    edges = pa.record_batch({
        "_src": pa.array(["名前", "👩\u200d💻", "a" * 25]),
        "_dst": pa.array(["e\u0301t\u00e9", "a" * 25, "名前"]),
        "_type": pa.array(["好き", "CODES_WITH_A_VERY_LONG_TYPE", "x"]),
        "_direction": pa.array([0, 2, 3], pa.int8()),
        "note": pa.array(["line1\nline2", None, "ok"]),
    })
    return _vormid.GraphFrame.from_frames(_vormid.NodeFrame.from_arrow(nodes),
                                          _vormid.EdgeFrame.from_arrow(edges))


# ---- graph previews ----

SOCIAL_REPR = lines(
    "GraphFrame(rows=5, nodes=4, edges=4, isolated=1, order=StableDerived)",
    "#  kind src rel   dst src_type dst_type attrs              ",
    "-- ---- --- ----- --- -------- -------- ------------------ ",
    "0  EDGE b   KNOWS a   Person   Person   weight=1.0, age=25 ",
    "1  EDGE a   LIKES c   Person   City     weight=2.0, age=30 ",
    "2  EDGE a   LIKES c   Person   City     weight=3.0, age=30 ",
    "3  EDGE c   KNOWS a   City     Person   weight=4.0, age=30 ",
    "4  NODE d   -     -   Person+1 -        age=41             ",
)


def test_graph_repr_head_and_tail(social):
    assert repr(social) == SOCIAL_REPR
    assert social.head(10) == SOCIAL_REPR
    # Sorted by the attrs text: "age=41" comes before "weight=…"; the omitted line
    # ends a head.
    assert social.head(2, sort_by="attrs") == lines(
        "GraphFrame(rows=5, nodes=4, edges=4, isolated=1, order=Sorted)",
        "#  kind src rel   dst src_type dst_type attrs              ",
        "-- ---- --- ----- --- -------- -------- ------------------ ",
        "4  NODE d   -     -   Person+1 -        age=41             ",
        "0  EDGE b   KNOWS a   Person   Person   weight=1.0, age=25 ",
        "... 3 rows omitted ...",
    )
    # Promoted columns within 60 characters: kind, dst_type and src_type are dropped;
    # the promoted names leave the attrs cell, which then reads "-".
    assert social.tail(3, attrs=["age", "weight"], width=60) == lines(
        "GraphFrame(rows=5, nodes=4, edges=4, isolated=1, order=StableDerived)",
        "#  src rel   dst age    weight attrs        ",
        "-- --- ----- --- ------ ------ ------------ ",
        "... 2 rows omitted ...",
        "2  a   LIKES c   30     3.0    -            ",
        "3  c   KNOWS a   30     4.0    -            ",
        "4  d   -     -   41     -      -            ",
    )


def test_graph_preview_counts_characters_not_bytes(wide):
    assert repr(wide) == lines(
        "GraphFrame(rows=4, nodes=5, edges=3, isolated=1, order=StableDerived)",
        "#  src                rel                dst                src_type attrs                 ",
        "-- ------------------ ------------------ ------------------ -------- --------------------- ",
        "0  名前                 好き                 e\u0301té               人        note=line1\\nline2…    ",
        "1  👩\u200d💻                CODES_WI…LONG_TYPE aaaaaaaaaaaaaaaaa… -        tags=[]…              ",
        "2  aaaaaaaaaaaaaaaaa… x                  名前                 Long     note=ok, tags=[z]…    ",
        "3  lone               -                  -                  -        tags=[w\\nv]…          ",
    )
    # A promoted column that does not fit goes after kind and the types; with five
    # columns left the layout stops even over the budget.
    assert wide.head(5, attrs=["score"], width=70) == lines(
        "GraphFrame(rows=4, nodes=5, edges=3, isolated=1, order=StableDerived)",
        "#  src                rel                dst                attrs        ",
        "-- ------------------ ------------------ ------------------ ------------ ",
        "0  名前                 好き                 e\u0301té               note=line1\\… ",
        "1  👩\u200d💻                CODES_WI…LONG_TYPE aaaaaaaaaaaaaaaaa… tags=[], in… ",
        "2  aaaaaaaaaaaaaaaaa… x                  名前                 note=ok, ta… ",
        "3  lone               -                  -                  tags=[w\\nv]… ",
    )


def test_promoted_name_longer_than_the_column_maximum():
    # The minimum width (the name's length) wins over the maximum of 16.
    g = _vormid.graph(nodes=node_mapping("a", "b", a_very_long_attribute_name=[1, None]),
                      edges=edge_mapping(("a", "b", "T")))
    assert g.head(attrs=["a_very_long_attribute_name"]) == lines(
        "GraphFrame(rows=1, nodes=2, edges=1, isolated=0, order=StableDerived)",
        "#  kind src rel dst src_type dst_type a_very_long_attribute_name attrs        ",
        "-- ---- --- --- --- -------- -------- -------------------------- ------------ ",
        "0  EDGE a   T   b   N        N        1                          -            ",
    )


def test_graph_preview_arguments(social):
    one_row = social.head(1)
    assert social.head(0) == one_row
    assert social.tail(0) == social.tail(1)
    assert social.head(2**64 - 1) == SOCIAL_REPR
    assert social.head(attrs=None) == social.head(attrs=[])
    with pytest.raises(TypeError, match="argument 'attrs'"):
        social.head(attrs="age")
    with pytest.raises(OverflowError):
        social.head(-1)
    with pytest.raises(TypeError):
        social.head(2, "src")  # sort_by is keyword-only
    # A column that exists nowhere sorts nothing but still reports the sort.
    assert social.head(10, sort_by="nope") == SOCIAL_REPR.replace("StableDerived", "Sorted")
    # A width too large for any text still lays the columns out at their maximum.
    assert social.head(10, width=2**62) == SOCIAL_REPR
    assert "<display error" not in repr(social)


def test_graph_signatures():
    sig = {name: getattr(_vormid.GraphFrame, name).__text_signature__
           for name in ("head", "tail", "info", "schema", "glimpse", "describe")}
    assert sig == {
        "head": "($self, n=5, *, sort_by=None, expand_attrs=False, attrs=None, width=None)",
        "tail": "($self, n=5, *, sort_by=None, expand_attrs=False, attrs=None, width=None)",
        "info": "($self)",
        "schema": "($self)",
        "glimpse": "($self, n=3, *, sort_by=None, expand_attrs=True, attrs=None, width=None)",
        "describe": '($self, mode="all")',
    }
    names = [n for n in dir(_vormid.GraphFrame) if not n.startswith("_")]
    assert "partition" in names
    doc = _vormid.GraphFrame.partition.__doc__
    assert doc.startswith("Partition this graph into `n_shards` balanced shards.\n")
    for strategy in ('strategy="range"', 'strategy="label"', "g.partition(4)"):
        assert strategy in doc
    assert _vormid.GraphFrame.partition.__text_signature__ == '($self, n_shards, strategy="hash")'


# ---- graph summaries ----

def test_graph_info_and_schema(social):
    assert social.info() == lines(
        "Graph info",
        "  nodes: 4",
        "  edges: 4",
        "  isolated nodes: 1",
        "  directedness: directed",
        "  self loops: 0",
        "  multi-edge keys: 1",
        "  schema: observed",
        "",
        "Node labels: Admin, City, Person",
        "Edge types: KNOWS, LIKES",
        "Node attrs: age",
        "Edge attrs: weight",
    )
    assert social.schema() == lines(
        "Schema (observed)",
        "Node labels: Admin, City, Person",
        "Edge types: KNOWS, LIKES",
        "",
        "Node fields",
        "  _id            Utf8               required reserved",
        "  _label         List(Utf8)         required reserved",
        "  age            Int64              nullable user",
        "",
        "Edge fields",
        "  _src           Utf8               required reserved",
        "  _dst           Utf8               required reserved",
        "  _type          Utf8               required reserved",
        "  _direction     Int8               required reserved",
        "  weight         Float64            required user",
    )


def test_graph_glimpse(social, wide):
    # Promoted well-known columns by default (weight here), one row for n = 0.
    assert social.glimpse(0) == lines(
        "Glimpse (rows sampled: 1)",
        "  #            usize              0",
        "  kind         Utf8               EDGE",
        "  src          Utf8               b",
        "  rel          Utf8               KNOWS",
        "  dst          Utf8               a",
        "  src_type     Utf8               Person",
        "  dst_type     Utf8               Person",
        "  weight       Float64            1.0",
        "  attrs        Utf8               age=25",
    )
    assert "  weight " not in social.glimpse(expand_attrs=False)
    assert wide.glimpse(2) == lines(
        "Glimpse (rows sampled: 2)",
        "  #            usize              0 | 1",
        "  kind         Utf8               EDGE | EDGE",
        "  src          Utf8               名前 | 👩\u200d💻",
        "  rel          Utf8               好き | CODES_WI…LONG_TYPE",
        "  dst          Utf8               e\u0301té | aaaaaaaaaaaaaaaaa…",
        "  src_type     Utf8               人 | -",
        "  dst_type     Utf8               Café+1 | Long",
        "  attrs        Utf8               note=line1\\nline2… | tags=[]…",
    )


SOCIAL_TYPES = lines("Types", "  node labels: Admin, City, Person", "  edge types: KNOWS, LIKES")
SOCIAL_ATTRS = lines(
    "Attributes",
    "  node",
    "    node.age           Int64            non-null=3 null=1 distinct=3 samples=30 | 25 | 41",
    "  edge",
    "    edge.weight        Float64          non-null=4 null=0 distinct=4 samples=1.0 | 2.0 | 3.0",
)
SOCIAL_STRUCTURE = lines(
    "Structure",
    "  density: 0.3333",
    "  average out-degree: 1.00",
    "  average in-degree: 1.00",
    "  median degree: 2.00",
    "  max degree: 4",
    "  connected components: 2",
    "  largest component share: 75.00%",
)


def test_graph_describe_modes(social):
    assert social.describe("types") == SOCIAL_TYPES
    assert social.describe("attrs") == SOCIAL_ATTRS
    assert social.describe("structure") == SOCIAL_STRUCTURE
    assert social.describe() == SOCIAL_TYPES + "\n" + SOCIAL_ATTRS + "\n" + SOCIAL_STRUCTURE
    assert social.describe(mode="all") == social.describe()
    for bad in ("Types", "", "everything"):
        with pytest.raises(ValueError) as info:
            social.describe(bad)
        assert str(info.value) == (f"unsupported describe mode: {bad}; expected one of: "
                                   "all, types, attrs, structure")
    with pytest.raises(TypeError):
        social.describe(None)


def test_graph_describe_values_and_nodes_only(wide):
    # The graph's attribute samples keep line feeds as they are.
    assert wide.describe("attrs") == lines(
        "Attributes",
        "  node",
        "    node.tags          List(Utf8)       non-null=4 null=1 distinct=4 samples=[x, y] | [] | [z]",
        "    node.info          Struct(k: Int64, v: Utf8) non-null=4 null=1 distinct=4 "
        "samples={k: 1, v: p} | {k: null, v: q} | {k: 3, v: null}",
        "    node.score         Float64          non-null=4 null=1 distinct=4 samples=NaN | 1.5 | -0.0",
        "  edge",
        "    edge.note          Utf8             non-null=2 null=1 distinct=2 samples=line1\nline2 | ok",
    )
    one = no_edges(_id=["a"], _label=[["A"]])
    assert one.describe() == lines(
        "Types",
        "  node labels: A",
        "  edge types: (none)",
        "",
        "Attributes",
        "  node: (none)",
        "  edge: (none)",
        "",
        "Structure",
        "  density: 0.0000",
        "  average out-degree: 0.00",
        "  average in-degree: 0.00",
        "  median degree: 0.00",
        "  max degree: 0",
        "  connected components: 1",
        "  largest component share: 100.00%",
    )


def test_empty_graph():
    g = no_edges(_id=[], _label=[])
    assert repr(g) == lines(
        "GraphFrame(rows=0, nodes=0, edges=0, isolated=0, order=StableDerived)",
        "#  kind src rel dst src_type dst_type attrs        ",
        "-- ---- --- --- --- -------- -------- ------------ ",
    )
    assert g.info() == lines(
        "Graph info",
        "  nodes: 0",
        "  edges: 0",
        "  isolated nodes: 0",
        "  directedness: empty",
        "  self loops: 0",
        "  multi-edge keys: 0",
        "  schema: observed",
        "",
        "Node labels: (none)",
        "Edge types: (none)",
        "Node attrs: (none)",
        "Edge attrs: (none)",
    )
    assert g.glimpse() == lines(
        "Glimpse (rows sampled: 0)",
        "  #            usize              -",
        "  kind         Utf8               -",
        "  src          Utf8               -",
        "  rel          Utf8               -",
        "  dst          Utf8               -",
        "  src_type     Utf8               -",
        "  dst_type     Utf8               -",
        "  attrs        Utf8               -",
    )
    assert g.describe("structure") == lines(
        "Structure",
        "  density: 0.0000",
        "  average out-degree: 0.00",
        "  average in-degree: 0.00",
        "  median degree: 0.00",
        "  max degree: 0",
        "  connected components: 0",
        "  largest component share: 0.00%",
    )


def test_schema_prints_long_names_whole():
    g = no_edges(_id=["a"], _label=[[]], a_really_long_column_name=[1.5])
    assert "  a_really_long_column_name Float64            required user\n" in g.schema()


# ---- node tables ----

def test_node_frame_previews(wide):
    nodes = wide.nodes()
    assert repr(nodes) == lines(
        "NodeFrame(rows=5, columns=5, order=Stable)",
        "_id                 _label              tags                info                score               ",
        "------------------- ------------------- ------------------- ------------------- ------------------- ",
        "名前                  [人]                 [x, y]              {k: 1, v: p}        NaN                 ",
        "e\u0301té                [Café, Bar]         -                   -                   1.5                 ",
        "👩\u200d💻                 []                  []                  {k: null, v: q}     -                   ",
        "aaaaaaaaaaaaaaaaaa… [Long]              [z]                 {k: 3, v: null}     -0.0                ",
        "lone                []                  [w\\nv]              {k: 5, v: r}        1e20                ",
    )
    # Descending by the float total order: NaN first, null last.
    assert nodes.head(5, sort_by="score", descending=True) == lines(
        "NodeFrame(rows=5, columns=5, order=SortedDesc)",
        "_id                       _label      tags   info            score ",
        "------------------------- ----------- ------ --------------- ----- ",
        "名前                        [人]         [x, y] {k: 1, v: p}    NaN   ",
        "lone                      []          [w\\nv] {k: 5, v: r}    1e20  ",
        "e\u0301té                      [Café, Bar] -      -               1.5   ",
        "aaaaaaaaaaaaaaaaaaaaaaaaa [Long]      [z]    {k: 3, v: null} -0.0  ",
        "👩\u200d💻                       []          []     {k: null, v: q} -     ",
    )
    ascending = nodes.head(5, sort_by="score").splitlines()
    assert ascending[0] == "NodeFrame(rows=5, columns=5, order=SortedAsc)"
    assert [l.split(" ")[0] for l in ascending[3:]] == ["👩\u200d💻", "a" * 25, "e\u0301té", "lone", "名前"]
    # Equal widths of (40 - 5) / 5 = 7, names and cells ending in "…".
    assert nodes.head(2, width=40) == lines(
        "NodeFrame(rows=5, columns=5, order=Stable)",
        "_id     _label  tags    info    score   ",
        "------- ------- ------- ------- ------- ",
        "名前      [人]     [x, y]  {k: 1,… NaN     ",
        "e\u0301té    [Café,… -       -       1.5     ",
        "... 3 rows omitted ...",
    )
    assert nodes.head(1, width=40).split("\n")[1] == "_id     _label  tags    info    score   "
    assert nodes.head(1, width=10).split("\n")[1] == "_id  _la… tags info sco… "
    assert nodes.tail(1) == lines(
        "NodeFrame(rows=5, columns=5, order=Stable)",
        "_id  _label tags   info         score ",
        "---- ------ ------ ------------ ----- ",
        "... 4 rows omitted ...",
        "lone []     [w\\nv] {k: 5, v: r} 1e20  ",
    )
    assert nodes.head(0) == nodes.head(1)
    assert nodes.head(7) == nodes.head(5)


def test_node_frame_sorting_by_type():
    nodes = _vormid.NodeFrame.from_arrow(pa.record_batch({
        "_id": pa.array(["a", "b", "c", "d"]),
        "_label": pa.array([[], [], [], []], pa.list_(pa.string())),
        "n": pa.array([10, -2, None, 3]),
        "day": pa.array([-1, 0, 10, 1], pa.date32()),
        "u": pa.array([10, 9, 100, 1], pa.uint8()),
    }))

    def ids(**kw):
        return [l.split(" ")[0] for l in nodes.head(4, **kw).splitlines()[3:]]

    assert ids(sort_by="n") == ["c", "b", "d", "a"]
    assert ids(sort_by="n", descending=True) == ["a", "d", "b", "c"]
    assert ids(descending=True) == ["a", "b", "c", "d"]  # no sort: table order
    assert ids(sort_by="day") == ["a", "b", "d", "c"]
    assert ids(sort_by="u") == ["d", "a", "c", "b"]  # by text: 1, 10, 100, 9
    with pytest.raises(KeyError) as info:
        nodes.head(sort_by="missing")
    assert info.value.args[0] == "column not found: missing"
    with pytest.raises(KeyError):
        nodes.glimpse(sort_by="missing")


def test_node_frame_summaries(wide):
    nodes = wide.nodes()
    assert nodes.info() == lines(
        "NodeFrame info",
        "  rows: 5",
        "  columns: 5",
        "  reserved columns: _id, _label",
        "  labels: Bar, Café, Long, 人",
        "  user columns: tags, info, score",
    )
    assert nodes.schema() == lines(
        "NodeFrame schema",
        "  _id            Utf8                     nullable reserved",
        "  _label         List(Utf8)               nullable reserved",
        "  tags           List(Utf8)               nullable user",
        "  info           Struct(k: Int64, v: Utf8) nullable user",
        "  score          Float64                  nullable user",
    )
    # More rows asked than there are; values cut to max(30 / 3, 8) characters.
    assert nodes.glimpse(10, width=30) == lines(
        "NodeFrame glimpse (rows sampled: 5)",
        "  _id          Utf8               名前 | e\u0301té | 👩\u200d💻 | aaaaaaaaa… | lone",
        "  _label       List(Utf8)         [人] | [Café, Ba… | [] | [Long] | []",
        "  tags         List(Utf8)         [x, y] | - | [] | [z] | [w\\nv]",
        "  info         Struct(k: Int64, v: Utf8) {k: 1, v:… | - | {k: null,… | {k: 3, v:… | {k: 5, v:…",
        "  score        Float64            NaN | 1.5 | - | -0.0 | 1e20",
    )
    assert nodes.describe() == lines(
        "Types",
        "  labels: Bar, Café, Long, 人",
        "  fields",
        "    _id            Utf8",
        "    _label         List(Utf8)",
        "    tags           List(Utf8)",
        "    info           Struct(k: Int64, v: Utf8)",
        "    score          Float64",
        "",
        "Attributes",
        "  node",
        "    node.tags          List(Utf8)       non-null=4 null=1 distinct=4 samples=[x, y] | [] | [z]",
        "    node.info          Struct(k: Int64, v: Utf8) non-null=4 null=1 distinct=4 "
        "samples={k: 1, v: p} | {k: null, v: q} | {k: 3, v: null}",
        "    node.score         Float64          non-null=4 null=1 distinct=4 samples=NaN | 1.5 | -0.0",
        "",
        "Structure",
        "  rows: 5",
        "  columns: 5",
        "  distinct labels: 4",
    )
    with pytest.raises(ValueError, match="unsupported describe mode: Attrs;"):
        nodes.describe("Attrs")


def test_empty_node_frame():
    nodes = no_edges(_id=[], _label=[]).nodes()
    assert repr(nodes) == lines(
        "NodeFrame(rows=0, columns=2, order=Stable)",
        "_id                                               _label                                            ",
        "------------------------------------------------- ------------------------------------------------- ",
    )
    assert nodes.glimpse() == lines(
        "NodeFrame glimpse (rows sampled: 0)",
        "  _id          Utf8               -",
        "  _label       List(Utf8)         -",
    )
    assert nodes.describe() == lines(
        "Types", "  labels: (none)", "  fields", "    _id            Utf8",
        "    _label         List(Utf8)", "",
        "Attributes", "  node: (none)", "",
        "Structure", "  rows: 0", "  columns: 2", "  distinct labels: 0",
    )
    assert nodes.info() == lines(
        "NodeFrame info", "  rows: 0", "  columns: 2", "  reserved columns: _id, _label",
        "  labels: (none)", "  user columns: (none)",
    )


def test_frame_preview_too_wide_to_build(wide):
    # Every column padded to a share of 2**62 characters: refused before the text's
    # buffer is asked for, not an abort.
    for frame in (wide.nodes(), wide.edges()):
        with pytest.raises(MemoryError):
            frame.head(width=2**62)
        with pytest.raises(MemoryError):
            frame.tail(width=2**64 - 1)
        assert frame.glimpse(width=2**62) == frame.glimpse()


# ---- edge tables ----

def test_edge_frame_display(wide):
    edges = wide.edges()
    assert repr(edges) == lines(
        "EdgeFrame(rows=3, columns=5, nodes=4, order=Stable)",
        "_src                _dst                _type               _direction          note                ",
        "------------------- ------------------- ------------------- ------------------- ------------------- ",
        "名前                  e\u0301té                好き                  0                   line1\\nline2        ",
        "👩\u200d💻                 aaaaaaaaaaaaaaaaaa… CODES_WITH_A_VERY_… 2                   -                   ",
        "aaaaaaaaaaaaaaaaaa… 名前                  x                   3                   ok                  ",
    )
    # Types sort by bytes: C, x, then the multi-byte text.
    assert edges.tail(2, sort_by="_type") == lines(
        "EdgeFrame(rows=3, columns=5, nodes=4, order=SortedAsc)",
        "_src                      _dst _type _direction note         ",
        "------------------------- ---- ----- ---------- ------------ ",
        "... 1 rows omitted ...",
        "aaaaaaaaaaaaaaaaaaaaaaaaa 名前   x     3          ok           ",
        "名前                        e\u0301té 好き    0          line1\\nline2 ",
    )
    assert edges.glimpse() == lines(
        "EdgeFrame glimpse (rows sampled: 3)",
        "  _src         Utf8               名前 | 👩\u200d💻 | aaaaaaaaaaaaaaaaaaaaaaaaa",
        "  _dst         Utf8               e\u0301té | aaaaaaaaaaaaaaaaaaaaaaaaa | 名前",
        "  _type        Utf8               好き | CODES_WITH_A_VERY_LONG_TYPE | x",
        "  _direction   Int8               0 | 2 | 3",
        "  note         Utf8               line1\\nline2 | - | ok",
    )
    assert edges.info() == lines(
        "EdgeFrame info",
        "  rows: 3",
        "  columns: 5",
        "  unique node ids: 4",
        "  edge types: CODES_WITH_A_VERY_LONG_TYPE, x, 好き",
        "  user columns: note",
    )
    assert edges.schema() == lines(
        "EdgeFrame schema",
        "  _src           Utf8                     nullable reserved",
        "  _dst           Utf8                     nullable reserved",
        "  _type          Utf8                     nullable reserved",
        "  _direction     Int8                     nullable reserved",
        "  note           Utf8                     nullable user",
    )
    # The table's own statistics write line feeds as backslash-n.
    assert edges.describe() == lines(
        "Types",
        "  edge types: CODES_WITH_A_VERY_LONG_TYPE, x, 好き",
        "  fields",
        "    _src           Utf8",
        "    _dst           Utf8",
        "    _type          Utf8",
        "    _direction     Int8",
        "    note           Utf8",
        "",
        "Attributes",
        "  edge",
        "    edge.note          Utf8             non-null=2 null=1 distinct=2 samples=line1\\nline2 | ok",
        "",
        "Structure",
        "  rows: 3",
        "  columns: 5",
        "  unique node ids: 4",
        "  edge type count: 3",
    )


def test_empty_edge_frame_info():
    edges = no_edges(_id=[], _label=[]).edges()
    assert edges.info() == lines(
        "EdgeFrame info", "  rows: 0", "  columns: 4", "  unique node ids: 0",
        "  edge types: (none)", "  user columns: (none)",
    )
    assert edges.describe("attrs") == lines("Attributes", "  edge: (none)")


def test_frame_signatures():
    for cls in (_vormid.NodeFrame, _vormid.EdgeFrame):
        sig = {name: getattr(cls, name).__text_signature__
               for name in ("head", "tail", "info", "schema", "glimpse", "describe")}
        assert sig == {
            "head": "($self, n=5, *, sort_by=None, descending=False, width=None)",
            "tail": "($self, n=5, *, sort_by=None, descending=False, width=None)",
            "info": "($self)",
            "schema": "($self)",
            "glimpse": "($self, n=3, *, sort_by=None, descending=False, width=None)",
            "describe": '($self, mode="all")',
        }
    methods = [n for n in _vormid.NodeFrame.__dict__ if not n.startswith("_")]
    assert methods[methods.index("gather_rows"):] == [
        "gather_rows", "head", "tail", "info", "schema", "glimpse", "describe", "to_arrow",
        "to_pyarrow"]
    methods = [n for n in _vormid.EdgeFrame.__dict__ if not n.startswith("_")]
    assert methods[methods.index("with_nodes"):] == [
        "with_nodes", "head", "tail", "info", "schema", "glimpse", "describe", "to_arrow",
        "to_pyarrow"]
    methods = [n for n in _vormid.GraphFrame.__dict__ if not n.startswith("_")]
    assert methods[methods.index("density"):methods.index("lazy") + 1] == [
        "density", "head", "tail", "info", "schema", "glimpse", "describe", "lazy"]
