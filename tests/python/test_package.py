import sys

import pyarrow  # noqa: F401

import vormid


def test_package_reexports_native_module():
    assert vormid.__version__ == "1.3.9"
    assert vormid._vormid.__name__ in ("_vormid", "vormid._vormid")
    assert sys.version_info >= (3, 10)
