#!/usr/bin/env python3
"""spanwick-scan against an earlier build of it, on the benchmark tree of
make_bench_tree.py (its rows0 root, no rows), beside find -printf '', fd -u
and the bare getdents loop: warm, or cold (as root: the page cache dropped
before every run), on all processors or under taskset. The programs
alternate within each round (the first moves on by one each round), so
that a busy spell of a shared machine spreads over all of them. Prints
each one's median, slowest and every round, against the bare loop and
find.

Usage: run_scan_versions.py BUILD MANIFEST EARLIER_SCAN [--rounds N] [--cold] [--cpus 0,1]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("manifest")
    parser.add_argument("earlier")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--cpus", default="")
    args = parser.parse_args()
    if args.cold and os.geteuid() != 0:
        sys.exit("cold runs need root (drop_caches)")
    with open(args.manifest) as f:
        manifest = json.load(f)
    root = manifest["variants"]["rows0"]["root"]
    threshold = str(manifest["threshold"])
    fd = shutil.which("fdfind") or shutil.which("fd")
    cmds = {
        "find": ["find", root + "/", "-printf", ""],
        "bare": [os.path.join(args.build, "bench", "bare_walk"), root],
        "earlier scan": [args.earlier, "-t", threshold, root],
        "scan": [os.path.join(args.build, "src", "scan", "spanwick-scan"), "-t", threshold, root],
    }
    if fd:
        cmds["fd -u"] = [fd, "-u", ".", root]
    names = list(cmds)
    times = {n: [] for n in names}
    if not args.cold:
        subprocess.run(cmds["bare"], stdout=subprocess.DEVNULL, check=True)
    for r in range(args.rounds):
        print(f"round {r + 1} of {args.rounds} ...", file=sys.stderr)
        for k in range(len(names)):
            name = names[(k + r) % len(names)]
            if args.cold:
                subprocess.run(["sh", "-c", "sync; echo 3 > /proc/sys/vm/drop_caches"], check=True)
            cmd = (["taskset", "-c", args.cpus] if args.cpus else []) + cmds[name]
            start = time.perf_counter()
            subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
    med = {n: statistics.median(t) for n, t in times.items()}
    print(f"{root}: {'cold' if args.cold else 'warm'}, "
          f"{'taskset -c ' + args.cpus if args.cpus else f'all {os.cpu_count()} processors'}, {args.rounds} rounds")
    for n in names:
        t = times[n]
        print(f"{n:13s} median {med[n]:.3f} s, slowest {max(t):.3f}; x bare {med[n] / med['bare']:.2f}, "
              f"x find {med[n] / med['find']:.2f} (slowest {max(t) / med['find']:.2f}); rounds: "
              + " ".join(f"{x:.2f}" for x in t))


if __name__ == "__main__":
    main()
