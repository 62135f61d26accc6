"""The query texts of the database connectors, read back by real parsers.

The C++ test program writes every builder case, with hostile names and values, to a
file (its QueryCorpus test, run with VORMID_QUERY_CORPUS). SPARQL texts must parse with
pyoxigraph and rdflib, and every value must come back as exactly one string literal.
Cypher and AQL texts are read with a tokenizer of each dialect's quoting rules: every
hostile name must come back as exactly one quoted identifier per use, every value as one
parameter, and nothing else may appear (no comment, no string outside the fixed ones).
"""

import collections
import json
import os
import pathlib
import re
import subprocess

import pyoxigraph
import pytest
from rdflib.plugins.sparql.parser import parseQuery
from rdflib.plugins.sparql.parserutils import CompValue
from rdflib.term import Literal

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROGRAM = ROOT / "build" / "wheel" / "test_connect"


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    if not PROGRAM.exists():
        pytest.fail(f"{PROGRAM} is missing: build with scripts/build (it builds the C++ tests)")
    out = tmp_path_factory.mktemp("corpus") / "queries.json"
    proc = subprocess.run([str(PROGRAM), "--gtest_filter=QueryCorpus.*"],
                          env={**os.environ, "VORMID_QUERY_CORPUS": str(out)},
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return json.loads(out.read_text(encoding="utf-8"))


def records(corpus, dialect):
    found = [r for r in corpus if r["dialect"] == dialect]
    assert found
    return found


def string_params(value):
    """The texts of a parameter value, list items included."""
    kind, payload = value
    if kind == "String":
        yield payload
    elif kind == "List":
        for item in payload:
            yield from string_params(item)


def check_values(record):
    texts = collections.Counter(t for v in record["params"].values() for t in string_params(v))
    for value, count in collections.Counter(record["values"]).items():
        assert texts[value] == count, (record["case"], value)


# ---- Cypher and AQL ------------------------------------------------------------------

CYPHER_TOKENS = [
    ("space", r"\s+"),
    ("ident", r"`(?:``|[^`])*`"),
    ("param", r"\$[A-Za-z_][A-Za-z0-9_]*"),
    ("comment", r"//|/\*"),
    ("number", r"\d+"),
    ("word", r"[A-Za-z_][A-Za-z0-9_]*"),
    ("punct", r"\.\.|->|<-|<>|>=|<=|[()\[\]{}:,.=<>+\-*/|]"),
]
AQL_TOKENS = [
    ("space", r"\s+"),
    ("ident", r"`(?:\\.|[^`\\])*`"),
    ("string", r"'(?:\\.|[^'\\])*'"),
    ("param", r"@@?[A-Za-z_][A-Za-z0-9_]*"),
    ("comment", r"//|/\*"),
    ("number", r"\d+"),
    ("word", r"[A-Za-z_][A-Za-z0-9_]*"),
    ("punct", r"\.\.|==|!=|>=|<=|[()\[\]{}:,.=<>+\-*/!]"),
]


def tokenize(text, rules):
    pattern = re.compile("|".join(f"(?P<{name}>{rx})" for name, rx in rules), re.S)
    pos, tokens = 0, []
    while pos < len(text):
        m = pattern.match(text, pos)
        assert m, f"no token at {text[pos:pos + 20]!r}"
        assert m.lastgroup != "comment", f"comment at {text[pos:pos + 20]!r}"
        if m.lastgroup != "space":
            tokens.append((m.lastgroup, m.group()))
        pos = m.end()
    return tokens


def unquote_cypher(token):
    return token[1:-1].replace("``", "`")


def unquote_aql(token):
    return re.sub(r"\\(.)", r"\1", token[1:-1], flags=re.S)


@pytest.mark.parametrize("dialect, rules, unquote, param_key", [
    ("cypher", CYPHER_TOKENS, unquote_cypher, lambda p: p[1:]),
    ("aql", AQL_TOKENS, unquote_aql, lambda p: p[1:]),
])
def test_names_are_one_identifier_and_values_one_parameter(corpus, dialect, rules, unquote, param_key):
    for record in records(corpus, dialect):
        tokens = tokenize(record["text"], rules)
        identifiers = collections.Counter(unquote(t) for kind, t in tokens if kind == "ident")
        for name, count in collections.Counter(record["names"]).items():
            assert identifiers[name] == count, (record["case"], name)
        for kind, token in tokens:
            if kind == "param":
                assert param_key(token) in record["params"], (record["case"], token)
            if kind == "string":
                assert token in ("'_id'", "'_key'", "'_rev'", "'_from'", "'_to'"), (record["case"], token)
        check_values(record)


# ---- SPARQL --------------------------------------------------------------------------

def literals_of(tree):
    """(text, datatype) of every literal in a parse tree, once per occurrence; datatype
    None for a plain string."""
    out, stack, seen = [], [tree], set()
    while stack:
        node = stack.pop()
        if isinstance(node, CompValue) and node.name == "literal":
            datatype = node["datatype"] if "datatype" in node else None
            out.append((str(node["string"]), None if datatype is None else str(datatype)))
        elif isinstance(node, Literal):
            out.append((str(node), None if node.datatype is None else str(node.datatype)))
        elif isinstance(node, (str, bytes)) or id(node) in seen:
            continue
        elif isinstance(node, dict):
            seen.add(id(node))
            stack.extend(node.values())
        elif hasattr(node, "__iter__"):
            seen.add(id(node))
            stack.extend(node)
    return out


def as_read(value):
    """`value` as a parser that follows SPARQL's rule to expand \\u escapes before
    parsing (rdflib does) reads the literal written for it. Every backslash of a value
    is written doubled, so an expanded escape is always escaped in turn: the literal can
    change but never end early. Values without a backslash-u read back unchanged."""
    written = (value.replace("\\", "\\\\").replace('"', '\\"')
               .replace("\n", "\\n").replace("\r", "\\r"))
    expanded = re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), written)
    echar = {"t": "\t", "n": "\n", "r": "\r", "b": "\b", "f": "\f", '"': '"', "'": "'", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: echar[m.group(1)], expanded, flags=re.S)


def test_sparql_parses_and_every_value_is_one_literal(corpus):
    for record in records(corpus, "sparql"):
        text = record["text"]
        try:
            pyoxigraph.Store().query(text)
        except SyntaxError as e:
            pytest.fail(f"{record['case']}: {e}\n{text}")
        plain = collections.Counter(t for t, datatype in literals_of(parseQuery(text)) if datatype is None)
        expected = collections.Counter(as_read(v) for v in record["values"] + record["literals"])
        assert plain == expected, record["case"]
        check_values(record)


def test_sparql_special_floats_are_typed_doubles(corpus):
    [record] = [r for r in records(corpus, "sparql") if r["case"] == "nodes_special_floats"]
    doubles = sorted(t for t, datatype in literals_of(parseQuery(record["text"]))
                     if datatype == "http://www.w3.org/2001/XMLSchema#double")
    assert doubles == ["-INF", "INF", "NaN"]
