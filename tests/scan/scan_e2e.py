#!/usr/bin/env python3
"""The real spanwick-scan on a hostile tree (tests/scripts/make_hostile_tree.py),
against an independent reference: the rows, their order, lengths and quoting
in each format, --as-if-under with a longer and a shorter prefix, the exit
statuses, the message of every bad input, the folders not read (as an
unprivileged user), Ctrl+C (also beside a reader stuck in an open: the
preloaded tests/support/HangOpenShim.c), the progress line and rows on a
terminal.

The reference here walks the tree itself, depth first in the order the
system lists each directory (os.listdir), a directory's row after
everything below it; the set of rows is also checked against
tests/scripts/hostile_reference.py and the folders not read against
unreadable_reference.py.

Usage: scan_e2e.py --binary SPANWICK_SCAN --scripts TESTS_SCRIPTS [--hang-open-shim SO]
       scan_e2e.py --reference ROOT [--user UID]   (prints the reference)
"""
import argparse
import base64
import fcntl
import fnmatch
import json
import os
import re
import pty
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unicodedata

NOBODY = 65534
OPEN_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC | os.O_NONBLOCK
FAILURES = []


HIDDEN_NOTE = re.compile(rb"spanwick-scan: (\d+) hidden entr(?:y|ies) passed over; -H searches them too\r?\n\Z")


def without_hidden_note(stderr: bytes):
    """stderr without the closing note on hidden entries, and the count it
    gave (None without one)."""
    found = HIDDEN_NOTE.search(stderr)
    if not found:
        return stderr, None
    return stderr[:found.start()], int(found.group(1))


def hidden_note(count: int) -> bytes:
    entries = "entry" if count == 1 else "entries"
    return f"spanwick-scan: {count} hidden {entries} passed over; -H searches them too\n".encode()


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return condition


def units(path: bytes) -> int:
    return sum(2 if ord(c) > 0xFFFF else 1 for c in path.decode("utf-8", "replace"))


def every_entry(root: bytes, hidden=False, excluded=(), counts=None) -> list:
    """(UTF-16 units, path) of every entry the search looks at, in its
    order; opened relative to descriptors, as deep as the tree goes. With
    `hidden`, the names beginning with "." too (-H); an entry whose name
    matches one of `excluded` (fnmatch patterns, -E) passed over; the
    hidden entries passed over counted in counts["hidden"]."""
    top = os.open(root, OPEN_FLAGS)
    device = os.fstat(top).st_dev
    out = []
    if counts is not None:
        counts["hidden"] = 0

    def walk(fd, prefix):
        try:
            names = [os.fsencode(n) for n in os.listdir(fd)]
        except OSError:
            return
        for name in names:
            if any(fnmatch.fnmatchcase(name, os.fsencode(g)) for g in excluded):
                continue
            if name.startswith(b".") and not hidden:
                if counts is not None:
                    counts["hidden"] += 1
                continue
            path = prefix + name
            try:
                is_dir = stat.S_ISDIR(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode)
            except OSError:
                is_dir = False
            if is_dir:
                try:
                    child = os.open(name, OPEN_FLAGS | os.O_NOFOLLOW, dir_fd=fd)
                except OSError:
                    child = None
                if child is not None:
                    if os.fstat(child).st_dev == device:
                        walk(child, path + b"/")
                    os.close(child)
            out.append((units(path), path))

    walk(top, root if root.endswith(b"/") else root + b"/")
    os.close(top)
    return out


def reference_as(root: bytes, user) -> list:
    """every_entry() as `user` sees it (None: as we are)."""
    if user is None:
        return every_entry(root)
    out = subprocess.run([sys.executable, __file__, "--reference", root, "--user", str(user)],
                         check=True, stdout=subprocess.PIPE).stdout
    return [(int(u), bytes.fromhex(h)) for u, h in (line.split() for line in out.decode().splitlines())]


def parse_table(data: bytes, sep: bytes, eol: bytes = b"\n") -> list:
    """Records of delimited text as spreadsheets write it: a quoted field
    may hold anything, its quotes doubled."""
    records, fields, i = [], [], 0
    while i < len(data):
        if data[i:i + 1] == b'"':
            j, field = i + 1, b""
            while True:
                q = data.index(b'"', j)
                field += data[j:q]
                if data[q + 1:q + 2] == b'"':
                    field += b'"'
                    j = q + 2
                else:
                    i = q + 1
                    break
        else:
            ends = [p for p in (data.find(sep, i), data.find(eol, i)) if p >= 0]
            end = min(ends) if ends else len(data)
            field = data[i:end]
            i = end
        fields.append(field)
        if data[i:i + len(sep)] == sep:
            i += len(sep)
        elif data[i:i + len(eol)] == eol:
            i += len(eol)
            records.append(fields)
            fields = []
        else:
            raise ValueError(f"bad record end at {i}: {data[i:i + 20]!r}")
    if fields:
        raise ValueError("last record not ended")
    return records


def expected_rows(entries, threshold, prefix=None, root=None):
    """(order, length, path) rows for `threshold`, optionally as if the
    start `root` were `prefix`."""
    rows = []
    if prefix is None:
        for n, path in entries:
            if n > threshold:
                rows.append((len(rows) + 1, n, path))
        return rows
    # PREFIX's last separator; without one, "\\" after a drive letter, else
    # the system's.
    if b"/" in prefix or b"\\" in prefix:
        sep = b"/" if prefix.rfind(b"/") > prefix.rfind(b"\\") else b"\\"
    else:
        sep = b"\\" if prefix[1:2] == b":" and prefix[:1].isalpha() else b"/"
    there = prefix if prefix.endswith(sep) else prefix + sep
    start = root if root.endswith(b"/") else root + b"/"
    for n, path in entries:
        mapped = there + path[len(start):].replace(b"/", sep)
        length = units(mapped)
        check(length == units(there) + n - units(start), "as-if-under length is a shift")
        if length > threshold:
            rows.append((len(rows) + 1, length, mapped))
    return rows


