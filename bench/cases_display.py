"""Display cases: previews, glimpses, info and describe of the benchmark graph.

The previews (repr, head, tail, glimpse) format only the rows they show: they should
take milliseconds at any size. With `sort_by` every row's key is read but only the
shown ends are ordered. info and describe read every column: they are compared with
one pass over the columns ("pyarrow:one-pass": a distinct count of every column of
both tables, label lists flattened) and, for describe, polars' describe of the node
table.
"""

from __future__ import annotations

from cases import _vormid_graph, case

_graphs: dict[int, object] = {}


def _graph(g):
    # One vormid graph per benchmark graph: building it is not what these cases time.
    key = id(g)
    if key not in _graphs:
        _graphs.clear()
        _graphs[key] = _vormid_graph(g)
    return _graphs[key]


def _vormid_case(name, call):
    @case(name, "vormid")
    def _(g):
        gf = _graph(g)
        return lambda: call(gf)


_vormid_case("display_repr", repr)
_vormid_case("display_head", lambda gf: gf.head())
_vormid_case("display_tail", lambda gf: gf.tail())
_vormid_case("display_glimpse", lambda gf: gf.glimpse())
_vormid_case("display_head_sort_src", lambda gf: gf.head(5, sort_by="src"))
_vormid_case("display_tail_sort_weight", lambda gf: gf.tail(5, sort_by="weight", expand_attrs=True))
_vormid_case("display_node_head_sort_age", lambda gf: gf.nodes().head(5, sort_by="age"))
_vormid_case("display_info", lambda gf: gf.info())
_vormid_case("display_describe", lambda gf: gf.describe())
_vormid_case("display_describe_attrs", lambda gf: gf.describe("attrs"))
_vormid_case("display_describe_structure", lambda gf: gf.describe("structure"))
_vormid_case("display_node_describe", lambda gf: gf.nodes().describe())


@case("display_head_sort_src", "polars")
def _(g):
    import polars as pl
    df = pl.from_arrow(g.edges)
    return lambda: df.bottom_k(5, by="_src")


@case("display_node_head_sort_age", "polars")
def _(g):
    import polars as pl
    df = pl.from_arrow(g.nodes)
    return lambda: df.sort("age", maintain_order=True).head(5)


def _columns(g):
    return [t.column(i) for t in (g.nodes, g.edges) for i in range(t.num_columns)]


def _one_pass(g):
    import pyarrow as pa
    import pyarrow.compute as pc
    columns = _columns(g)

    def run():
        for c in columns:
            if pa.types.is_list(c.type):
                pc.sum(pc.list_value_length(c))
            elif pa.types.is_string(c.type):
                pc.sum(pc.binary_length(c))
            else:
                pc.min_max(c)
    return run


def _distinct(g):
    import pyarrow as pa
    import pyarrow.compute as pc
    columns = _columns(g)

    def run():
        for c in columns:
            pc.count_distinct(pc.list_flatten(c) if pa.types.is_list(c.type) else c)
    return run


for _name in ("display_info", "display_describe", "display_describe_attrs",
              "display_node_describe"):
    case(_name, "pyarrow:one-pass")(_one_pass)
    case(_name, "pyarrow:distinct")(_distinct)


@case("display_describe", "polars")
def _(g):
    import polars as pl
    df = pl.from_arrow(g.nodes)
    return lambda: df.describe()


@case("display_describe", "polars:edges")
def _(g):
    import polars as pl
    df = pl.from_arrow(g.edges)
    return lambda: df.describe()


@case("display_node_describe", "polars")
def _(g):
    import polars as pl
    df = pl.from_arrow(g.nodes)
    return lambda: df.describe()
