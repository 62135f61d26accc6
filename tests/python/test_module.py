"""Start-up of the native module: its names and their order, its classes and functions as
objects, one module object per process, no subinterpreters, one exported symbol."""

import importlib
import inspect
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import vormid
from vormid import _vormid

EXPECTED_ALL = [
    "__version__",
    "String", "Int", "Float", "Bool", "Date", "DateTime", "Duration", "Any",
    "NodeFrame", "EdgeFrame", "GraphFrame", "MutableGraphFrame", "LazyGraphFrame", "Expr",
    "AggExpr", "StringExprNamespace", "PatternNode", "PatternEdge", "SampledSubgraph",
    "PartitionedGraph",
    "col", "node", "edge", "graph", "count", "sum", "mean", "list", "first", "last",
    "read_csv_native_py", "read_gf", "read_gfb_py", "read_parquet_graph_py", "write_gf",
    "write_gfb_py", "write_parquet_graph_py", "write_rdf", "write_owl", "read_neo4j",
    "read_arangodb", "read_sparql", "partition_graph",
    "read_gfb", "read_parquet_graph", "write_gfb", "write_parquet_graph",
]
MARKERS = EXPECTED_ALL[1:9]
ALIASES = {
    "read_gfb": "read_gfb_py",
    "read_parquet_graph": "read_parquet_graph_py",
    "write_gfb": "write_gfb_py",
    "write_parquet_graph": "write_parquet_graph_py",
}


def test_version_and_dtype_markers():
    assert _vormid.__version__ == "1.3.9"
    for name in MARKERS:
        marker = getattr(_vormid, name)
        assert type(marker) is str and marker == name
    assert _vormid.Int == "Int" and _vormid.DateTime == "DateTime"
    assert _vormid.__doc__ == ""


def test_all_lists_every_bound_name_once_in_registration_order():
    names = _vormid.__all__
    assert type(names) is list
    assert names == EXPECTED_ALL
    for name in names:
        assert hasattr(_vormid, name), name
    assert vormid.__all__ == EXPECTED_ALL


def test_aliases_are_the_same_function_objects():
    for alias, target in ALIASES.items():
        assert getattr(_vormid, alias) is getattr(_vormid, target)
        assert getattr(_vormid, alias).__name__ == target


def registered(kind):
    return [getattr(_vormid, n) for n in _vormid.__all__ if isinstance(getattr(_vormid, n), kind)]


def test_classes_are_closed_types_of_package_vormid():
    for cls in registered(type):
        assert cls.__module__ == "vormid"
        assert cls.__bases__ == (object,)
        assert repr(cls) == f"<class 'vormid.{cls.__name__}'>"
        with pytest.raises(TypeError, match=f"cannot create 'vormid.{cls.__name__}' instances"):
            cls()
        with pytest.raises(TypeError, match="not an acceptable base type"):
            type("Sub", (cls,), {})
        with pytest.raises(TypeError):
            cls.extra_attribute = 1
        if cls.__name__ != "StringExprNamespace":
            assert cls.__doc__ == ""


def test_functions_report_their_text_signatures():
    for fn in registered(type(len)):
        assert fn.__text_signature__ is not None, fn.__name__
        inspect.signature(fn)


def test_reimport_returns_the_same_module_object():
    names_before = list(_vormid.__all__)
    saved = sys.modules.pop("vormid._vormid")
    try:
        again = importlib.import_module("vormid._vormid")
        assert again is saved
        assert again.__all__ == names_before
    finally:
        sys.modules["vormid._vormid"] = saved


SUBINTERPRETER_PROBE = textwrap.dedent(
    """
    import importlib.util, sys
    import vormid._vormid as m
    try:
        import _testcapi
        run = _testcapi.run_in_subinterp
    except ImportError:
        try:
            import _interpreters as interpreters
        except ImportError:
            try:
                import _xxsubinterpreters as interpreters
            except ImportError:
                print("no subinterpreters")
                sys.exit(0)
        def run(code):
            interp = interpreters.create()
            try:
                interpreters.run_string(interp, code)
            finally:
                interpreters.destroy(interp)
    out = sys.argv[1]
    run(f'''
    import importlib.util
    spec = importlib.util.spec_from_file_location("vormid._vormid", {m.__file__!r})
    try:
        importlib.util.module_from_spec(spec)
        result = "imported"
    except BaseException as e:
        result = type(e).__name__ + ": " + str(e)
    open({out!r}, "w").write(result)
    ''')
    print("ran")
    """
)


def test_a_subinterpreter_cannot_import_the_module(tmp_path):
    out = tmp_path / "result.txt"
    package_root = os.path.dirname(os.path.dirname(vormid.__file__))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, env.get("PYTHONPATH")]))
    proc = subprocess.run(
        [sys.executable, "-c", SUBINTERPRETER_PROBE, str(out)],
        env=env, capture_output=True, text=True, timeout=120,
    )
    assert proc.returncode == 0, proc.stderr
    if proc.stdout.strip() == "no subinterpreters":
        pytest.skip("this interpreter offers no way to start a subinterpreter")
    assert out.read_text() == (
        f"ImportError: module {_vormid.__name__} does not support loading in subinterpreters"
    )


def test_the_shared_library_exports_only_its_init_function():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run(
        [nm, "-D", "--defined-only", _vormid.__file__],
        capture_output=True, text=True, check=True,
    ).stdout
    symbols = [line.split()[-1] for line in listing.splitlines() if line.strip()]
    assert symbols == ["PyInit__vormid"]
