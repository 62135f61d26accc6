"""Runs a named benchmark case against vormid and the peers installed here.

    python bench/run.py [--size tiny|small|medium|large] [--repeat N] CASE [CASE ...]
    python bench/run.py --list

Every case times the same work for each peer on the same synthetic graph in one run
and prints a table of best times and ratios to vormid (ratio > 1: the peer is slower).
Peers that are not installed are skipped. Cases live in bench/cases.py and
bench/cases_*.py.
"""

from __future__ import annotations

import argparse
import gc
import importlib
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import graphs  # noqa: E402
import cases  # noqa: E402

# Cases of one component each live in cases_<component>.py and register themselves
# in cases.CASES when imported.
for _file in sorted(os.listdir(os.path.dirname(os.path.abspath(__file__)))):
    if _file.startswith("cases_") and _file.endswith(".py"):
        importlib.import_module(_file[:-3])

PEERS = ["vormid", "igraph", "rustworkx", "networkx", "polars", "kuzu", "pyarrow"]


def available(peer: str) -> bool:
    try:
        importlib.import_module(peer)
        return True
    except Exception:
        return False


def best_time(fn, repeat: int) -> float:
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def run_case(name: str, g, repeat: int, skip: set[str]) -> list[tuple[str, float]]:
    case = cases.CASES[name]
    rows = []
    for peer, prepare in case.items():
        if peer in skip or peer.split(":")[0] in skip or not available(peer.split(":")[0]):
            continue
        if peer.startswith("networkx") and g.n_edges > 2_000_000:
            continue  # pure Python: minutes per run at this size
        try:
            fn = prepare(g)
        except NotImplementedError as e:
            print(f"  {name}/{peer}: skipped ({e})", file=sys.stderr)
            continue
        rows.append((peer, best_time(fn, repeat)))
    return rows


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", default="small", choices=sorted(graphs.SIZES))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--skip", default="", help="comma-separated peers to leave out")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    if args.list or not args.cases:
        print("\n".join(sorted(cases.CASES)))
        return 0
    names = sorted(cases.CASES) if args.cases == ["all"] else args.cases
    g = graphs.load(args.size)
    print(f"graph: {g.n_nodes} nodes, {g.n_edges} edges ({args.size})")
    print(f"{'case':<28}{'peer':<14}{'seconds':>12}{'ratio':>10}")
    for name in names:
        rows = run_case(name, g, args.repeat, set(filter(None, args.skip.split(","))))
        base = dict(rows).get("vormid")
        for peer, t in rows:
            ratio = f"{t / base:.2f}" if base else "-"
            print(f"{name:<28}{peer:<14}{t:>12.4f}{ratio:>10}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
