#!/usr/bin/env python3
"""Runs the benchmarks on the trees of make_bench_tree.py and prints one
table. In each round, on the same warm tree: find TREE -printf '', fd if
installed, the bare directory loop (bare_walk), then the real window
searching each of the three roots (walk_bench search), once on Qt's
offscreen platform and once on an X server of its own (Xvfb, through xcb,
as a desktop shows it; the order of the two alternates from round to
round); the table gives the median of the rounds, with the CPU time of the
window's process and, for the X rounds, of the X server.
Then 1,000,000 appends to the grid (grid_append, when built) and the start-up
to a shown window (walk_bench startup), also with a mount that never answers.

Usage: run_bench.py BUILD_DIR MANIFEST [--rounds N] [--no-x]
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

VARIANTS = ("rows0", "rows110k", "rows800k")
TARGETS = {"rows0": 0.5, "rows110k": 0.6, "rows800k": 0.75}
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class XServer:
    """An Xvfb of our own on the first free display, as big as a laptop's
    screen. It shares the processors with the window, as a desktop's
    server does."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    self.process.kill()
                    sys.exit("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def cpu_seconds(self) -> float:
        with open(f"/proc/{self.process.pid}/stat") as f:
            stat = f.read().rsplit(")", 1)[1].split()
        return (int(stat[11]) + int(stat[12])) / CLOCK_TICKS

    def close(self):
        self.process.terminate()
        self.process.wait()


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
    parser.add_argument("--no-x", action="store_true", help="leave out the rounds on Xvfb")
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
    fd = shutil.which("fdfind") or shutil.which("fd")
    x = None if args.no_x else XServer()
    platforms = ["offscreen"] + ([] if x is None else ["xcb"])
    platform_env = {"offscreen": env}
    if x is not None:
        platform_env["xcb"] = dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=x.display)

    # Warm the caches: every run below reads the tree from memory.
    timed(["find", tree + "/", "-printf", ""])
    run([bare_walk, tree])

    finds, fds, bares = [], [], []
    walks = {(v, p): [] for v in VARIANTS for p in platforms}
    try:
        for round_ in range(args.rounds):
            print(f"round {round_ + 1} of {args.rounds} ...", file=sys.stderr)
            finds.append({"seconds": timed(["find", tree + "/", "-printf", ""])})
            if fd:
                fds.append({"seconds": timed([fd, "-u", ".", tree + "/"])})
            bares.append(fields(run([bare_walk, tree])))
            for v in VARIANTS:
                info = manifest["variants"][v]
                # Alternating the order keeps a drift of the machine's speed
                # from favouring one platform.
                for p in (platforms if round_ % 2 == 0 else platforms[::-1]):
                    x_before = x.cpu_seconds() if p == "xcb" else 0.0
                    result = fields(run([walk_bench, "search", info["root"], threshold, str(info["rows"])],
                                        platform_env[p]))
                    result["x_cpu_seconds"] = x.cpu_seconds() - x_before if p == "xcb" else 0.0
                    walks[(v, p)].append(result)
    finally:
        if x is not None:
            x.close()

    find_s = median_of(finds, "seconds")
    bare_s = median_of(bares, "seconds")

    header = ("case", "wall s", "us/entry", "x find", "x bare", "CPU s", "X CPU s", "real pumps",
              "longest gap", "peak MiB", "B/row", "target")
    rows = [
        ("find -printf ''", f"{find_s:.2f}", f"{find_s * 1e6 / entries:.2f}", "1.00",
         f"{find_s / bare_s:.2f}", "", "", "", "", "", "", ""),
    ]
    if fds:
        fd_s = median_of(fds, "seconds")
        rows.append((f"fd -u (all {os.cpu_count()} cores)", f"{fd_s:.2f}", f"{fd_s * 1e6 / entries:.2f}",
                     f"{fd_s / find_s:.2f}", f"{fd_s / bare_s:.2f}", "", "", "", "", "", "", ""))
    rows.append(("bare getdents loop", f"{bare_s:.2f}", f"{bare_s * 1e6 / entries:.2f}",
                 f"{bare_s / find_s:.2f}", "1.00", "", "", "", "", "", "", ""))
    verdicts = []
    for v in VARIANTS:
        for p in platforms:
            runs = walks[(v, p)]
            s = median_of(runs, "seconds")
            ratio = s / find_s
            gap = max(r["longest_gap_ms"] for r in runs)
            rows_found = int(runs[0]["rows"])
            per_row = median_of(runs, "rss_per_row") if rows_found else 0
            ok = ratio <= TARGETS[v] and gap <= 100
            verdicts.append(ok)
            # On a shared host the rounds scatter; the best round shows what
            # the program does when nothing else runs.
            best = min(r["seconds"] for r in runs) / min(f["seconds"] for f in finds)
            rows.append((f"search, {rows_found} rows, {'Xvfb' if p == 'xcb' else 'offscreen'}",
                         f"{s:.2f}", f"{s * 1e6 / entries:.2f}", f"{ratio:.2f}", f"{s / bare_s:.2f}",
                         f"{median_of(runs, 'cpu_seconds'):.2f}",
                         f"{median_of(runs, 'x_cpu_seconds'):.2f}" if p == "xcb" else "",
                         f"{int(median_of(runs, 'dispatches'))}", f"{gap:.1f} ms",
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
            rows.append(("grid, 1M appends", total.group(1), "", "", "", "", "", pumps.group(1) if pumps else "",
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
                     "", "", "", "", "", "", "", "", "",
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
    for p in platforms:
        print(f"frames painted, {'Xvfb' if p == 'xcb' else 'offscreen'}: "
              + ", ".join(f"{v} {int(median_of(walks[(v, p)], 'frames'))}" for v in VARIANTS))
    if "xcb" in platforms:
        # Pair by pair: each X round against the offscreen round next to it.
        print("Xvfb / offscreen, wall time pair by pair (median, range): " + ", ".join(
            f"{v} {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})"
            for v in VARIANTS
            for ratios in [[a["seconds"] / b["seconds"] for a, b in zip(walks[(v, "xcb")], walks[(v, "offscreen")])]]))
    for n in notes:
        print(n)
    sys.exit(0 if all(verdicts) else 1)


if __name__ == "__main__":
    main()
