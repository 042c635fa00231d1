#!/usr/bin/env python3
"""When reading ahead pays: the walk of the benchmark tree (make_bench_tree.py)
read one directory at a time, read ahead from the start with 4, 8 and 16
workers, and as the search decides by itself (the governor), through
bench/walk_trace; spanwick-scan as it ships; and beside them `find`, `fd -u`
and the bare getdents loop (bare_walk), warm or cold, on all cores and under
`taskset -c 0,1`.

The programs alternate within each round (the first of a round moves on by
one each round), so that a busy spell of a shared machine spreads over all of
them; the table gives the median, the fastest and the slowest round, the
median user and system time, and the ratios of the medians to the bare loop
and to find. Cold: the page cache is dropped before every run (as root:
sync; echo 3 > /proc/sys/vm/drop_caches), and every round's time is listed,
so that a slow round shows with its system time. The walks that choose
(the governor) print every change of the workers, as WORKERS@DIRECTORIES
(directories entered when it changed).

Each walk of bench/walk_trace records its pace, and the rule that chooses
how many workers read ahead (src/search/ReadAheadGovernor.h) is replayed
over each round's walks (bench/governor_replay.cpp): at each directory it
takes the time that directory took with the workers the rule asked for. It
prints the replayed time and when the rule changed the workers. What a
change costs the real walk (workers starting, what was read ahead dropped)
is not in the replay.

Usage: run_walk_rule_bench.py BUILD MANIFEST [--rounds N] [--cold]
           [--cpus 0,1] [--cases a,b,...] [--rows] [--seek]
Cases: find fd bare scan one forced1 forced2 forced4 forced8 forced16
forcedmax (the rule's most workers: one processor fewer than there are,
at least eight) measured
--rows: the root with about 120,000 rows over the threshold (scan only
differs: it writes its rows to /dev/null).
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ALL_CASES = ("find", "fd", "bare", "scan", "one", "forced1", "forced2", "forced4", "forced8", "forced16", "forcedmax",
             "measured")


def rule_bound(cpus):
    """The most workers the rule may ask for: readAheadWorkersFor(processors)."""
    n = len(cpus.split(",")) if cpus else os.cpu_count()
    return max(8, n - 1)


def drop_caches():
    subprocess.run(["sh", "-c", "sync; echo 3 > /proc/sys/vm/drop_caches"], check=True)


def run(cmd, cpus):
    """Wall, user and system seconds of one run; its standard output."""
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode not in (0, 1):
        sys.exit(f"{' '.join(cmd)} failed ({proc.returncode})")
    return wall, usage.ru_utime, usage.ru_stime, out.decode(errors="replace")


def commands(build, root, scan_root, threshold, bound):
    bench = os.path.join(build, "bench")
    trace = os.path.join(bench, "walk_trace")
    fd = shutil.which("fdfind") or shutil.which("fd")
    # Output to a pipe the driver reads and drops: find and fd print nothing
    # or names, the scan its rows, walk_trace one line.
    return {
        "find": ["find", root + "/", "-printf", ""],
        "fd": [fd, "-u", ".", root] if fd else None,
        "bare": [os.path.join(bench, "bare_walk"), root],
        "scan": [os.path.join(build, "src", "scan", "spanwick-scan"), "-t", str(threshold), scan_root],
        "one": [trace, root, "one"],
        "forced1": [trace, root, "forced", "1"],
        "forced2": [trace, root, "forced", "2"],
        "forced4": [trace, root, "forced", "4"],
        "forced8": [trace, root, "forced", "8"],
        "forced16": [trace, root, "forced", "16"],
        "forcedmax": [trace, root, "forced", str(bound)],
        "measured": [trace, root, "measured"],
    }


LABELS = {
    "find": "find -printf ''",
    "fd": "fd -u",
    "bare": "bare getdents loop",
    "scan": "spanwick-scan (as it ships)",
    "one": "walk, one at a time",
    "forced1": "walk, read ahead, 1 worker",
    "forced2": "walk, read ahead, 2 workers",
    "forced4": "walk, read ahead, 4 workers",
    "forced8": "walk, read ahead, 8 workers",
    "forced16": "walk, read ahead, 16 workers",
    "measured": "walk, the governor (as it ships)",
}
WORKERS = {"one": 0, "forced1": 1, "forced2": 2, "forced4": 4, "forced8": 8, "forced16": 16}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("manifest")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--cpus", default="")
    parser.add_argument("--cases", default=",".join(ALL_CASES))
    parser.add_argument("--rows", action="store_true")
    parser.add_argument("--seek", action="store_true", help="replay the rule with the seek hint")
    args = parser.parse_args()
    with open(args.manifest) as f:
        manifest = json.load(f)
    root = manifest["tree"]
    scan_root = manifest["variants"]["rows110k" if args.rows else "rows0"]["root"]
    bound = rule_bound(args.cpus)
    cmds = commands(args.build, root, scan_root, manifest["threshold"], bound)
    labels = dict(LABELS, forcedmax=f"walk, read ahead, {bound} workers (the rule's most)")
    workers = dict(WORKERS, forcedmax=bound)
    traces = tempfile.mkdtemp(prefix="walk-rule-")
    cases = [c for c in args.cases.split(",") if c]
    for c in cases:
        if c not in cmds:
            sys.exit(f"unknown case {c}")
    cases = [c for c in cases if cmds[c]]
    if args.cold and os.geteuid() != 0:
        sys.exit("cold runs need root (drop_caches)")

    if not args.cold:
        run(cmds["bare"], args.cpus)  # warm the tree
    results = {c: [] for c in cases}
    notes = {c: set() for c in cases}
    governed = []  # the governor's rounds: wall s, its changes
    for r in range(args.rounds):
        print(f"round {r + 1} of {args.rounds} ...", file=sys.stderr)
        for k in range(len(cases)):
            case = cases[(k + r) % len(cases)]
            if args.cold:
                drop_caches()
            cmd = cmds[case]
            if case in workers:
                if case == "one":
                    cmd = cmd + ["0"]
                cmd = cmd + [os.path.join(traces, f"{case}-{r}")]
            wall, user, system, out = run(cmd, args.cpus)
            results[case].append((wall, user, system))
            m = re.search(r"switches=(\S+)", out)
            if m and case == "measured":
                changes = "none" if m.group(1) == "-" else m.group(1).rstrip(",")
                notes[case].add(changes)
                governed.append((wall, changes))

    med = {c: statistics.median(w for w, _, _ in results[c]) for c in cases}
    bare = med.get("bare")
    find = med.get("find")
    header = ("case", "median s", "fastest", "slowest", "user s", "sys s", "x bare", "x find", "switch")
    rows = []
    for c in cases:
        walls = [w for w, _, _ in results[c]]
        rows.append((labels[c], f"{med[c]:.3f}", f"{min(walls):.3f}", f"{max(walls):.3f}",
                     f"{statistics.median(u for _, u, _ in results[c]):.3f}",
                     f"{statistics.median(s for _, _, s in results[c]):.3f}",
                     f"{med[c] / bare:.2f}" if bare else "", f"{med[c] / find:.2f}" if find else "",
                     " ".join(sorted(notes[c]))[:60]))
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(x.ljust(w) for x, w in zip(r, widths)) + " |"
    where = f"taskset -c {args.cpus}" if args.cpus else f"all {os.cpu_count()} cores"
    print(f"{root}: {manifest['entries']} entries, {'cold (caches dropped before each run)' if args.cold else 'warm'}, "
          f"{where}, median of {args.rounds} rounds")
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))
    if governed:
        governed.sort()
        wall, changes = governed[len(governed) // 2]
        print(f"the governor in the walk, its median round ({wall:.3f} s), WORKERS@DIRECTORIES: {changes}")
    if args.cold:
        print("every round, wall s (sys s):")
        for c in cases:
            print(f"  {labels[c]}: " + "  ".join(f"{w:.2f} ({s:.2f})" for w, _, s in results[c]))
    # The rule that chooses the workers (ReadAheadGovernor), replayed over
    # each round's walks: at each directory the time it took in the walk
    # with the workers the rule asks for (bench/governor_replay.cpp). Not
    # the rule in the walk: what a change itself costs is not in the traces.
    traced = {workers[c]: c for c in cases if c in workers and workers[c] <= bound}
    if 0 in traced and len(traced) > 1:
        replays = []
        for r in range(args.rounds):
            cmd = [os.path.join(args.build, "bench", "governor_replay"), str(bound)]
            if args.seek:
                cmd.append("--seek")
            cmd += [f"{w}={os.path.join(traces, f'{c}-{r}')}" for w, c in sorted(traced.items())]
            out = subprocess.run(cmd, stdout=subprocess.PIPE, check=True).stdout.decode()
            seconds = float(re.search(r"replayed: ([0-9.]+) s", out).group(1))
            replays.append((seconds, out))
        replays.sort()
        seconds, out = replays[len(replays) // 2]
        print(f"the rule, replayed over each round's walks ({', '.join(str(w) for w in sorted(traced))} workers, "
              f"at most {bound}{', seek hint' if args.seek else ''}): median {seconds:.3f} s, "
              f"{seconds / med['one']:.2f}x one at a time" + (f", {seconds / bare:.2f}x bare" if bare else "")
              + (f", {seconds / find:.2f}x find" if find else "") + f"; every round: "
              + " ".join(f"{x:.2f}" for x, _ in sorted(replays, key=lambda p: p[0])))
        print("  its median round: " + " ".join(l.strip() for l in out.splitlines() if "replayed:" in l or "changes" in l))
    else:
        print("the rule, replayed: needs the walk one at a time and one forced case at most the rule's bound")
    shutil.rmtree(traces, ignore_errors=True)


if __name__ == "__main__":
    main()
