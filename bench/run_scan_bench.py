#!/usr/bin/env python3
"""spanwick-scan on the warm benchmark tree (make_bench_tree.py) against the
bare getdents loop (bare_walk): each round runs the loop, then the scan of
each of the three roots with the threshold 255 and its output to /dev/null
(standard error too, so no progress line), both timed from the spawn to the
exit. Prints the median of the rounds and the ratio to the loop (wall and
CPU time: on a shared host the CPU ratio scatters less); the target
is at most 1.15x the loop with no rows and with about 120,000 rows. Exits
non-zero when a target is missed.

Before the rounds, each root's rows are counted once through a pipe and
checked against the manifest.

Usage: run_scan_bench.py SPANWICK_SCAN BARE_WALK MANIFEST [--rounds N]
"""
import argparse
import json
import resource
import statistics
import subprocess
import sys
import time

VARIANTS = ("rows0", "rows110k", "rows800k")
TARGETS = {"rows0": 1.15, "rows110k": 1.15}


def timed(cmd):
    """Wall and CPU seconds of one run, output to /dev/null."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode not in (0, 1):
        sys.exit(f"{' '.join(cmd)} failed ({done.returncode})")
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scan")
    parser.add_argument("bare_walk")
    parser.add_argument("manifest")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with open(args.manifest) as f:
        manifest = json.load(f)
    tree = manifest["tree"]
    threshold = str(manifest["threshold"])

    for v in VARIANTS:
        info = manifest["variants"][v]
        out = subprocess.run([args.scan, "-t", threshold, info["root"]], stdout=subprocess.PIPE).stdout
        rows = out.count(b"\n") - 1
        if rows != info["rows"]:
            sys.exit(f"{v}: {rows} rows, the manifest says {info['rows']}")
    timed([args.bare_walk, tree])  # warm

    bares, scans = [], {v: [] for v in VARIANTS}
    for round_ in range(args.rounds):
        print(f"round {round_ + 1} of {args.rounds} ...", file=sys.stderr)
        bares.append(timed([args.bare_walk, tree]))
        for v in VARIANTS:
            scans[v].append(timed([args.scan, "-t", threshold, manifest["variants"][v]["root"]]))

    bare = statistics.median(w for w, _ in bares)
    best_bare = min(w for w, _ in bares)
    bare_cpu = statistics.median(c for _, c in bares)
    rows = [("bare getdents loop", f"{bare:.3f}", f"{bare_cpu:.3f}", "1.00", "1.00", "", "")]
    ok = True
    for v in VARIANTS:
        wall = statistics.median(w for w, _ in scans[v])
        cpu = statistics.median(c for _, c in scans[v])
        best = min(w for w, _ in scans[v]) / best_bare
        target = TARGETS.get(v)
        verdict = ""
        if target:
            met = wall / bare <= target
            ok = ok and met
            verdict = f"<= {target}x: {'met' if met else 'NOT MET'}"
        rows.append((f"spanwick-scan, {manifest['variants'][v]['rows']} rows", f"{wall:.3f}", f"{cpu:.3f}",
                     f"{wall / bare:.2f}", f"{cpu / bare_cpu:.2f}", f"{best:.2f}", verdict))
    header = ("case", "wall s", "CPU s", "x bare", "CPU x bare", "best x bare", "target")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(f"spanwick-scan, {manifest['entries']} entries, threshold {threshold}, output to /dev/null, "
          f"median of {args.rounds} rounds")
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
