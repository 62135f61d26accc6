"""Uses an installed vormid wheel the way a new user would, from a fresh environment.

Run with the environment's interpreter in isolated mode (-I), so the package comes from
site-packages and never from a source tree. With --system-tbb-hidden the caller has made
the machine's own oneTBB unloadable, which this script confirms before importing vormid.
"""

import ctypes
import os
import sys

if "--system-tbb-hidden" in sys.argv:
    try:
        ctypes.CDLL("libtbb.so.12")
    except OSError:
        pass
    else:
        sys.exit("the system libtbb.so.12 is still loadable: the check would prove nothing")

import pyarrow

import vormid
from vormid import col

site = os.path.dirname(os.path.dirname(vormid.__file__))
assert os.path.realpath(site).startswith(os.path.realpath(sys.prefix)), vormid.__file__

g = vormid.graph(
    nodes={
        "_id": ["a", "b", "c", "d"],
        "_label": [["Person"], ["Person"], ["Person"], ["Bot"]],
        "age": [34, 27, 45, 2],
    },
    edges={
        "_src": ["a", "b", "c", "d"],
        "_dst": ["b", "c", "a", "a"],
        "_type": ["KNOWS", "KNOWS", "KNOWS", "OWNS"],
        "_direction": [0, 0, 0, 0],
    },
)
assert (g.node_count(), g.edge_count()) == (4, 4)

ranks = g.pagerank().to_arrow()
rank = dict(zip(ranks.column("_id").to_pylist(), ranks.column("pagerank").to_pylist()))
assert abs(sum(rank.values()) - 1.0) < 1e-6, rank
assert max(rank, key=rank.get) == "a" and min(rank, key=rank.get) == "d", rank

older = g.lazy().filter_nodes(col("age") > 30).sort("age", descending=True).collect_nodes()
assert older.ids() == ["c", "a"], older.ids()

# Which files the process mapped: oneTBB must be the wheel's own copy and Arrow must be
# the installed pyarrow's, one copy of each.
mapped = set()
for line in open("/proc/self/maps"):
    fields = line.split(maxsplit=5)
    if len(fields) == 6 and fields[5].startswith("/"):
        mapped.add(fields[5].rstrip("\n"))


def mapped_named(*prefixes):
    return sorted(p for p in mapped if os.path.basename(p).startswith(prefixes))


tbb = mapped_named("libtbb-", "libtbb.")
assert len(tbb) == 1 and os.path.dirname(tbb[0]) == os.path.join(site, "vormid.libs"), tbb
arrow = mapped_named("libarrow", "libparquet")
arrow_dir = os.path.dirname(pyarrow.__file__)
assert arrow and all(os.path.dirname(p) == arrow_dir for p in arrow), arrow
assert len({os.path.basename(p).split(".so")[0] for p in arrow}) == len(arrow), arrow

print(f"smoke: Python {sys.version.split()[0]}, oneTBB from {tbb[0]}")