def table_rows(out: bytes, sep: bytes):
    records = parse_table(out, sep)
    check(records[:1] == [[b"Order", b"File Name Length", b"Full File Name"]], "heading " + repr(records[:1]))
    return [(int(o), int(n), p) for o, n, p in records[1:]]


def show(rows, limit=5):
    return "\n".join(f"  {o} {n} {p!r}" for o, n, p in rows[:limit])


def compare(name, got, want):
    if check(got == want, f"{name}: {len(got)} rows, expected {len(want)}"):
        print(f"ok   {name}: {len(got)} rows")
        return
    for k, (a, b) in enumerate(zip(got, want)):
        if a != b:
            print(f"  first difference at row {k + 1}:\n    got  {a!r}\n    want {b!r}", file=sys.stderr)
            break


def run(binary, args, user=None, **kw):
    """Runs the program; as another user, the copy that user can reach
    (the build tree may lie in a folder only we can enter)."""
    extra = {}
    if user is not None:
        binary = REACHABLE_BINARY
        extra = dict(user=user, group=user, extra_groups=[])
        kw.setdefault("cwd", os.path.dirname(REACHABLE_BINARY))
    return subprocess.run([binary] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **extra, **kw)


def test_formats(binary, root, entries):
    threshold = 100
    want = expected_rows(entries, threshold)
    for fmt, sep in (("tsv", b"\t"), ("csv", b",")):
        done = run(binary, ["-t", str(threshold), "--format", fmt, root])
        check(done.returncode == 1, f"{fmt}: exit {done.returncode}, expected 1")
        compare(f"{fmt} rows as root", table_rows(done.stdout, sep), want)
    done = run(binary, ["--format=jsonl", "--threshold", str(threshold), root])
    check(done.returncode == 1, f"jsonl: exit {done.returncode}")
    got = []
    exact = []
    for line in done.stdout.split(b"\n")[:-1]:
        row = json.loads(line)  # every line valid JSON, however odd the name
        got.append((row["order"], row["length"], row["path"]))
        # A path that is not UTF-8 also carries its bytes, and only such a one.
        if "pathBytes" in row:
            check(list(row) == ["order", "length", "path", "pathBytes"], "jsonl keys " + repr(list(row)))
            exact.append(base64.b64decode(row["pathBytes"], validate=True))
        else:
            check(list(row) == ["order", "length", "path"], "jsonl keys " + repr(list(row)))
            exact.append(row["path"].encode())
    compare("jsonl rows", got,
            [(o, n, p.decode("utf-8", "replace")) for o, n, p in want])
    check(exact == [p for _, _, p in want], "jsonl: path or pathBytes gives back every path's bytes")
    check(any(b"\xff" in p or b"\xfe" in p for p in exact), "jsonl: the tree has paths that are not UTF-8")

    # The independent reference of the repository agrees on the set.
    listing = subprocess.run([sys.executable, os.path.join(SCRIPTS, "hostile_reference.py"), root,
                              str(threshold)], check=True, stdout=subprocess.PIPE).stdout.decode()
    theirs = sorted((int(u), bytes.fromhex(h)) for u, h in (l.split("\t") for l in listing.splitlines()))
    check(sorted((n, p) for _, n, p in want) == theirs, "reference walks agree")


def test_as_if_under(binary, root, entries):
    root_b = os.fsencode(root)
    for prefix in ("https://tenant.sharepoint.com/sites/Finance/Shared Documents/Archiv\u00e9 \U0001F4C1",
                   "\\\\nas\\f", "S:"):
        threshold = 120
        done = run(binary, ["--as-if-under", prefix, "-t", str(threshold), root])
        check(done.returncode == 1, f"as-if-under {prefix}: exit {done.returncode}")
        want = expected_rows(entries, threshold, os.fsencode(prefix), root_b)
        compare(f"as if under {prefix}", table_rows(done.stdout, b"\t"), want)
        check(want != expected_rows(entries, threshold), "the prefix changes what is listed")


def test_exit_and_bad_input(binary, root, tmp):
    counts = {}
    every_entry(os.fsencode(root), counts=counts)
    check(counts["hidden"] > 0, "the tree holds hidden entries")
    done = run(binary, ["-t", "32767", root])
    # The hidden entries passed over are told; the verdict stays "none".
    check(done.returncode == 0 and done.stdout == b"Order\tFile Name Length\tFull File Name\n"
          and done.stderr == hidden_note(counts["hidden"]),
          f"nothing found: exit {done.returncode}, stderr {done.stderr!r}")
    done = run(binary, ["-H", "-t", "32767", root])
    check(done.returncode == 0 and done.stderr == b"", f"-H: nothing passed over: {done.stderr!r}")
    plain = os.path.join(root, "plain file")
    missing = os.path.join(root, "no such folder")
    cases = [
        (["-t", "0", root], 'threshold "0" is not a whole number from 1 to 32767'),
        (["-t", "32768", root], 'threshold "32768" is not a whole number from 1 to 32767'),
        (["--threshold=12a", root], 'threshold "12a" is not a whole number from 1 to 32767'),
        (["-t", "-1", root], 'threshold "-1" is not a whole number from 1 to 32767'),
        ([root, "-t"], 'option "-t" needs a value\nTry \'spanwick-scan --help\'.'),
        (["--bogus", root], 'unknown option "--bogus"\nTry \'spanwick-scan --help\'.'),
        (["-xq", root], 'unknown option "-q"\nTry \'spanwick-scan --help\'.'),
        ([""], "an empty folder name"),
        (["-0", "--format", "csv", root], "-0 writes the paths alone: it takes neither --plan nor --format"),
        (["--format", "xml", root], 'format "xml" is not one of tsv, csv, jsonl'),
        ([], "no FOLDER given (name one or more, or --all-fixed-drives)"),
        (["--as-if-under", "X:", root, root], "--as-if-under needs exactly one FOLDER"),
        (["--all-fixed-drives", root], "--all-fixed-drives takes no FOLDER"),
        ([root, missing], f'folder "{missing}" does not exist'),
        ([plain], f'"{plain}" is not a folder'),
    ]
    for args, message in cases:
        done = run(binary, args)
        check(done.returncode == 2, f"{args}: exit {done.returncode}, expected 2")
        check(done.stdout == b"", f"{args}: wrote to stdout")
        check(done.stderr == ("spanwick-scan: " + message + "\n").encode(),
              f"{args}: stderr {done.stderr!r}")
    print(f"ok   {len(cases)} bad inputs")
    # Unreadable as a user: refused before anything is written.
    if os.geteuid() == 0:
        locked = os.path.join(root, "locked")
        done = run(binary, [root, locked], user=NOBODY)
        check(done.returncode == 2 and done.stdout == b"" and
              done.stderr == f'spanwick-scan: cannot read folder "{locked}": Permission denied\n'.encode(),
              f"unreadable start: {done.returncode} {done.stderr!r}")
    out = run(binary, ["--help"])
    check(out.returncode == 0 and b"Usage: spanwick-scan" in out.stdout and b"U+FFFD" in out.stdout, "--help")
    check(b"as a linter's: 0 nothing too long, 1 paths listed, 2 an" in out.stdout and
          b"a folder not read" in out.stdout, "--help tells the exit status")
    out = run(binary, ["--version"])
    check(out.returncode == 0 and out.stdout.startswith(b"spanwick-scan "), "--version")


