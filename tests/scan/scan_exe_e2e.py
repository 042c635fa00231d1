#!/usr/bin/env python3
"""The real spanwick-scan.exe under Wine, on a tree whose paths go past 260
UTF-16 units, against a listing made here from the tree itself: the rows
(as UTF-8, lines ended by CR LF, since the output is a pipe), their lengths,
a directory's row after the rows below it, CSV quoting, --as-if-under,
the exit statuses and the messages of bad input; and Ctrl+C (Wine turns
SIGINT into the console's Ctrl+C event for the program's handler).

Needs WINEPREFIX and wine64 on PATH, as scripts/test-windows provides;
skips (77) without them.

Usage: scan_exe_e2e.py --exe SPANWICK_SCAN_EXE
"""
import argparse
import fcntl
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import termios
import time

ROOT_NAME = "spanwick-scan-e2e"
LEVEL = "level-{}-" + "d" * 31           # 40 characters a level
# Declared as data: directories end with "/"; "{deep}" is the chain of
# eight levels below "deep/" (past 260 units from the drive root).
TREE = [
    "a/", "a/short.txt", "a/comma, in name.txt",
    "a/caf\u00e9 \U0001F4C1 folder/", "a/caf\u00e9 \U0001F4C1 folder/inner \U0001D11E.txt",
    "deep/", "{deep}/", "{deep}/file at the bottom.txt", "{deep}/sub/", "{deep}/sub/x",
    "top.txt",
]
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return condition


def units(text: str) -> int:
    return len(text.encode("utf-16-le")) // 2


def make_tree(base: str) -> list:
    """Makes the tree; returns every entry's path relative to the root,
    with "\\" as Windows shows it."""
    chain = "deep/" + "/".join(LEVEL.format(i) for i in range(8))
    made = []
    for entry in TREE:
        rel = entry.replace("{deep}", chain)
        path = os.path.join(base, rel.rstrip("/"))
        if rel.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            with open(path, "w") as f:
                f.write("x")
    for dirpath, dirnames, filenames in os.walk(base):
        for name in dirnames + filenames:
            made.append(os.path.relpath(os.path.join(dirpath, name), base).replace("/", "\\"))
    return made


def run(wine_exe, args):
    done = subprocess.run(["wine64", wine_exe] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)
    return done.returncode, done.stdout, done.stderr


def rows_of(out: bytes, sep: str):
    check(out.endswith(b"\r\n") and b"\n" not in out.replace(b"\r\n", b""), "every line ends with CR LF")
    lines = out.decode("utf-8").split("\r\n")[:-1]
    check(lines[:1] == [sep.join(["Order", "File Name Length", "Full File Name"])], f"heading {lines[:1]}")
    rows = []
    for line in lines[1:]:
        order, length, path = line.split(sep, 2)
        if path.startswith('"'):
            path = path[1:-1].replace('""', '"')
        rows.append((int(order), int(length), path))
    return rows


def check_rows(name, rows, expected):
    """Same rows, numbered 1..n, each directory after everything below it."""
    check([r[0] for r in rows] == list(range(1, len(rows) + 1)), f"{name}: orders 1..n")
    got = sorted((p, n) for _, n, p in rows)
    if not check(got == sorted(expected), f"{name}: {len(got)} rows, expected {len(expected)}"):
        print("  got:  " + repr(got) + "\n  want: " + repr(sorted(expected)), file=sys.stderr)
    position = {p: i for i, (_, _, p) in enumerate(rows)}
    for p, i in position.items():
        for q, j in position.items():
            if q.startswith(p + "\\"):
                check(j < i, f"{name}: {q} listed before {p}")
    print(f"ok   {name}: {len(rows)} rows")


