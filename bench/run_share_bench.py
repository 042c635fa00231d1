#!/usr/bin/env python3
"""Shares at the network's pace: the benchmark tree of make_bench_tree.py
(20,000 entries by default) passed through slowfs, which waits LATENCY
microseconds at every directory open and listing and answers up to 64 at a
time (libfuse's max_threads), or only --queue of them (a server that takes
a few requests at a time). Each case is mounted twice: typed directly, and
below a local folder (local/dept/share beside two local folders), as a
folder of shares is laid out.

For each round trip (1, 2, 20 and 100 ms, and 20 ms from a server that
answers 8 at a time), the median over the rounds of: find (at 1 and 2 ms;
it reads one folder at a time, a minute and more beyond), fd -u with its
default threads, spanwick-scan on the share typed and below the local
folder, and the window (walk_bench, Qt's offscreen platform) on the share
typed; and, once, the workers the share's governor chose as it went
(walk_trace measured: workers@directories).

Targets: at 20 ms spanwick-scan at most 0.3 times fd -u's time; at 2 ms the
share below a local folder at most 0.12 times find's, and the window on the
share typed at most 0.03 times find's. Exits non-zero when one is missed.

Needs root (FUSE mounts). Usage:
  run_share_bench.py BUILD_DIR [--entries N] [--rounds N] [--cpus LIST] [--base DIR]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_slow_bench import search  # noqa: E402

CASES = [
    # (label, latency in us, listings served at once; 0: as many as come, up to 64 threads)
    ("1 ms", 1000, 0),
    ("2 ms", 2000, 0),
    ("20 ms", 20000, 0),
    ("100 ms", 100000, 0),
    ("20 ms, 8 at a time", 20000, 8),
]
FIND_UP_TO_US = 2000


class Share:
    """slowfs over `source` at `mountpoint`, up to 64 requests at a time."""

    def __init__(self, slowfs, source, mountpoint, latency_us, queue):
        self.mountpoint = mountpoint
        os.makedirs(mountpoint, exist_ok=True)
        cmd = [slowfs] + (["--queue", str(queue)] if queue else []) + [source, mountpoint, str(latency_us),
                                                                        "--", "-o", "max_threads=64"]
        self.process = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(200):
            if os.path.ismount(mountpoint):
                return
            if self.process.poll() is not None:
                sys.exit(f"slowfs did not mount {mountpoint}: {self.process.stderr.read().decode()}")
            time.sleep(0.05)
        sys.exit(f"slowfs did not mount {mountpoint}")

    def close(self):
        subprocess.run(["fusermount3", "-u", self.mountpoint], check=False)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


def timed(cmd, prefix):
    start = time.perf_counter()
    done = subprocess.run(prefix + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode not in (0, 1):
        sys.exit(f"{' '.join(cmd)} failed ({done.returncode})")
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--entries", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpus", help="run every program on these processors (taskset -c)")
    parser.add_argument("--base", default="/tmp/spanwick-bench-shares")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    slowfs = os.path.join(args.build, "bench", "slowfs")
    scan = os.path.join(args.build, "src", "scan", "spanwick-scan")
    walk_bench = os.path.join(args.build, "bench", "walk_bench")
    walk_trace = os.path.join(args.build, "bench", "walk_trace")
    fd = shutil.which("fdfind") or shutil.which("fd")
    prefix = ["taskset", "-c", args.cpus] if args.cpus else []
    manifest = subprocess.run([sys.executable, os.path.join(here, "make_bench_tree.py"), "--entries",
                               str(args.entries), "--base", args.base], check=True, stdout=subprocess.PIPE,
                              text=True).stdout.strip().splitlines()[0]
    tree = json.load(open(manifest))["tree"]
    typed = os.path.join(args.base, "share")
    local = os.path.join(args.base, "local")
    below = os.path.join(local, "dept", "share")
    for folder in ("a", "z"):
        os.makedirs(os.path.join(local, folder), exist_ok=True)
        open(os.path.join(local, folder, "notes.txt"), "w").close()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    status = 0
    rows = []
    for label, latency, queue in CASES:
        shares = [Share(slowfs, tree, typed, latency, queue), Share(slowfs, tree, below, latency, queue)]
        try:
            times = {k: [] for k in ("find", "fd", "scan", "scan below", "window")}
            for _ in range(args.rounds):
                if latency <= FIND_UP_TO_US:
                    times["find"].append(timed(["find", typed + "/", "-printf", ""], prefix))
                if fd:
                    times["fd"].append(timed([fd, "-u", ".", typed], prefix))
                times["scan"].append(timed([scan, typed], prefix))
                times["scan below"].append(timed([scan, local], prefix))
                if os.path.exists(walk_bench):
                    times["window"].append(float(search(walk_bench, None, typed, env)["seconds"]))
            ladder = subprocess.run(prefix + [walk_trace, typed, "measured"], stdout=subprocess.PIPE,
                                    text=True).stdout.strip()
        finally:
            for share in shares:
                share.close()
        med = {k: statistics.median(v) if v else None for k, v in times.items()}
        rows.append((label, med, ladder.split("switches=")[-1]))
        if latency == 20000 and not queue and med["fd"] and med["scan"] > 0.3 * med["fd"]:
            print(f"target missed: at 20 ms spanwick-scan {med['scan']:.2f} s, over 0.3x fd -u's {med['fd']:.2f} s")
            status = 1
        if latency == 2000 and med["find"]:
            if med["scan below"] > 0.12 * med["find"]:
                print(f"target missed: at 2 ms below a local folder {med['scan below']:.2f} s, "
                      f"over 0.12x find's {med['find']:.2f} s")
                status = 1
            if med["window"] and med["window"] > 0.03 * med["find"]:
                print(f"target missed: at 2 ms the window {med['window']:.2f} s, over 0.03x find's {med['find']:.2f} s")
                status = 1

    def cell(value, base=None):
        if value is None:
            return "-"
        return f"{value:.2f} s" + (f" ({value / base:.2f}x)" if base else "")

    where = f", on processors {args.cpus}" if args.cpus else ""
    print(f"shares ({args.entries} entries, {args.rounds} rounds, medians{where}; in brackets against find, "
          "or fd -u where find was not run)")
    print("| round trip | find | fd -u | scan, typed | scan, below a local folder | window, typed | governor |")
    print("|---|---|---|---|---|---|---|")
    for label, med, ladder in rows:
        base = med["find"] or med["fd"]
        print(f"| {label} | {cell(med['find'])} | {cell(med['fd'], med['find'])} | {cell(med['scan'], base)} | "
              f"{cell(med['scan below'], base)} | {cell(med['window'], base)} | {ladder} |")
    sys.exit(status)


if __name__ == "__main__":
    main()
