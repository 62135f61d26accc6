"""Graph dataframes over Apache Arrow."""

# pyarrow must be loaded first: the native module links against the Arrow C++
# libraries that ship inside the pyarrow package.
import pyarrow  # noqa: F401

from vormid import _vormid
from vormid._vormid import *  # noqa: F401,F403

__version__ = _vormid.__version__
# A copy by slicing: the star import above rebinds `list` (and `sum`) to the query
# builders of the same names.
__all__ = _vormid.__all__[:]
