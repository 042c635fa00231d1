#!/usr/bin/env python3
"""Runs the benchmarks on the trees of make_bench_tree.py and prints one
table. In each round, on the same warm tree: find TREE -printf '', the bare
directory loop (bare_walk), then the real window searching each of the
three roots (walk_bench search); the table gives the median of the rounds.
Then 1,000,000 appends to the grid (grid_append, when built) and the start-up
to a shown window (walk_bench startup), also with a mount that never answers.

Usage: run_bench.py BUILD_DIR MANIFEST [--rounds N]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

VARIANTS = ("rows0", "rows110k", "rows800k")
TARGETS = {"rows0": 0.5, "rows110k": 0.6, "rows800k": 0.75}


def fields(line: str) -> dict:
    return {k: float(v) for k, v in re.findall(r"(\w+)=([-0-9.]+)", line)}


def run(cmd, env=None) -> str:
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def timed(cmd) -> float:
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def median_of(runs, key):
    return statistics.median(r[key] for r in runs)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("manifest")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    with open(args.manifest) as f:
        manifest = json.load(f)
    bench = os.path.join(args.build, "bench")
    walk_bench = os.path.join(bench, "walk_bench")
    bare_walk = os.path.join(bench, "bare_walk")
    grid_append = os.path.join(bench, "grid_append")
    tree = manifest["tree"]
    entries = manifest["entries"]
    threshold = str(manifest["threshold"])
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    # Warm the caches: every run below reads the tree from memory.
    timed(["find", tree + "/", "-printf", ""])
    run([bare_walk, tree])

    finds, bares = [], []
    walks = {v: [] for v in VARIANTS}
    for round_ in range(args.rounds):
        print(f"round {round_ + 1} of {args.rounds} ...", file=sys.stderr)
        finds.append({"seconds": timed(["find", tree + "/", "-printf", ""])})
        bares.append(fields(run([bare_walk, tree])))
        for v in VARIANTS:
            info = manifest["variants"][v]
            walks[v].append(fields(run([walk_bench, "search", info["root"], threshold, str(info["rows"])], env)))

    find_s = median_of(finds, "seconds")
    bare_s = median_of(bares, "seconds")

    header = ("case", "wall s", "us/entry", "x find", "x bare", "real pumps", "longest gap",
              "peak MiB", "B/row", "target")
    rows = [
        ("find -printf ''", f"{find_s:.2f}", f"{find_s * 1e6 / entries:.2f}", "1.00",
         f"{find_s / bare_s:.2f}", "", "", "", "", ""),
        ("bare getdents loop", f"{bare_s:.2f}", f"{bare_s * 1e6 / entries:.2f}",
         f"{bare_s / find_s:.2f}", "1.00", "", "", "", "", ""),
    ]
    verdicts = []
    for v in VARIANTS:
        runs = walks[v]
        s = median_of(runs, "seconds")
        ratio = s / find_s
        gap = max(r["longest_gap_ms"] for r in runs)
        rows_found = int(runs[0]["rows"])
        per_row = median_of(runs, "rss_per_row") if rows_found else 0
        ok = ratio <= TARGETS[v] and gap <= 100
        verdicts.append(ok)
        # On a shared host the rounds scatter; the best round shows what the
        # program does when nothing else runs.
        best = min(r["seconds"] for r in runs) / min(f["seconds"] for f in finds)
        rows.append((f"search, {rows_found} rows", f"{s:.2f}", f"{s * 1e6 / entries:.2f}", f"{ratio:.2f}",
                     f"{s / bare_s:.2f}", f"{int(median_of(runs, 'dispatches'))}", f"{gap:.1f} ms",
                     f"{max(r['peak_rss_mb'] for r in runs):.0f}",
                     f"{per_row:.0f}" if rows_found else "-",
                     f"<= {TARGETS[v]}x: {'met' if ok else 'NOT MET'} (best rounds {best:.2f}x)"))

    notes = []
    if os.path.exists(grid_append):
        out = run([grid_append], env)
        last_first = re.search(r"time of last / first: ([0-9.]+) wall, ([0-9.]+) CPU", out)
        total = re.search(r"all rows: ([0-9.]+) s", out)
        longest = re.search(r"longest append with its pump: ([0-9.]+) ms", out)
        growth = re.search(r"growth per row: ([-0-9.]+) bytes", out)
        peak = re.search(r"peak ([0-9.]+) MiB", out)
        pumps = re.search(r"pumps that reached the window system: ([0-9]+)", out)
        if last_first and total and growth:
            ok = float(last_first.group(1)) <= 1.2 and float(growth.group(1)) <= 150
            verdicts.append(ok)
            rows.append(("grid, 1M appends", total.group(1), "", "", "", pumps.group(1) if pumps else "",
                         f"{longest.group(1)} ms" if longest else "", f"{float(peak.group(1)):.0f}" if peak else "",
                         f"{float(growth.group(1)):.0f}",
                         f"last/first 10% {last_first.group(1)} wall, {last_first.group(2)} CPU (<= 1.2): "
                         f"{'met' if ok else 'NOT MET'}"))
        notes.append(out.rstrip())

    for dead in (False, True):
        out = run([walk_bench, "startup"] + (["--dead-mount"] if dead else []), env)
        f = fields(out)
        ok = f["max_shown_ms"] < 500
        verdicts.append(ok)
        rows.append(("start-up to shown" + (", dead mount" if dead else ""), f"{f['shown_ms'] / 1000:.3f}",
                     "", "", "", "", "", "", "",
                     f"< 0.5 s (max of {int(f['runs'])}: {f['max_shown_ms'] / 1000:.3f}): "
                     f"{'met' if ok else 'NOT MET'}"))

    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(f"{entries} entries ({manifest['visible_entries']} outside hidden folders), threshold {threshold}, "
          f"median of {args.rounds} rounds; real pumps = pumps that reached the window system")
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    cpu = ", ".join(f"{v} {median_of(walks[v], 'cpu_seconds'):.2f}" for v in VARIANTS)
    print(f"CPU seconds of the searches: {cpu}; frames painted: "
          + ", ".join(f"{v} {int(median_of(walks[v], 'frames'))}" for v in VARIANTS))
    for n in notes:
        print(n)
    sys.exit(0 if all(verdicts) else 1)


if __name__ == "__main__":
    main()
