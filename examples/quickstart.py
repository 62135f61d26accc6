"""A first look at vormid: build a graph, query it lazily, run algorithms."""

import os
import tempfile

import vormid
from vormid import col

print("vormid", vormid.__version__)

# A graph from Python column mappings: nodes need `_id` and `_label`, edges `_src`,
# `_dst`, `_type` and `_direction` (0 = Out, 1 = In, 2 = Both, 3 = None).
g = vormid.graph(
    nodes={
        "_id": ["alice", "bob", "carol", "dave", "erin"],
        "_label": [["Person"], ["Person"], ["Person", "Admin"], ["Person"], ["Bot"]],
        "age": [34, 27, 45, 31, 2],
    },
    edges={
        "_src": ["alice", "alice", "bob", "carol", "dave"],
        "_dst": ["bob", "carol", "carol", "dave", "erin"],
        "_type": ["KNOWS", "KNOWS", "KNOWS", "MANAGES", "OWNS"],
        "_direction": [0, 0, 0, 0, 0],
        "since": [2015, 2018, 2020, 2012, 2023],
    },
)
print("nodes:", g.node_count(), "edges:", g.edge_count(), "density:", round(g.density(), 3))

# Display text: every display method returns a str.
print(repr(g))
print(g.info())
print(g.describe())
print("carol's in-neighbours:", g.in_neighbors("carol"))

# A lazy query: nothing runs until collect; explain shows the optimised plan.
query = g.lazy().filter_nodes(col("age") > 30).expand("KNOWS", hops=1)
print(query.explain())
reached = query.collect()
print("reached from people over 30:", sorted(reached.nodes().ids()))

older = g.lazy().filter_nodes(col("age") > 30).sort("age", descending=True).collect_nodes()
print("over 30, oldest first:", older.ids())

# Algorithms return node tables with a metric column.
ranks = g.pagerank().to_arrow()
print("pagerank:", dict(zip(ranks.column("_id").to_pylist(),
                             [round(x, 3) for x in ranks.column("pagerank").to_pylist()])))
print("shortest path alice -> erin:", g.shortest_path("alice", "erin"))
components = g.connected_components().to_arrow()
print("components:", components.column("component_id").to_pylist())

# Graph text files: write the graph as .gf text and read it back.
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "people.gf")
    g.write_gf(path)
    with open(path) as f:
        print("people.gf starts:", f.readline().rstrip())
    again = vormid.read_gf(path)
    print("read back:", again.node_count(), "nodes,", again.edge_count(), "edges")

# Graph binary files and Parquet file pairs (nodes, edges).
with tempfile.TemporaryDirectory() as folder:
    gfb_path = os.path.join(folder, "people.gfb")
    g.write_gfb(gfb_path)
    again = vormid.read_gfb(gfb_path)
    print("read back from .gfb:", again.node_count(), "nodes,", again.edge_count(), "edges")
    nodes_path, edges_path = os.path.join(folder, "nodes.parquet"), os.path.join(folder, "edges.parquet")
    g.write_parquet_graph(nodes_path, edges_path)
    pair = vormid.read_parquet_graph(nodes_path, edges_path)
    print("read back from Parquet:", pair.node_count(), "nodes,", pair.edge_count(), "edges;",
          "bob's out-neighbours:", pair.out_neighbors("bob"))
