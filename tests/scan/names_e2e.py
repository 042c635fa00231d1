#!/usr/bin/env python3
"""spanwick-scan --names on real trees, against a reference of its own: the
entries find(1) lists, each name judged here by the destinations' rules as
their documents state them (Windows' "Naming Files, Paths, and Namespaces",
SharePoint's and OneDrive's "Restrictions and limitations"), written apart
from the program's code.

    names_e2e.py --binary spanwick-scan --scripts tests/scripts

The trees: one seeded with a name for each rule (files and folders, at the
top and below it), the hostile tree (tests/scripts/make_hostile_tree.py:
control characters, blanks at the ends, bytes that are not UTF-8, ...) and
an everyday one (tests/scripts/make_tree.py). Two names of one folder that
differ only in case: either may be the one listed, as the folder lists them;
the other is named in its Problem.
"""
import argparse
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)
    return ok


# ---- the reference ----------------------------------------------------------

REFUSED = set('"*:<>?\\|') | {chr(c) for c in range(1, 32)}
DEVICES = {"CON", "PRN", "AUX", "NUL"} | {p + d for p in ("COM", "LPT") for d in "123456789\u00b9\u00b2\u00b3"}
SHAREPOINT_NAMES = {".lock", "desktop.ini"}
SHAREPOINT_DEVICES = {"COM0", "LPT0"}


def is_utf8(raw: bytes) -> bool:
    try:
        raw.decode("utf-8", "strict")
        return True
    except UnicodeDecodeError:
        return False


def name_problems(raw: bytes, sharepoint: bool, top_folder: bool):
    text = raw.decode("utf-8", "surrogateescape")
    problems = []
    seen = []
    for ch in text:
        if ch in REFUSED and ch not in seen:
            seen.append(ch)
    for ch in seen:
        problems.append('invalid character "%s"' % ch if ord(ch) >= 32 else "invalid character U+%04X" % ord(ch))
    if sharepoint and text.startswith(" "):
        problems.append("begins with a space")
    if text.endswith("."):
        problems.append("ends with a dot")
    if text.endswith(" "):
        problems.append("ends with a space")
    stem = text.split(".", 1)[0].rstrip(" ")
    upper_ascii = "".join(c.upper() if c.isascii() else c for c in stem)
    if upper_ascii in DEVICES:
        problems.append("reserved name")
    twin_slot = len(problems)
    if not is_utf8(raw):
        problems.append("not valid UTF-8")
    lower = "".join(c.lower() if c.isascii() else c for c in text)
    if sharepoint and (lower in SHAREPOINT_NAMES or upper_ascii in SHAREPOINT_DEVICES or "_vti_" in lower
                       or text.startswith("~$") or (top_folder and lower == "forms")):
        problems.append("blocked on SharePoint")
    return problems, twin_slot


def case_key(raw: bytes) -> str:
    """Windows' comparison: each UTF-16 unit upcased alone (a character
    whose uppercase is several, such as ß, stays)."""
    out = []
    for ch in raw.decode("utf-8", "surrogateescape"):
        up = ch.upper()
        out.append(up if len(up) == 1 and ord(ch) < 0x10000 and ord(up) < 0x10000 else ch)
    return "".join(out)


def utf16_units(raw: bytes) -> int:
    return len(raw.decode("utf-8", "replace").encode("utf-16-le")) // 2


