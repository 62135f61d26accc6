"""The database readers: lazy frames over a connector that explain but do not collect."""

import inspect

import pytest

from vormid import _vormid
from vormid._vormid import col

SCAN = "Scan(GraphFrame, node_columns=all, edge_columns=all)"

READERS = {
    "read_neo4j": (
        "(uri, user, password, database=None)",
        "Create a lazy graph frame backed by a Neo4j database.",
        ("bolt://localhost:7687", "neo4j", "pw"),
    ),
    "read_arangodb": (
        "(endpoint, database, graph, vertex_collection, edge_collection, username='', password='')",
        "Create a lazy graph frame backed by an ArangoDB graph.",
        ("http://localhost:8529", "db", "social", "people", "knows"),
    ),
    "read_sparql": (
        "(endpoint, node_template, edge_template, expand_template=None)",
        "Create a lazy graph frame backed by a SPARQL endpoint.",
        ("http://localhost/sparql", "SELECT {{projection}} WHERE { {{filters}} }", "{{projection}} {{filters}}"),
    ),
}


@pytest.mark.parametrize("name", READERS)
def test_signatures_and_documentation(name):
    signature, first_line, _ = READERS[name]
    fn = getattr(_vormid, name)
    assert str(inspect.signature(fn)) == signature
    assert fn.__doc__.splitlines()[0] == first_line
    assert fn.__name__ == name


@pytest.mark.parametrize("name", READERS)
def test_frames_explain_and_every_collect_raises(name):
    lf = getattr(_vormid, name)(*READERS[name][2])
    assert type(lf) is _vormid.LazyGraphFrame
    assert lf.explain() == SCAN
    derived = lf.filter_nodes(col("age") > 30).expand("KNOWS", hops=2).limit(5)
    assert derived.explain() == "\n".join([
        "Limit(5)",
        '  Expand(edge_type=Single("KNOWS"), hops=2, direction=Out, pre_filter=None)',
        '    FilterNodes(BinaryOp { left: Col { name: "age" }, op: Gt, right: Literal { value: Int(30) } })',
        f"      {SCAN}",
    ])
    assert lf.explain() == SCAN  # builders leave the frame as it was
    for frame in (lf, derived):
        for method in ("collect", "collect_nodes", "collect_edges"):
            with pytest.raises(NotImplementedError) as info:
                getattr(frame, method)()
            assert str(info.value) == (f"unsupported operation: {method} requires physical "
                                       "planning/execution, which is not implemented yet")


def test_optional_arguments_take_none_or_text_and_keywords():
    assert _vormid.read_neo4j("u", "n", "p", None).explain() == SCAN
    assert _vormid.read_neo4j("u", "n", "p", database="films").explain() == SCAN
    assert _vormid.read_arangodb("e", "d", "g", "V", "E", password="pw").explain() == SCAN
    assert _vormid.read_sparql("e", "n", "e", expand_template="x").explain() == SCAN
    assert _vormid.read_sparql(endpoint="e", node_template="n", edge_template="e").explain() == SCAN


@pytest.mark.parametrize("call, message", [
    (lambda: _vormid.read_neo4j("u", "n", None), "argument 'password'"),
    (lambda: _vormid.read_neo4j(b"u", "n", "p"), "argument 'uri'"),
    (lambda: _vormid.read_neo4j("u", "n", "p", 5), "argument 'database'"),
    (lambda: _vormid.read_arangodb("e", "d", "g", "V", None), "argument 'edge_collection'"),
    (lambda: _vormid.read_arangodb("e", "d", "g", "V", "E", None), "argument 'username'"),
    (lambda: _vormid.read_arangodb("e", "d", "g", "V", "E", password=1), "argument 'password'"),
    (lambda: _vormid.read_sparql("e", "n", ["e"]), "argument 'edge_template'"),
    (lambda: _vormid.read_sparql("e", "n", "e", 1.5), "argument 'expand_template'"),
    (lambda: _vormid.read_neo4j("u", "n"), "missing required argument 'password'"),
    (lambda: _vormid.read_arangodb("e", "d", "g", "V", "E", "u", "p", "x"), "at most 7 arguments"),
    (lambda: _vormid.read_sparql("e", "n", "e", port=1), "'port' is an invalid keyword argument"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert message in str(info.value)


def test_no_password_in_any_text():
    secret = "topsecret-31337"
    frames = [
        _vormid.read_neo4j(f"bolt://neo:{secret}@db:7687", "neo", secret, "films"),
        _vormid.read_arangodb(f"http://root:{secret}@db:8529", "d", "g", "V", "E", "root", secret),
        _vormid.read_sparql(f"http://me:{secret}@db/sparql", "{{projection}}{{filters}}", "", None),
    ]
    texts = []
    for lf in frames:
        for frame in (lf, lf.expand(hops=2), lf.filter_edges(col("w") > 1).select_nodes(["a"])):
            texts += [frame.explain(), repr(frame), str(frame)]
            for method in ("collect", "collect_nodes", "collect_edges"):
                with pytest.raises(NotImplementedError) as info:
                    getattr(frame, method)()
                texts.append(str(info.value))
    with pytest.raises(TypeError) as info:
        _vormid.read_neo4j(f"bolt://neo:{secret}@db", secret, None)
    texts.append(str(info.value))
    assert all(secret not in t for t in texts)


# A lone surrogate cannot be encoded; the error of a secret field says which field and
# holds none of the value (a UnicodeEncodeError would carry the whole text).
@pytest.mark.parametrize("call, field", [
    (lambda s: _vormid.read_neo4j(f"bolt://neo:{s}@db:7687", "neo", "pw"), "uri"),
    (lambda s: _vormid.read_neo4j("bolt://db:7687", "neo", s, "films"), "password"),
    (lambda s: _vormid.read_arangodb(f"http://root:{s}@db:8529", "d", "g", "V", "E"), "endpoint"),
    (lambda s: _vormid.read_arangodb("http://db:8529", "d", "g", "V", "E", "root", s), "password"),
    (lambda s: _vormid.read_arangodb("http://db", "d", "g", "V", "E", password=s), "password"),
    (lambda s: _vormid.read_sparql(f"http://me:{s}@db/sparql", "n", "e"), "endpoint"),
])
def test_secret_that_does_not_encode_stays_out_of_the_error(call, field):
    secret = "topsecret-\ud800-31337"
    with pytest.raises(ValueError) as info:
        call(secret)
    exc = info.value
    assert type(exc) is ValueError
    assert exc.args == (f"{field} is not valid UTF-8",)
    assert exc.__context__ is None and exc.__cause__ is None
    for text in (repr(exc), str(exc), *map(repr, exc.args), repr(exc.__context__),
                 repr(exc.__cause__)):
        assert "31337" not in text and "topsecret" not in text


@pytest.mark.parametrize("call", [
    lambda s: _vormid.read_neo4j("bolt://db", s, "pw"),
    lambda s: _vormid.read_neo4j("bolt://db", "neo", "pw", s),
    lambda s: _vormid.read_arangodb("http://db", "d", "g", "V", "E", s, "pw"),
    lambda s: _vormid.read_sparql("http://db/sparql", "n", s),
])
def test_other_fields_that_do_not_encode_keep_the_encoding_error(call):
    with pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
        call("name-\ud800")