def test_typed_folders(binary, root, tmp, entries):
    want = table_rows(run(binary, ["-t", "100", root]).stdout, b"\t")
    parent, name = os.path.split(root)
    env = dict(os.environ, HOME=parent)
    for typed, cwd in ((name, parent), ("./x/../" + name + "/", parent), ("~/" + name, "/")):
        done = run(binary, ["-t", "100", typed], cwd=cwd, env=env)
        compare(f"typed folder {typed}", table_rows(done.stdout, b"\t"), want)


def test_unprivileged(binary, root):
    """Folders not read, in the order met, as a user who cannot read
    them, with the system's reason; and the rows that user gets."""
    entries = reference_as(os.fsencode(root), NOBODY)
    done = run(binary, ["-t", "100", root], user=NOBODY)
    # Rows found, but not everywhere looked: the result is incomplete.
    check(done.returncode == 2, f"as nobody: exit {done.returncode}, expected 2")
    compare("rows as nobody", table_rows(done.stdout, b"\t"), expected_rows(entries, 100))
    hexes = subprocess.run([sys.executable, os.path.join(SCRIPTS, "unreadable_reference.py"), root,
                            "--user", str(NOBODY)], check=True, stdout=subprocess.PIPE).stdout.decode()
    not_read = [bytes.fromhex(h) for h in hexes.split()]
    shown = [bytes(b if b >= 0x20 and b != 0x7F else 0x3F for b in p) for p in not_read]
    want = [b"spanwick-scan: cannot read " + p + b": Permission denied" for p in shown]
    want.append(f"spanwick-scan: {len(not_read)} folders could not be read".encode())
    got = without_hidden_note(done.stderr)[0].split(b"\n")
    check(got[-1] == b"", "stderr ends with a line break")
    if check(got[:-1] == want, "folders not read as nobody"):
        print(f"ok   {len(not_read)} folders not read, in order")
    else:
        print("  got:\n    " + "\n    ".join(map(repr, got)) + "\n  want:\n    " +
              "\n    ".join(map(repr, want)), file=sys.stderr)


# The migration check of the README, word for word but for the names.
MIGRATION_CHECK = r"""
"$SCAN" -H --threshold 400 --names sharepoint --format csv \
  --as-if-under 'https://tenant.sharepoint.com/sites/Finance/Shared Documents' \
  "$FOLDER" > "$OUT"
case $? in
  0) echo "every path fits and every name is taken: start the copy" ;;
  1) echo "$(( $(wc -l < "$OUT") - 1 )) paths to shorten or rename first"; exit 1 ;;
  *) echo "the check itself failed"; exit 2 ;;
esac
"""


def test_migration_check(binary, tmp):
    """The README's check, as a user who cannot enter one subfolder that
    holds the only paths too long: the check fails, it never says go. As
    root: those three and a name SharePoint refuses."""
    finance = os.path.join(tmp, "finance")
    locked = os.path.join(finance, "archive")
    os.makedirs(os.path.join(finance, "open"))
    open(os.path.join(finance, "open", "Meeting 10:30.docx"), "w").close()
    os.makedirs(locked)
    deep = os.path.join(locked, "y" * 200)
    os.mkdir(deep)
    for i in range(3):
        open(os.path.join(deep, f"{i}-" + "x" * 200), "w").close()
    os.chmod(finance, 0o755)
    os.chmod(locked, 0o700)
    outs = {}
    for who in ("root", "nobody"):
        out = os.path.join(tmp, f"finance-too-long-{who}.csv")
        if who == "nobody":
            # The user writes the sheet where it may.
            open(out, "w").close()
            os.chown(out, NOBODY, NOBODY)
        # As nobody, the copy that user can reach (see run()).
        scan = binary if who == "root" else REACHABLE_BINARY
        env = dict(os.environ, SCAN=scan, FOLDER=finance, OUT=out)
        done = subprocess.run(["sh", "-c", MIGRATION_CHECK], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=os.path.dirname(scan),
                              **({} if who == "root" else dict(user=NOBODY, group=NOBODY, extra_groups=[])))
        outs[who] = (done.returncode, done.stdout.decode().strip(), done.stderr.decode())
    check(outs["root"][:2] == (1, "4 paths to shorten or rename first"), f"migration check as root: {outs['root']}")
    check(outs["nobody"][:2] == (2, "the check itself failed"), f"migration check as nobody: {outs['nobody']}")
    check(f"cannot read {locked}: Permission denied" in outs["nobody"][2],
          f"migration check as nobody tells the folder: {outs['nobody'][2]!r}")
    print("ok   migration check: as root 3 paths and a name, as nobody the check fails")


