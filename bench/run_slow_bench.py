#!/usr/bin/env python3
"""The search on slow storage, against find. In each round, interleaved:

- a share: the tree of make_bench_tree.py (about 100,000 entries) passed
  through slowfs, which waits LATENCY microseconds at every directory open
  and listing, mounted where the tree's rows0 and rows110k roots are (same
  path lengths, so the same rows): find -printf '', fd if installed, the
  window's search reading one directory at a time, and reading ahead; the
  two searches' rows are compared, in order;
- a cold disk: the same tree on the local disk after dropping the page,
  dentry and inode caches before every run: find, the window's search as it
  chooses (one at a time on a local disk), and forced to read ahead;
- a warm disk: the big tree of run_bench.py's table, warm: the window's
  search as it chooses against the same forced to read ahead.

Every search of the window runs twice: on Qt's offscreen platform and on
an X server of its own (Xvfb, as run_bench.py does), the X round marked
"(Xvfb)"; --no-x leaves the X rounds out.

Needs root (FUSE mounts, drop_caches). Prints one table of medians; exits
non-zero when a target is missed or the rows differ.

Usage: run_slow_bench.py BUILD_DIR MANIFEST_100K MANIFEST_1M [--rounds N] [--latency-us N] [--no-x]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_bench import XServer  # noqa: E402


def fields(line: str) -> dict:
    return {k: float(v) for k, v in re.findall(r"(\w+)=([-0-9.]+)", line)}


def timed(cmd) -> float:
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def search(walk_bench, walk, root, env):
    cmd = [walk_bench] + ([f"--walk={walk}"] if walk else []) + ["search", root, "255"]
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{done.stdout}{done.stderr}")
    line = next(l for l in done.stdout.splitlines() if l.startswith("search "))
    return fields(line)


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


class Mount:
    """slowfs over `source` at `mountpoint`, made where a root link stands."""

    def __init__(self, slowfs, source, mountpoint, latency_us):
        self.mountpoint = mountpoint
        os.makedirs(mountpoint, exist_ok=True)
        self.process = subprocess.Popen([slowfs, source, mountpoint, str(latency_us)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("manifest_small")
    parser.add_argument("manifest_big")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--latency-us", type=int, default=1000)
    parser.add_argument("--no-x", action="store_true", help="leave out the rounds on Xvfb")
    args = parser.parse_args()
    small = json.load(open(args.manifest_small))
    big = json.load(open(args.manifest_big))
    bench = os.path.join(args.build, "bench")
    walk_bench = os.path.join(bench, "walk_bench")
    slowfs = os.path.join(bench, "slowfs")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    fd = shutil.which("fdfind") or shutil.which("fd")
    x = None if args.no_x else XServer()
    platforms = [("", env)]
    if x is not None:
        platforms.append((" (Xvfb)", dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=x.display)))

    base = os.path.dirname(os.path.abspath(args.manifest_small))
    shares = {}
    for variant in ("rows0", "rows110k"):
        root = small["variants"][variant]["root"]
        # The same path length as the variant's root: the same rows.
        shares[variant] = root.replace(os.path.join(base, variant), os.path.join(base, "slow" + variant[4:]), 1)
    assert all(len(shares[v]) == len(small["variants"][v]["root"]) for v in shares)
    mounts = [Mount(slowfs, small["tree"], shares[v], args.latency_us) for v in shares]

    runs = {}
    def add(case, value):
        runs.setdefault(case, []).append(value)

    digests_differ = []
    try:
        for round_ in range(args.rounds):
            print(f"round {round_ + 1} of {args.rounds} ...", file=sys.stderr)
            share = shares["rows0"]
            add(("share", "find"), {"seconds": timed(["find", share + "/", "-printf", ""])})
            if fd:
                add(("share", "fd"), {"seconds": timed([fd, "-u", ".", share])})
            # The order of the two platforms alternates from round to round.
            order = platforms if round_ % 2 == 0 else platforms[::-1]
            for variant, share in shares.items():
                for mark, penv in order:
                    one = search(walk_bench, "one-at-a-time", share, penv)
                    ahead = search(walk_bench, None, share, penv)
                    add(("share", f"{variant} one at a time{mark}"), one)
                    add(("share", f"{variant} read ahead{mark}"), ahead)
                    if one["rows"] != ahead["rows"] or one["rows_digest"] != ahead["rows_digest"]:
                        digests_differ.append(f"{variant} read ahead{mark}")

            # Warm first: the cold runs below drop every cache, and the big
            # tree takes two passes to be read back in.
            tree = big["variants"]["rows0"]["root"]
            for _ in range(2):
                timed(["find", tree + "/", "-printf", ""])
            add(("warm", "find"), {"seconds": timed(["find", tree + "/", "-printf", ""])})
            for mark, penv in order:
                add(("warm", f"search (one at a time here){mark}"), search(walk_bench, None, tree, penv))
                add(("warm", f"search forced to read ahead{mark}"), search(walk_bench, "read-ahead", tree, penv))

            tree = small["variants"]["rows0"]["root"]
            drop_caches()
            add(("cold", "find"), {"seconds": timed(["find", tree + "/", "-printf", ""])})
            for mark, penv in order:
                drop_caches()
                add(("cold", f"search (one at a time here){mark}"), search(walk_bench, None, tree, penv))
                drop_caches()
                add(("cold", f"search forced to read ahead{mark}"), search(walk_bench, "read-ahead", tree, penv))
    finally:
        for m in mounts:
            m.close()
        if x is not None:
            x.close()

    def median(case):
        return statistics.median(r["seconds"] for r in runs[case])

    rows = []
    verdicts = []
    for (group, name) in runs:
        find_s = median((group, "find"))
        s = median((group, name))
        target = ""
        if group == "share" and "read ahead" in name:
            ok = s / find_s <= 0.25 and name not in digests_differ
            target = f"<= 0.25x find, rows as one at a time: {'met' if ok else 'NOT MET'}"
            verdicts.append(ok)
        if group == "cold" and name.startswith("search ("):
            ok = s <= find_s
            target = f"<= find: {'met' if ok else 'NOT MET'}"
            verdicts.append(ok)
        found = runs[(group, name)][0].get("rows")
        rows.append((group, name, f"{s:.2f}", f"{s / find_s:.2f}",
                     "" if found is None else f"{int(found)}",
                     f"{min(r['seconds'] for r in runs[(group, name)]):.2f}", target))
    warm = median(("warm", "search forced to read ahead")) / median(("warm", "search (one at a time here)"))
    header = ("storage", "case", "median s", "x find", "rows", "best s", "target")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(f"share: {small['entries']} entries through slowfs, {args.latency_us} us per directory open "
          f"and listing; cold: the same tree on the local disk, caches dropped before each run; warm: "
          f"{big['entries']} entries; median of {args.rounds} rounds")
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    print(f"warm disk: read ahead / one at a time = {warm:.2f}")
    if digests_differ:
        print("rows differ between one at a time and read ahead: " + ", ".join(digests_differ))
    sys.exit(0 if all(verdicts) and not digests_differ else 1)


if __name__ == "__main__":
    main()