def listing(root: bytes):
    """Every entry the program walks: hidden ones and what is below them left
    out, links not followed, no other file system entered."""
    out = subprocess.run([b"find", root, b"-mindepth", b"1", b"-xdev",
                          b"(", b"-name", b".*", b"-prune", b")", b"-o", b"-printf", b"%y %p\\0"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return [(entry[:1] == b"d", entry[2:]) for entry in out.split(b"\0") if entry]


def reference(root: bytes, threshold: int, sharepoint: bool):
    """{path: (length, [problems], twin group or None)}: the rows expected;
    a twin group is the names of one folder that are one to Windows."""
    prefix = root.rstrip(b"/") + b"/"
    entries = listing(root)
    groups = {}
    for _, path in entries:
        parent, name = path.rsplit(b"/", 1)
        groups.setdefault((parent, case_key(name)), []).append(name)
    rows = {}
    for is_dir, path in entries:
        parent, name = path.rsplit(b"/", 1)
        length = utf16_units(path)
        problems, twin_slot = name_problems(name, sharepoint, is_dir and parent + b"/" == prefix)
        if length > threshold:
            problems.insert(0, "too long")
            twin_slot += 1
        group = groups[(parent, case_key(name))]
        if problems or len(group) > 1:
            rows[path] = (length, problems, twin_slot, group if len(group) > 1 else None)
    return rows


# ---- the program ------------------------------------------------------------

def scan(binary, args):
    return subprocess.run([binary] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def read_rows(out: bytes):
    text = out.decode("utf-8", "surrogateescape")
    rows = list(csv.reader(io.StringIO(text, newline=""), dialect="excel-tab"))
    assert rows[0] == ["Order", "File Name Length", "Problem", "Full File Name"], rows[0]
    return [(int(order), int(length), problem, path.encode("utf-8", "surrogateescape"))
            for order, length, problem, path in rows[1:]]


TWIN = "same name but for case as "


def compare(binary, tree: bytes, threshold: int, destination: str):
    what = "%s --names %s at %d" % (os.path.basename(tree).decode(), destination, threshold)
    result = scan(binary, ["--names", destination, "-t", str(threshold), tree])
    got = read_rows(result.stdout)
    check([order for order, _, _, _ in got] == list(range(1, len(got) + 1)), what + ": rows numbered in order")
    expected = reference(tree, threshold, destination == "sharepoint")
    listed = {}
    for _, length, problem, path in got:
        listed[path] = (length, problem.split("; "))
    mismatches = []
    twins = {}
    for path, (length, problems, twin_slot, group) in expected.items():
        shown = listed.pop(path, None)
        parent = path.rsplit(b"/", 1)[0]
        if group is not None:
            twins.setdefault((parent, tuple(sorted(group))), []).append((path, shown))
        if shown is None:
            if problems:
                mismatches.append(("missing", path, problems))
            continue
        # The twin's words are checked with its group.
        words = [w for w in shown[1] if not w.startswith(TWIN)]
        if shown[0] != length or words != problems:
            mismatches.append(("listed as", path, shown, "expected", length, problems))
        elif group is not None and len(words) != len(shown[1]):
            at = shown[1].index(next(w for w in shown[1] if w.startswith(TWIN)))
            if at != twin_slot:
                mismatches.append(("twin told out of place", path, shown[1]))
    for path, shown in listed.items():
        mismatches.append(("not expected", path, shown))
    # In each group of twins every name but one names one that is kept.
    for (parent, group), members in twins.items():
        told = [(path, shown) for path, shown in members
                if shown and any(w.startswith(TWIN) for w in shown[1])]
        kept = [path.rsplit(b"/", 1)[1] for path, _ in members if (path, _) not in told]
        named = [next(w for w in shown[1] if w.startswith(TWIN))[len(TWIN):].encode("utf-8", "surrogateescape")
                 for _, shown in told]
        if len(told) != len(group) - 1 or len(kept) != 1 or any(n != kept[0] for n in named):
            mismatches.append(("twins", parent, group, [p for p, _ in told], named))
    if not check(not mismatches, what + ": %d rows as the reference has them" % len(got)):
        for m in mismatches[:12]:
            print("   ", m)
    incomplete = b"could not be read" in result.stderr
    check(result.returncode == (2 if incomplete else 1 if got else 0), what + ": exit status")
    return got


def read_plan(out: bytes):
    text = out.decode("utf-8", "surrogateescape")
    rows = list(csv.reader(io.StringIO(text, newline=""), dialect="excel-tab"))
    assert rows[0] == ["Step", "Shorten By", "Name Length", "Fixes", "New Name", "Full File Name"], rows[0]
    steps, leftovers, i = [], [], 1
    while i < len(rows) and rows[i]:
        number, cut, length, fixes, new, path = rows[i]
        assert int(number) == len(steps) + 1
        steps.append((int(cut), int(length), int(fixes), new.encode("utf-8", "surrogateescape"),
                      path.encode("utf-8", "surrogateescape")))
        i += 1
    if i < len(rows):
        assert rows[i] == [] and rows[i + 1] == ["Over By", "Full File Name"], rows[i:i + 2]
        leftovers = [(int(over), path.encode("utf-8", "surrogateescape")) for over, path in rows[i + 2:]]
    return steps, leftovers


def rename_at(path: bytes, new: bytes):
    """Renames `path` to `new` in its folder, one directory at a time, so
    that paths deeper than PATH_MAX are reached too."""
    names = path.lstrip(b"/").split(b"/")
    fd = os.open(b"/", os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in names[:-1]:
            nxt = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
            os.close(fd)
            fd = nxt
        # Never over a name that is there: the plan's names are free.
        os.stat(new, dir_fd=fd, follow_symlinks=False)
        raise FileExistsError(new)
    except FileNotFoundError:
        os.rename(names[-1], new, src_dir_fd=fd, dst_dir_fd=fd)
    finally:
        os.close(fd)


def carry_out(binary, tree: bytes, threshold: int, destination: str, by_script=False):
    """Plans with --names, carries every step out in its order (each step's
    path is as it is by then; or by the plan's own sh script), and searches
    again: only the leftovers are listed, each too long by what the plan
    said and refused for nothing else. The script's --undo then puts every
    name back."""
    what = "%s --plan --names %s at %d" % (os.path.basename(tree).decode(), destination, threshold)
    before = scan(binary, ["--names", destination, "-t", str(threshold), tree])
    planned = scan(binary, ["--plan", "--names", destination, "-t", str(threshold), tree])
    if not check(planned.returncode == before.returncode, what + ": exit status as without --plan"):
        return None
    listed = read_rows(before.stdout)
    steps, leftovers = read_plan(planned.stdout)
    refused = sum(1 for _, _, problem, _ in listed if problem != "too long")
    check(len(steps) >= refused and len(steps) <= len(listed),
          what + ": %d rows (%d refused), %d steps, %d left over" % (len(listed), refused, len(steps), len(leftovers)))
    short = [(path, new, cut) for cut, length, _, new, path in steps if cut > 0 and utf16_units(new) > length - cut]
    if not check(not short, what + ": every new name is as many units shorter as its step says"):
        print("   ", short[:5])
        return None
    if by_script:
        # The plan's own script, run by sh, as a user would.
        script = os.path.join(os.fsdecode(tree) + ".plan.sh")
        with open(script, "wb") as f:
            f.write(scan(binary, ["--plan", "--names", destination, "-t", str(threshold), "--script", "sh",
                                  tree]).stdout)
        names_before = sorted(path for _, path in listing(tree))
        ran = subprocess.run(["sh", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if not check(ran.returncode == 0, what + ": the sh script carries the plan out"):
            print("   ", ran.stderr[-300:])
            return None
    else:
        for _, _, _, new, path in steps:
            rename_at(path, new)
    after = scan(binary, ["--names", destination, "-t", str(threshold), tree])
    got = sorted((length, problem, path) for _, length, problem, path in read_rows(after.stdout))
    expected = sorted((threshold + over, "too long", path) for over, path in leftovers)
    if not check(got == expected, what + ": searched again, only the leftovers are listed, over as planned"):
        for line in sorted(set(got) ^ set(expected))[:10]:
            print("   ", "listed " if line in got else "missing", line)
    check(after.returncode == (2 if b"could not be read" in after.stderr else 1 if leftovers else 0),
          what + ": exit status after the renames")
    if by_script:
        undone = subprocess.run(["sh", script, "--undo"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(undone.returncode == 0 and sorted(path for _, path in listing(tree)) == names_before,
              what + ": the script's --undo puts every name back")
    return steps


SEEDED = [
    # (path below the tree, is a folder)
    (b"Meeting 10:30.docx", False), (b"What?.txt", False), (b'say "hi"', False),
    (b"a<b>c|d*e", False), (b"back\\slash", False), (b"bell\x07", False),
    (b"Draft.", False), (b"Budget ", False), (b" leading", False), (b"Old folder.", True),
    (b"CON", False), (b"prn.txt", False), (b"CON.tar.gz", False), (b"con .txt", False),
    ("COM\u00b9".encode(), False), (b"lpt9", True), (b"LPT0", False), (b"com0.log", False),
    (b"COM10", False),
    (b"Report.docx", False), (b"report.docx", False), ("\u00c4rger".encode(), False),
    ("\u00e4rger".encode(), False), ("stra\u00dfe".encode(), False), (b"STRASSE", False),
    (b"caf\xe9.txt", False), (b"\xff\xfe", True),
    (b"desktop.ini", False), (b"Desktop.INI.bak", False), (b"my_vti_cnf.txt", False),
    (b"~$Budget.xlsx", False), (b"forms", True), (b"sub", True), (b"sub/Forms", True),
    (b"sub/forms.txt", False), (b"sub/~$lock", False), (b"sub/Sub", True),
    (b"sub/SUB", False), (b".hidden", True), (b".hidden/CON", False),
    (b"sub/" + b"long" * 30, True), (b"sub/" + b"long" * 30 + b"/" + b"name" * 20 + b".txt", False),
    (b"fine.txt", False), (b"Projects", True), (b"Projects/2024 Q1", True),
]


def make_seeded(tree: bytes):
    os.mkdir(tree)
    for path, is_dir in SEEDED:
        full = tree + b"/" + path
        if is_dir:
            os.mkdir(full)
        else:
            open(full, "wb").close()
    # .lock, as SharePoint refuses it, is hidden here and never listed.
    open(tree + b"/.lock", "wb").close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--scripts", required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    tmp = tempfile.mkdtemp(prefix="spanwick-names-e2e-")
    os.chmod(tmp, 0o755)
    try:
        seeded = os.fsencode(os.path.join(tmp, "seeded"))
        make_seeded(seeded)
        for destination in ("windows", "sharepoint"):
            rows = compare(binary, seeded, 200, destination)
            problems = {path[len(seeded) + 1:]: problem for _, _, problem, path in rows}
            # Rules the reference shares with the program are checked
            # against the documents' own examples too.
            check(problems.get(b"CON.tar.gz") == "reserved name" and problems.get(b"con .txt") == "reserved name"
                  and b"COM10" not in problems and b".hidden/CON" not in problems and b".lock" not in problems,
                  "seeded --names %s: device names with extensions, hidden entries passed over" % destination)
            check((b"LPT0" in problems) == (destination == "sharepoint"),
                  "seeded --names %s: LPT0 is SharePoint's, not Windows'" % destination)
            check((b"forms" in problems) == (destination == "sharepoint") and b"sub/Forms" not in problems,
                  "seeded --names %s: forms only at the top, only on SharePoint" % destination)
            check(sum(1 for name in (b"STRASSE", "stra\u00dfe".encode()) if name in problems) == 0,
                  "seeded --names %s: ß and SS are two names" % destination)
            check(sum(1 for name in ("\u00c4rger".encode(), "\u00e4rger".encode()) if name in problems) == 1,
                  "seeded --names %s: Ä and ä are one" % destination)
        long_only = scan(binary, ["--names", "windows", "-t", "60", seeded + b"/Projects"])
        check(long_only.returncode == 0 and read_rows(long_only.stdout) == [],
              "a folder with nothing refused and nothing too long: exit status 0, no rows")
        hostile = os.fsencode(os.path.join(tmp, "hostile"))
        os.mkdir(hostile)
        subprocess.run([sys.executable, os.path.join(args.scripts, "make_hostile_tree.py"), hostile],
                       check=True, stdout=subprocess.DEVNULL)
        everyday = os.fsencode(os.path.join(tmp, "everyday"))
        os.mkdir(everyday)
        subprocess.run([sys.executable, os.path.join(args.scripts, "make_tree.py"), everyday, "31"],
                       check=True, stdout=subprocess.DEVNULL)
        for tree in (hostile, everyday):
            for destination in ("windows", "sharepoint"):
                compare(binary, tree, 255, destination)
        # The plans carried out: each tree made afresh for each run.
        runs = [("seeded", 200, "windows", False), ("seeded", 120, "sharepoint", True),
                ("hostile", 255, "windows", True), ("hostile", 200, "sharepoint", False),
                ("everyday", 90, "sharepoint", True)]
        for n, (kind, threshold, destination, by_script) in enumerate(runs):
            tree = os.fsencode(os.path.join(tmp, "%s-%d" % (kind, n)))
            if kind == "seeded":
                make_seeded(tree)
            else:
                os.mkdir(tree)
                script = "make_hostile_tree.py" if kind == "hostile" else "make_tree.py"
                subprocess.run([sys.executable, os.path.join(args.scripts, script), tree]
                               + ([] if kind == "hostile" else ["31"]), check=True, stdout=subprocess.DEVNULL)
            carry_out(binary, tree, threshold, destination, by_script)
    finally:
        subprocess.run(["chmod", "-R", "u+rwx", tmp])
        shutil.rmtree(tmp, ignore_errors=True)
    if FAILURES:
        print("%d failures" % len(FAILURES), file=sys.stderr)
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