def test_mounts(binary, tmp):
    """A folder of shares, each a file system of its own (tmpfs here), with
    proc mounted among them: the shares are searched, proc is not; -x keeps
    to the folder's own and tells each share not entered; a bind mount of
    the folder inside itself is told as a loop, not walked round."""
    shares = os.path.join(tmp, "shares")
    os.mkdir(shares)
    for d in ("finance", "hr", "local", "proc"):
        os.mkdir(os.path.join(shares, d))
    mounted = []

    def mount(args, target):
        done = subprocess.run(["mount"] + args + [target], stderr=subprocess.PIPE)
        if done.returncode == 0:
            mounted.append(target)
        return done.returncode == 0

    try:
        if not (mount(["-t", "tmpfs", "none"], os.path.join(shares, "finance")) and
                mount(["-t", "tmpfs", "none"], os.path.join(shares, "hr")) and
                mount(["-t", "proc", "proc"], os.path.join(shares, "proc"))):
            print("skip mounts: mount refused")
            return
        name = "n" * 120
        for d, count in (("finance", 3), ("hr", 2), ("local", 1)):
            for i in range(count):
                open(os.path.join(shares, d, f"{i}{name}"), "w").close()
        long_rows = lambda out: sorted(p for _, n, p in table_rows(out, b"\t") if n > 100)
        want = sorted(os.fsencode(os.path.join(shares, d, f"{i}{name}"))
                      for d, count in (("finance", 3), ("hr", 2), ("local", 1)) for i in range(count))
        done = run(binary, ["-t", "100", shares])
        check(done.returncode == 1 and done.stderr == b"",
              f"shares mounted below: exit {done.returncode}, stderr {done.stderr!r}")
        check(long_rows(done.stdout) == want, f"shares mounted below: {len(long_rows(done.stdout))} rows of 6")

        # -x, the user's choice: told, and the result is still whole.
        done = run(binary, ["-x", "-t", "100", shares])
        told = sorted(done.stderr.decode().splitlines())
        check(done.returncode == 1, f"-x: exit {done.returncode}, expected 1")
        check(told == sorted([f"spanwick-scan: did not enter {shares}/{d}: another file system "
                              "(-x)" for d in ("finance", "hr")]), f"-x: stderr {told}")
        check(long_rows(done.stdout) == [w for w in want if b"/local/" in w], "-x: only the folder's own rows")

        loop = os.path.join(shares, "local", "again")
        os.mkdir(loop)
        if not mount(["--bind", shares], loop):
            print("skip a loop: bind mount refused")
            return
        done = run(binary, ["-t", "100", shares])
        check(done.returncode == 2, f"a loop: exit {done.returncode}, expected 2")
        check(done.stderr.decode().splitlines() == [
            f"spanwick-scan: did not enter {loop}: a file system loop (a folder above it, mounted again)",
            "spanwick-scan: 1 mount point not entered"], f"a loop: stderr {done.stderr!r}")
        check(long_rows(done.stdout) == want, "a loop: the rows are all there, once")
        print("ok   mounts below a folder: entered, -x tells them, proc passed over, a loop told")
    finally:
        for target in reversed(mounted):
            subprocess.run(["umount", "-l", target])


def make_copy_job_tree(root: str) -> None:
    """What a copy job meets: dot-folders deep enough to matter, node_modules,
    Office's lock files, a snapshot folder, names with a tab, a line break
    and bytes that are not UTF-8."""
    long = "l" * 60
    for d in (f"project/.git/refs/remotes/origin", f"app/node_modules/pkg/lib", ".snapshot/hourly.0",
              "docs", "odd\tname/line\nbreak"):
        os.makedirs(os.path.join(root, d))
    for f in (f"project/.git/refs/remotes/origin/{long}", f"app/node_modules/pkg/lib/{long}.js",
              f".snapshot/hourly.0/{long}", "docs/~$Budget 2027.docx", f"docs/{long}.docx", ".env",
              f"odd\tname/line\nbreak/{long}"):
        open(os.path.join(root, f), "w").close()
    bad = os.path.join(os.fsencode(root), b"bad-\xff-" + b"b" * 40)
    os.mkdir(bad)
    open(os.path.join(bad, b"\xfe" + b"c" * 40), "w").close()