def test_interrupt(exe, base):
    """Ctrl+C while the rows fill a pipe nobody reads yet: exit 130, and
    what was written is the head of the full listing."""
    many = os.path.join(base, "many")
    os.mkdir(many)
    for i in range(3000):
        open(os.path.join(many, f"{i:05d}-" + "n" * 150), "w").close()
    root = "C:\\" + ROOT_NAME + "\\many"
    status, out, _ = run(exe, ["-t", "100", root])
    full = rows_of(out, "\t")
    read_end, write_end = os.pipe()
    capacity = fcntl.fcntl(read_end, 1032)  # F_GETPIPE_SZ
    process = subprocess.Popen(["wine64", exe, "-t", "100", root], stdout=write_end,
                               stderr=subprocess.DEVNULL)
    os.close(write_end)
    deadline = time.monotonic() + 300
    while int.from_bytes(fcntl.ioctl(read_end, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder) < capacity:
        if process.poll() is not None or time.monotonic() > deadline:
            check(False, "Ctrl+C: the search ended before the pipe filled")
            process.kill()
            return
        time.sleep(0.05)
    process.send_signal(signal.SIGINT)
    # Wine's own services may hold the pipe open: read until the program
    # has ended and nothing more is there, not until the end of the pipe.
    # Read slowly: under Wine the Ctrl+C reaches the program through the
    # wine server and a thread started for its handler, which on a busy
    # machine can take a while; paced by the reader, the rest of the
    # listing takes seconds to write, not the moment the pipe frees.
    data = b""
    while True:
        if select.select([read_end], [], [], 0.5)[0]:
            chunk = os.read(read_end, 4096)
            if not chunk:
                break
            data += chunk
            time.sleep(0.02)
        elif process.poll() is not None:
            break
    os.close(read_end)
    status = process.wait()
    got = rows_of(data, "\t")
    check(status == 130, f"Ctrl+C: exit {status}, expected 130")
    check(0 < len(got) < len(full) and got == full[:len(got)],
          f"Ctrl+C: {len(got)} rows, the head of {len(full)}")
    print(f"ok   Ctrl+C after {len(got)} of {len(full)} rows")


def test_hidden(exe, base):
    """Entries with the hidden attribute (Wine gives it to names beginning
    with a dot) are passed over and counted, or with -H searched; -0 ends
    each path with a NUL."""
    folder = os.path.join(base, "hidden")
    os.makedirs(os.path.join(folder, ".git", "refs"))
    deep = ".git\\refs\\" + "r" * 40
    open(os.path.join(folder, ".git", "refs", "r" * 40), "w").close()
    open(os.path.join(folder, "v" * 40), "w").close()
    root = "C:\\" + ROOT_NAME + "\\hidden"
    status, out, err = run(exe, ["-t", "40", root])
    check(status == 1 and [p for _, _, p in rows_of(out, "\t")] == [root + "\\" + "v" * 40] and
          err == b"spanwick-scan: 1 hidden entry passed over; -H searches them too\r\n",
          f"hidden passed over: exit {status}, {out!r}, {err!r}")
    status, out, err = run(exe, ["-H0", "-t", "40", root])
    paths = out.split(b"\0")
    check(status == 1 and err == b"" and paths[-1] == b"" and
          sorted(paths[:-1]) == sorted([(root + "\\" + deep).encode(), (root + "\\" + "v" * 40).encode()]),
          f"-H -0: exit {status}, {out!r}, {err!r}")
    print("ok   hidden entries passed over and told, or searched with -H")


def test_readme_example(exe, base, readme):
    """The README's Windows example, its options as written: a path of
    exactly 260 units there fails under Windows' classic limit (MAX_PATH
    counts the terminating NUL), so it must be listed; one of 259 not."""
    with open(readme, encoding="utf-8") as f:
        text = " ".join(f.read().split())
    found = re.search(r"spanwick-scan\.exe (--as-if-under \S+ -t \d+) \S+`", text)
    if not check(found, "the README has the Windows example"):
        return
    args = found.group(1).split(" ")
    there = args[1]
    folder = os.path.join(base, "Finance")
    os.mkdir(folder)
    head = units(there) + 1  # the prefix and its separator
    at_limit, under = "a" * (260 - head), "b" * (259 - head)
    for name in (at_limit, under):
        open(os.path.join(folder, name), "w").close()
    status, out, err = run(exe, args + ["C:\\" + ROOT_NAME + "\\Finance"])
    rows = rows_of(out, "\t")
    if check(status == 1 and [(n, p) for _, n, p in rows] == [(260, there + "\\" + at_limit)],
             f"README example: exit {status}, rows {[(n, p[-20:]) for _, n, p in rows]}"):
        print("ok   the README's Windows example lists a path of 260 units there")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--readme")
    args = parser.parse_args()
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not shutil.which("wine64"):
        print("skip: needs WINEPREFIX and wine64")
        sys.exit(77)
    exe = os.path.abspath(args.exe)
    base = os.path.join(prefix, "drive_c", ROOT_NAME)
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    try:
        entries = make_tree(base)
        root = "C:\\" + ROOT_NAME
        full = {rel: root + "\\" + rel for rel in entries}
        longest = max(units(p) for p in full.values())
        check(longest > 300, f"the tree goes past 260 units ({longest})")

        for threshold in (260, 40):
            status, out, err = run(exe, ["-t", str(threshold), root])
            check(status == 1 and err == b"", f"-t {threshold}: exit {status}, stderr {err!r}")
            check_rows(f"-t {threshold}", rows_of(out, "\t"),
                       [(p, units(p)) for p in full.values() if units(p) > threshold])

        status, out, err = run(exe, ["--format", "csv", "-t", "1", root])
        rows = rows_of(out, ",")
        check(any(p.endswith("comma, in name.txt") for _, _, p in rows), "csv keeps a quoted comma")
        check(b'"' + (root + "\\a\\comma, in name.txt").encode() + b'"' in out, "csv quotes a comma")

        status, out, err = run(exe, ["--format", "jsonl", "-t", "260", root])
        got = [json.loads(line) for line in out.decode("utf-8").split("\r\n")[:-1]]
        check(sorted((r["path"], r["length"]) for r in got) ==
              sorted((p, units(p)) for p in full.values() if units(p) > 260), "jsonl rows")

        for there in ("\\\\newserver\\departments\\finance", "https://tenant.sharepoint.com/sites/F/Shared Documents"):
            sep = "/" if there.startswith("https") else "\\"
            mapped = {rel: there + sep + rel.replace("\\", sep) for rel in entries}
            status, out, err = run(exe, ["--as-if-under", there, "-t", "260", root])
            check_rows(f"as if under {there}", rows_of(out, "\t"),
                       [(p, units(p)) for p in mapped.values() if units(p) > 260])

        status, out, err = run(exe, ["-t", "32767", root])
        check(status == 0 and out == b"Order\tFile Name Length\tFull File Name\r\n", f"none found: {status}")
        missing = root + "\\no such folder"
        for bad, message in (
                (["-t", "0", root], 'threshold "0" is not a whole number from 1 to 32767'),
                (["--bogus", root], 'unknown option "--bogus"\r\nTry \'spanwick-scan --help\'.'),
                ([""], "an empty folder name"),
                ([missing], f'folder "{missing}" does not exist'),
                ([root + "\\top.txt"], f'"{root}\\top.txt" is not a folder')):
            status, out, err = run(exe, bad)
            check(status == 2 and out == b"" and err == ("spanwick-scan: " + message + "\r\n").encode(),
                  f"{bad}: exit {status}, stdout {out!r}, stderr {err!r}")
        print("ok   exit statuses and bad input")
        # Windows' own way to ask for help.
        status, out, err = run(exe, ["/?"])
        check(status == 0 and out.startswith(b"Usage: spanwick-scan") and b"--hidden" in out,
              f"/?: exit {status}, stdout {out[:40]!r}")
        test_hidden(exe, base)
        if args.readme:
            test_readme_example(exe, base, args.readme)
        test_interrupt(exe, base)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    if FAILURES:
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
