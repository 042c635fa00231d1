#!/usr/bin/env python3
"""spanwick-scan on a share against the window's read-ahead: the tree of
make_bench_tree.py (about 100,000 entries) passed through slowfs, which
waits LATENCY microseconds at every directory open and listing, mounted
where the tree's rows0 and rows110k roots are (as run_slow_bench.py does).
In each round, for each root: the window's search as it chooses (it reads
ahead on such a file system; walk_bench on Qt's offscreen platform) and
spanwick-scan with its output to /dev/null; the scan's rows are counted
once and must be the window's. The target: the scan at most 1.1 times the
window's time (as fast, within the scatter of a shared host).

Needs root (FUSE mounts). Exits non-zero when a target is missed.

Usage: run_scan_slow_bench.py BUILD_DIR MANIFEST_100K [--rounds N] [--latency-us N]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_slow_bench import Mount, search  # noqa: E402

TARGET = 1.1


def scan(binary, root):
    start = time.perf_counter()
    done = subprocess.run([binary, "-t", "255", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode not in (0, 1):
        sys.exit(f"spanwick-scan {root} failed ({done.returncode})")
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("manifest_small")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--latency-us", type=int, default=1000)
    args = parser.parse_args()
    small = json.load(open(args.manifest_small))
    walk_bench = os.path.join(args.build, "bench", "walk_bench")
    slowfs = os.path.join(args.build, "bench", "slowfs")
    binary = os.path.join(args.build, "src", "scan", "spanwick-scan")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    base = os.path.dirname(os.path.abspath(args.manifest_small))
    shares = {}
    for variant in ("rows0", "rows110k"):
        root = small["variants"][variant]["root"]
        shares[variant] = root.replace(os.path.join(base, variant), os.path.join(base, "slow" + variant[4:]), 1)
    mounts = [Mount(slowfs, small["tree"], shares[v], args.latency_us) for v in shares]
    window, terminal = {v: [] for v in shares}, {v: [] for v in shares}
    try:
        for variant, share in shares.items():
            out = subprocess.run([binary, "-t", "255", share], stdout=subprocess.PIPE).stdout
            rows = out.count(b"\n") - 1
            expected = int(search(walk_bench, None, share, env)["rows"])
            if rows != expected:
                sys.exit(f"{variant}: spanwick-scan listed {rows} rows, the window {expected}")
        for round_ in range(args.rounds):
            print(f"round {round_ + 1} of {args.rounds} ...", file=sys.stderr)
            for variant, share in shares.items():
                # Alternating which goes first keeps a drift from favouring one.
                if round_ % 2 == 0:
                    window[variant].append(search(walk_bench, None, share, env)["seconds"])
                    terminal[variant].append(scan(binary, share))
                else:
                    terminal[variant].append(scan(binary, share))
                    window[variant].append(search(walk_bench, None, share, env)["seconds"])
    finally:
        for m in mounts:
            m.close()

    print(f"share: {small['entries']} entries through slowfs, {args.latency_us} us per directory open and "
          f"listing; median of {args.rounds} rounds")
    print("| root     | window, read ahead s | spanwick-scan s | scan / window | target |")
    print("|----------|----------------------|-----------------|---------------|--------|")
    ok = True
    for variant in shares:
        w = statistics.median(window[variant])
        t = statistics.median(terminal[variant])
        met = t / w <= TARGET
        ok = ok and met
        print(f"| {variant:8} | {w:20.2f} | {t:15.2f} | {t / w:13.2f} | <= {TARGET}x: {'met' if met else 'NOT MET'} |")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