def test_hidden_exclusions_print0(binary, tmp):
    """-H and -E against the reference walk; -0 read back with xargs -0;
    the plan's pathBytes naming real paths."""
    root = os.path.join(tmp, "copy-job")
    os.mkdir(root)
    make_copy_job_tree(root)
    root_b = os.fsencode(root)
    threshold = len(root) + 20
    cases = [
        ([], False, []),
        (["-H"], True, []),
        (["-E", "node_modules", "-E", "~$*.docx"], False, ["node_modules", "~$*.docx"]),
        (["-H", "-E", ".snapshot", "--exclude=node_modules"], True, [".snapshot", "node_modules"]),
        (["-HE", ".git"], True, [".git"]),
    ]
    for options, hidden, excluded in cases:
        counts = {}
        want = expected_rows(every_entry(root_b, hidden, excluded, counts), threshold)
        done = run(binary, options + ["-t", str(threshold), root])
        check(done.returncode == 1, f"{options}: exit {done.returncode}")
        compare(f"copy job {options}", table_rows(done.stdout, b"\t"), want)
        note = hidden_note(counts["hidden"]) if counts["hidden"] else b""
        check(done.stderr == note, f"{options}: stderr {done.stderr!r}, expected {note!r}")
    check(any(b"/.git/" in p for _, _, p in expected_rows(every_entry(root_b, True), threshold)),
          "the hidden folder's deep path is there with -H")

    # NUL-ended, read back through xargs -0: each path whole, in the walk's order.
    want = [p for _, _, p in expected_rows(every_entry(root_b, True), threshold)]
    echo = (f"{shlex.quote(sys.executable)} -c 'import os, sys; "
            "sys.stdout.write(\"\".join(os.fsencode(a).hex() + chr(10) for a in sys.argv[1:]))'")
    done = subprocess.run(["sh", "-c", f'"$0" -H0 -t {threshold} "$1" | xargs -0 {echo}', binary, root],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    got = [bytes.fromhex(h) for h in done.stdout.decode().split()]
    check(done.returncode == 0 and got == want,
          f"-0 through xargs -0: {len(got)} paths of {len(want)}, status {done.returncode} {done.stderr!r}")
    check(any(b"\n" in p for p in got) and any(b"\t" in p for p in got), "-0 keeps tabs and line breaks")
    done = run(binary, ["-0", "-H", "-t", str(threshold), root])
    check(done.stdout == b"".join(p + b"\0" for p in want), "-0 writes the paths and NULs alone")
    prefix = "\\\\nas\\f"
    done = run(binary, ["-0", "-H", "--as-if-under", prefix, "-t", "40", root])
    want_under = [p for _, _, p in expected_rows(every_entry(root_b, True), 40, os.fsencode(prefix), root_b)]
    check(done.stdout == b"".join(p + b"\0" for p in want_under), "-0 --as-if-under: the paths as under PREFIX")

    # The plan in JSON Lines, followed row by row: each path, or its bytes,
    # names a real one when its row is reached, and its new name, or its
    # bytes, is what it is renamed to (the tree is not searched after this).
    done = run(binary, ["--plan", "--format", "jsonl", "-H", "-t", str(threshold), root])
    named = []
    followed = True
    for line in done.stdout.split(b"\n")[:-1]:
        row = json.loads(line)
        if "step" not in row:
            continue
        path = base64.b64decode(row["pathBytes"]) if "pathBytes" in row else row["path"].encode()
        new_name = base64.b64decode(row["newNameBytes"]) if "newNameBytes" in row else row["newName"].encode()
        named.append(path)
        for key, value in (("path", path), ("newName", new_name)):
            if key + "Bytes" in row:
                check(row[key] == value.decode("utf-8", "replace"), f"plan: {key} beside {key}Bytes {row!r}")
        target = os.path.join(os.path.dirname(path), new_name)
        if not os.path.lexists(path) or os.path.lexists(target):
            followed = False
            break
        os.rename(path, target)
    check(named and followed, f"plan jsonl names real paths as each row is reached: {named!r}")
    check(any(b"\xff" in p for p in named), "plan jsonl: a step below a name that is not UTF-8")
    print(f"ok   -H, -E, -0 and pathBytes on a copy job's tree")


def find_xdev(root: str, threshold: int) -> list:
    """What find -xdev lists longer than the threshold, and its status."""
    done = subprocess.run(["find", root, "-xdev", "-mindepth", "1", "-print0"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    paths = [p for p in done.stdout.split(b"\0") if p]
    return sorted(p for p in paths if units(p) > threshold), done.returncode


def test_one_device(binary, tmp):
    """-x beside find -xdev: a tmpfs below is told and not entered, a bind
    mount of a folder of the same file system is entered, and the status
    says only whether paths were listed."""
    root = os.path.join(tmp, "one-device")
    os.mkdir(root)
    make_copy_job_tree(root)
    for d in ("tmpfs", "bound"):
        os.mkdir(os.path.join(root, d))
    mounted = []
    try:
        for args, target in ((["-t", "tmpfs", "none"], "tmpfs"), (["--bind", os.path.join(root, "docs")], "bound")):
            target = os.path.join(root, target)
            if subprocess.run(["mount"] + args + [target], stderr=subprocess.PIPE).returncode != 0:
                print("skip -x beside find -xdev: mount refused")
                return
            mounted.append(target)
        open(os.path.join(root, "tmpfs", "t" * 60), "w").close()
        threshold = len(root) + 20
        theirs, find_status = find_xdev(root, threshold)
        check(find_status == 0, f"find -xdev: status {find_status}")
        check(any(b"/bound/" in p for p in theirs) and not any(b"/tmpfs/" in p for p in theirs),
              "find -xdev enters the bind mount, not the tmpfs")
        done = run(binary, ["-H", "-x", "-t", str(threshold), root])
        ours = sorted(p for _, _, p in table_rows(done.stdout, b"\t"))
        check(ours == theirs, f"-x lists what find -xdev does: {len(ours)} paths, find {len(theirs)}")
        check(done.returncode == 1, f"-x with paths listed: exit {done.returncode}, expected 1")
        check(done.stderr.decode(errors="replace").splitlines() ==
              [f"spanwick-scan: did not enter {root}/tmpfs: another file system (-x)"],
              f"-x tells the tmpfs: {done.stderr!r}")
        # Nothing too long where find -xdev looks: both say so.
        done = run(binary, ["-H", "-x", "-t", "32767", root])
        check(done.returncode == 0, f"-x with nothing too long: exit {done.returncode}, as find's 0")
        # Without -x the tmpfs is entered too.
        done = run(binary, ["-H", "-t", str(threshold), root])
        check(done.returncode == 1 and any(b"/tmpfs/" in p for _, _, p in table_rows(done.stdout, b"\t")),
              "without -x the tmpfs is searched")
        print("ok   -x beside find -xdev: a tmpfs told, a bind mount entered, exit 0/1")
    finally:
        for target in reversed(mounted):
            subprocess.run(["umount", "-l", target])


def test_full_disk(binary, root):
    """Rows to a device that is full: the reason is told, exit 2."""
    with open("/dev/full", "wb") as full:
        done = subprocess.run([binary, "-t", "1", root], stdout=full, stderr=subprocess.PIPE)
    check(done.returncode == 2, f"to /dev/full: exit {done.returncode}, expected 2")
    check(done.stderr.endswith(b"spanwick-scan: cannot write the results: No space left on device\n"),
          f"to /dev/full: stderr {done.stderr[-200:]!r}")


def test_interrupt(binary, tmp, sig=signal.SIGINT):
    """Ctrl+C (or SIGTERM from timeout or a CI job cancelled, SIGHUP from a
    session gone) while the rows fill a pipe nobody reads yet: the search
    stops, exit 128 + the signal's number, and what was written is the head
    of the full listing, in whole rows."""
    name = signal.Signals(sig).name
    many = os.path.join(tmp, "many")
    if not os.path.isdir(many):
        os.mkdir(many)
        for i in range(4000):
            open(os.path.join(many, f"{i:05d}-" + "n" * 150), "w").close()
    want = expected_rows(every_entry(os.fsencode(many)), 100)
    read_end, write_end = os.pipe()
    capacity = fcntl.fcntl(read_end, 1032)  # F_GETPIPE_SZ
    process = subprocess.Popen([binary, "-t", "100", many], stdout=write_end, stderr=subprocess.PIPE)
    os.close(write_end)
    deadline = time.monotonic() + 300
    # The pipe is full: the program cannot go further until it is read.
    while True:
        pending = fcntl.ioctl(read_end, termios.FIONREAD, b"\0\0\0\0")
        if int.from_bytes(pending, sys.byteorder) >= capacity:
            break
        check(process.poll() is None, "the search ended before the pipe filled")
        if time.monotonic() > deadline or process.poll() is not None:
            process.kill()
            return
        time.sleep(0.05)
    process.send_signal(sig)
    chunks = []
    while True:
        chunk = os.read(read_end, 1 << 16)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(read_end)
    err = process.stderr.read()
    status = process.wait()
    got = table_rows(b"".join(chunks), b"\t")
    data = b"".join(chunks)
    check(status == 128 + sig, f"{name}: exit {status}, expected {128 + sig}")
    check(err == b"", f"{name}: stderr {err!r}")
    check(data.endswith(b"\n"), f"{name}: the output ends in a cut row")
    check(0 < len(got) < len(want), f"{name}: {len(got)} of {len(want)} rows")
    compare(f"rows before {name}", got, want[:len(got)])


def test_interrupt_leaves_hung_open(binary, shim, tmp):
    """Ctrl+C while a reader ahead of the walk is stuck opening a folder the
    walk never reached (a share whose server is gone; here the preloaded
    shim, which also makes the tree look like FUSE so that the program reads
    ahead from the start): the rows and the status are out, and the process
    ends without waiting for that open, which still blocks."""
    top = os.path.join(tmp, "stuck")
    os.mkdir(top)
    for name in ("one", "two"):
        os.mkdir(os.path.join(top, name))
    # The walk goes through the folders in the order the system lists them:
    # the first holds the rows, the second is the one whose open hangs.
    rows_folder, hung = os.listdir(top)
    for i in range(4000):
        open(os.path.join(top, rows_folder, f"{i:05d}-" + "n" * 150), "w").close()
    want = expected_rows(every_entry(os.fsencode(top)), 100)
    mark = os.path.join(tmp, "open-hangs")
    gate = os.path.join(tmp, "open-may-return")
    env = dict(os.environ, LD_PRELOAD=shim, HANG_OPEN_NAME=hung, HANG_OPEN_MARK=mark,
               HANG_OPEN_GATE=gate, HANG_OPEN_FUSE="1",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    read_end, write_end = os.pipe()
    capacity = fcntl.fcntl(read_end, 1032)  # F_GETPIPE_SZ
    process = subprocess.Popen([binary, "-t", "100", top], stdout=write_end, stderr=subprocess.PIPE,
                               env=env)
    os.close(write_end)
    deadline = time.monotonic() + 300
    # The walk waits on the full pipe, a reader in the open that hangs.
    while True:
        pending = fcntl.ioctl(read_end, termios.FIONREAD, b"\0\0\0\0")
        if int.from_bytes(pending, sys.byteorder) >= capacity and os.path.exists(mark):
            break
        if not check(process.poll() is None and time.monotonic() < deadline,
                     "hung open: the pipe filled and the open of the second folder began"):
            process.kill()
            process.wait()
            os.close(read_end)
            return
        time.sleep(0.05)
    process.send_signal(signal.SIGINT)
    chunks = []
    reader = threading.Thread(target=read_all, args=(read_end, chunks))
    reader.start()
    try:
        status = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        check(False, "hung open: the process still waits for the open 60 s after Ctrl+C")
        open(gate, "w").close()
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        reader.join()
        os.close(read_end)
        return
    err = process.stderr.read()
    reader.join()
    os.close(read_end)
    data = b"".join(chunks)
    got = table_rows(data, b"\t")
    check(not os.path.exists(mark + ".returned"), "hung open: the open returned")
    check(status == 130, f"hung open: exit {status}, expected 130")
    check(err == b"", f"hung open: stderr {err!r}")
    check(data.endswith(b"\n"), "hung open: the output ends in a cut row")
    check(0 < len(got) < len(want), f"hung open: {len(got)} of {len(want)} rows")
    compare("rows before Ctrl+C, an open hanging", got, want[:len(got)])
    open(gate, "w").close()


def share_with_a_folder_that_does_not_answer(tmp, name):
    """A tree of three folders, in the order the system lists them: rows, the
    one whose open never answers (under the shim), rows again. Returns the
    tree, the first folder, the silent one, and the rows expected of the
    other two."""
    top = os.path.join(tmp, name)
    os.mkdir(top)
    for folder in ("p", "q", "r"):
        os.mkdir(os.path.join(top, folder))
    first, silent, last = os.listdir(top)
    for folder, count in ((first, 30), (silent, 5), (last, 20)):
        for i in range(count):
            open(os.path.join(top, folder, f"{i:03d}-" + "n" * 150), "w").close()
    below = os.fsencode(os.path.join(top, silent)) + b"/"
    entries = [e for e in every_entry(os.fsencode(top)) if not e[1].startswith(below)]
    return top, first, silent, expected_rows(entries, 100)


def test_share_that_does_not_answer(binary, shim, tmp):
    """A share one of whose folders never answers its open (the preloaded
    shim makes every file system look like FUSE, so that every folder is
    read by a worker, and blocks the open of that one): with --timeout it is
    passed over, told and counted, the rest listed exactly and in order;
    without, Ctrl+C, SIGTERM and SIGHUP end the wait, every row found before
    it already in the pipe while the program waits. Either way the process
    ends without the stuck open, naming its folder."""
    cases = [
        # (name, --timeout, signal sent once the open hangs, exit status)
        ("timeout", "1", None, 2),
        ("Ctrl+C", "0", signal.SIGINT, 130),
        ("SIGTERM", "0", signal.SIGTERM, 143),
        ("SIGHUP", "0", signal.SIGHUP, 129),
    ]
    for name, timeout, sig, want_status in cases:
        label = "share not answering, " + name
        tree = "silent-" + name.replace("+", "")
        top, first, silent, want = share_with_a_folder_that_does_not_answer(tmp, tree)
        silent_path = os.path.join(top, silent)
        mark = os.path.join(tmp, tree + "-open-hangs")
        gate = os.path.join(tmp, tree + "-open-may-return")
        env = dict(os.environ, LD_PRELOAD=shim, HANG_OPEN_NAME=silent, HANG_OPEN_MARK=mark,
                   HANG_OPEN_GATE=gate, HANG_OPEN_FUSE="1",
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        read_end, write_end = os.pipe()
        process = subprocess.Popen([binary, "-t", "100", "--timeout", timeout, top], stdout=write_end,
                                   stderr=subprocess.PIPE, env=env)
        os.close(write_end)
        chunks = []
        reader = threading.Thread(target=read_all, args=(read_end, chunks))
        reader.start()
        if sig is not None:
            # The rows of the first folder reach the pipe while the walk
            # waits for the silent one, long before any 64 KiB fills.
            first_rows = sum(1 for r in want if r[2].startswith(os.fsencode(os.path.join(top, first)) + b"/"))
            deadline = time.monotonic() + 300
            while True:
                got = table_rows(b"".join(chunks), b"\t") if chunks else []
                if os.path.exists(mark) and len(got) >= first_rows:
                    break
                if not check(process.poll() is None and time.monotonic() < deadline,
                             f"{label}: the rows before the silent folder reached the pipe while it waits"):
                    break
                time.sleep(0.05)
            check(process.poll() is None, f"{label}: still waiting when the signal is sent")
            process.send_signal(sig)
        try:
            status = process.wait(timeout=300)
        except subprocess.TimeoutExpired:
            check(False, f"{label}: the process did not end")
            process.kill()
            status = process.wait()
        err = process.stderr.read().decode("utf-8", "replace")
        reader.join()
        os.close(read_end)
        got = table_rows(b"".join(chunks), b"\t")
        check(status == want_status, f"{label}: exit {status}, expected {want_status}; stderr {err!r}")
        check(not os.path.exists(mark + ".returned"), f"{label}: the open returned")
        check(f"spanwick-scan: ended still waiting for {silent_path}\n" in err,
              f"{label}: the folder still waited for is named: {err!r}")
        if sig is None:
            check(f"spanwick-scan: did not answer within 1 s: {silent_path}\n" in err,
                  f"{label}: the silent folder is told: {err!r}")
            check("spanwick-scan: 1 folder could not be read\n" in err, f"{label}: counted: {err!r}")
            compare(label, got, want)
        else:
            check("did not answer" not in err, f"{label}: nothing told as not answering: {err!r}")
            compare(label, got, want[:len(got)])
            check(len(got) >= first_rows, f"{label}: {len(got)} rows, the first folder's {first_rows}")
        open(gate, "w").close()


def test_typed_folder_that_does_not_answer(binary, shim, tmp):
    """The FOLDER typed is itself on a share that does not answer: its check
    is given up after --timeout (exit 2, one line naming it) or ends at
    Ctrl+C (130), nothing written, the process not held by the open."""
    top = os.path.join(tmp, "silent-start")
    os.mkdir(top)
    open(os.path.join(top, "f" * 150), "w").close()
    for timeout, sig, want_status in (("1", None, 2), ("0", signal.SIGINT, 130)):
        label = f"typed folder not answering, --timeout {timeout}"
        mark = os.path.join(tmp, f"silent-start-{timeout}-open-hangs")
        gate = os.path.join(tmp, f"silent-start-{timeout}-open-may-return")
        env = dict(os.environ, LD_PRELOAD=shim, HANG_OPEN_NAME="silent-start", HANG_OPEN_MARK=mark,
                   HANG_OPEN_GATE=gate, HANG_OPEN_FUSE="1",
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        process = subprocess.Popen([binary, "-t", "100", "--timeout", timeout, top], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env)
        if sig is not None:
            deadline = time.monotonic() + 300
            while not os.path.exists(mark) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            process.send_signal(sig)
        try:
            out, err = process.communicate(timeout=300)
        except subprocess.TimeoutExpired:
            check(False, f"{label}: the process did not end")
            process.kill()
            out, err = process.communicate()
        check(process.returncode == want_status, f"{label}: exit {process.returncode}, expected {want_status}")
        check(out == b"", f"{label}: nothing written, got {out[:200]!r}")
        if sig is None:
            want_err = f'spanwick-scan: folder "{top}" did not answer within 1 s\n'.encode()
            check(err == want_err, f"{label}: stderr {err!r}")
        open(gate, "w").close()
    print("ok   typed folder not answering: given up after --timeout, or at Ctrl+C")


def read_all(fd, into):
    while True:
        try:
            chunk = os.read(fd, 1 << 16)
        except OSError:
            return
        if not chunk:
            return
        into.append(chunk)


def test_terminal(binary, root, entries):
    """stdout on a terminal: the same rows; stderr on a terminal: a
    progress line that rewrites itself and is blanked at the end."""
    want = expected_rows(entries, 100)
    for where in ("stdout", "stderr"):
        master, slave = pty.openpty()
        tty.setraw(slave)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, (24).to_bytes(2, "little") + (60).to_bytes(2, "little") + bytes(4))
        chunks = []
        reader = threading.Thread(target=read_all, args=(master, chunks))
        reader.start()
        kw = {"stdout": slave, "stderr": subprocess.PIPE} if where == "stdout" else \
             {"stdout": subprocess.PIPE, "stderr": slave}
        process = subprocess.Popen([binary, "-t", "100", root], **kw)
        os.close(slave)
        piped = (process.stdout if where == "stderr" else process.stderr).read()
        status = process.wait()
        reader.join()
        os.close(master)
        shown = b"".join(chunks)
        check(status == 1, f"{where} on a terminal: exit {status}")
        if where == "stdout":
            # A terminal gets a name's control characters (C0, DEL, C1) as "?".
            visible = [(order, length, re.sub(rb"[\x00-\x1f\x7f]|\xc2[\x80-\x9f]", b"?", path))
                       for order, length, path in want]
            compare("rows to a terminal", table_rows(shown, b"\t"), visible)
            check(without_hidden_note(piped)[0] == b"", "no progress when stderr is no terminal")
            continue
        compare("rows beside a progress line", table_rows(piped, b"\t"), want)
        shown, hidden = without_hidden_note(shown)
        check(hidden is not None, "the hidden entries are told after the progress line")
        lines = shown.split(b"\r")
        check(shown.startswith(b"\r") and shown.endswith(b"\r") and b"\n" not in shown,
              f"progress rewrites one line: {shown[:80]!r}")
        check(len(lines) >= 3 and lines[-2].strip(b" ") == b"", "progress blanked at the end")
        for line in lines[1:-2]:
            check(len(line.decode("utf-8", "replace")) <= 59, f"progress fits 60 columns: {line!r}")
        check(any(b" found: " in line for line in lines), "progress shows the counts and a folder")
        print(f"ok   progress line, {len(lines) - 2} updates")


def columns(text: str) -> int:
    """What a terminal gives `text`: two columns for an East Asian wide or
    fullwidth character, none for a combining mark, one for any other."""
    n = 0
    for ch in text:
        if unicodedata.combining(ch) or unicodedata.category(ch) in ("Mn", "Me"):
            continue
        n += 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
    return n


def test_terminal_columns(binary, tmp):
    """Japanese names (two columns a character) on an 80-column terminal:
    every progress line, padding included, fits in 79 columns, so none
    wraps and leaves an old line on the screen."""
    root = os.path.join(tmp, "jp")
    level = root
    for depth in range(6):
        level = os.path.join(level, f"{depth}" + "\u65e5\u672c\u8a9e\u306e\u8cc7\u6599" * 3)
        os.makedirs(level)
        for i in range(70):
            open(os.path.join(level, f"\u30d5\u30a1\u30a4\u30eb{i}"), "w").close()
    master, slave = pty.openpty()
    tty.setraw(slave)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, (24).to_bytes(2, "little") + (80).to_bytes(2, "little") + bytes(4))
    chunks = []
    reader = threading.Thread(target=read_all, args=(master, chunks))
    reader.start()
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    process = subprocess.Popen([binary, "-t", "1", root], stdout=subprocess.DEVNULL, stderr=slave, env=env)
    os.close(slave)
    status = process.wait()
    reader.join()
    os.close(master)
    shown = b"".join(chunks).decode("utf-8", "replace")
    check(status == 1, f"Japanese names on a terminal: exit {status}")
    lines = shown.split("\r")
    japanese = [line for line in lines if "\u8cc7" in line]
    widest = max(columns(line) for line in lines)
    check(japanese, "the progress line showed a Japanese folder")
    check(widest <= 79, f"progress line of {widest} columns on an 80-column terminal: "
                        f"{max(lines, key=columns)!r}")
    print(f"ok   progress line in terminal columns: {len(japanese)} Japanese, widest {widest} of 79")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary")
    parser.add_argument("--scripts")
    parser.add_argument("--reference")
    parser.add_argument("--user", type=int)
    parser.add_argument("--hang-open-shim")
    args = parser.parse_args()
    if args.reference:
        if args.user is not None:
            os.setgroups([])
            os.setgid(args.user)
            os.setuid(args.user)
        for n, path in every_entry(os.fsencode(args.reference)):
            print(n, path.hex())
        return
    global SCRIPTS
    SCRIPTS = args.scripts
    binary = os.path.abspath(args.binary)
    tmp = tempfile.mkdtemp(prefix="spanwick-scan-e2e-")
    os.chmod(tmp, 0o755)
    try:
        global REACHABLE_BINARY
        REACHABLE_BINARY = os.path.join(tmp, "bin", os.path.basename(binary))
        os.mkdir(os.path.dirname(REACHABLE_BINARY))
        shutil.copy2(binary, REACHABLE_BINARY)
        os.chmod(REACHABLE_BINARY, 0o755)
        root = os.path.join(tmp, "tree")
        os.mkdir(root)
        made = subprocess.run([sys.executable, os.path.join(SCRIPTS, "make_hostile_tree.py"), root],
                              check=True, stdout=subprocess.PIPE).stdout
        print("tree:", made.decode().strip())
        entries = every_entry(os.fsencode(root))
        test_formats(binary, root, entries)
        test_as_if_under(binary, root, entries)
        test_exit_and_bad_input(binary, root, tmp)
        test_typed_folders(binary, root, tmp, entries)
        test_hidden_exclusions_print0(binary, tmp)
        if os.geteuid() == 0:
            test_unprivileged(binary, root)
            test_migration_check(binary, tmp)
            test_mounts(binary, tmp)
            test_one_device(binary, tmp)
        else:
            print("skip as nobody: needs root")
        if os.path.exists("/dev/full"):
            test_full_disk(binary, root)
        else:
            print("skip a full disk: no /dev/full")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            test_interrupt(binary, tmp, sig)
        if args.hang_open_shim:
            test_interrupt_leaves_hung_open(binary, os.path.abspath(args.hang_open_shim), tmp)
            test_share_that_does_not_answer(binary, os.path.abspath(args.hang_open_shim), tmp)
            test_typed_folder_that_does_not_answer(binary, os.path.abspath(args.hang_open_shim), tmp)
        else:
            print("skip Ctrl+C beside an open that hangs: no --hang-open-shim")
        test_terminal(binary, root, entries)
        test_terminal_columns(binary, tmp)
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", tmp])
        shutil.rmtree(tmp, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} failures", file=sys.stderr)
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
