#!/usr/bin/env python3
"""The renaming plan carried out for real: spanwick-scan --plan on a tree,
its rows followed top to bottom as a person would (each row's path there
when it is reached, its New Name as short as the row says, at least --keep
units, and free in its folder ignoring case), then the tree searched again:
what is listed must be the plan's leftovers, by their paths after the plan,
each over by what the plan said, and nothing else. Then the same plan as a
sh script (--script sh), run for real on a fresh tree: its dry run changes
nothing, its run renames what the table says, a second run stops without
renaming anything, and its undo puts every name back (the same inodes under
the same paths); and on a tree of names that need every kind of quoting.

    plan_e2e.py --binary spanwick-scan --scripts tests/scripts      the tests' trees
    plan_e2e.py --binary spanwick-scan --tree DIR -t 255 [--as-if-under P]
                                                  a tree of your own, changed in place

The tests' trees are the hostile tree (tests/scripts/make_hostile_tree.py:
names of every kind, a chain deeper than PATH_MAX, folders that cannot be
read) and a seeded everyday tree (tests/scripts/make_tree.py), each at a few
thresholds and as if under a longer folder. Renames go through directory
descriptors, so that names deeper than PATH_MAX are reached too.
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


def scan(binary, args):
    return subprocess.run([binary] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def table(out: bytes):
    """The TSV as a spreadsheet reads it; names keep their bytes."""
    text = out.decode("utf-8", "surrogateescape")
    return list(csv.reader(io.StringIO(text, newline=""), dialect="excel-tab"))


def read_plan(out: bytes):
    rows = table(out)
    assert rows[0] == ["Step", "Shorten By", "Name Length", "Fixes", "New Name", "Full File Name"], rows[0]
    steps, leftovers, i = [], [], 1
    while i < len(rows) and rows[i]:
        number, cut, length, fixes, new, path = rows[i]
        assert int(number) == len(steps) + 1
        steps.append((int(cut), int(length), int(fixes), new, path))
        i += 1
    if i < len(rows):
        assert rows[i] == [] and rows[i + 1] == ["Over By", "Full File Name"], rows[i:i + 2]
        leftovers = [(int(over), path) for over, path in rows[i + 2:]]
    return steps, leftovers


def units(text: str) -> int:
    """UTF-16 units, a byte that is not UTF-8 one unit (as U+FFFD)."""
    decoded = os.fsencode(text).decode("utf-8", "replace")
    return len(decoded.encode("utf-16-le")) // 2


def read_rows(out: bytes):
    rows = table(out)
    assert rows[0] == ["Order", "File Name Length", "Full File Name"], rows[0]
    return [(int(length), path) for _, length, path in rows[1:]]


def parts(path: str, root: str, separator: str):
    assert path.startswith(root), (path, root)
    return path[len(root):].split(separator)


def open_folder(disk_root: bytes, names):
    """A descriptor of disk_root/names[0]/..., one directory at a time."""
    fd = os.open(disk_root, os.O_RDONLY | os.O_DIRECTORY)
    for name in names:
        try:
            nxt = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
        finally:
            os.close(fd)
        fd = nxt
    return fd


def fold(name: bytes) -> str:
    return name.decode("utf-8", "surrogateescape").lower()


def carry_out(binary, tree, threshold, prefix=None, keep=None):
    """Plans, follows the rows top to bottom, searches again; checks that
    only the leftovers are listed, by their paths after the plan, each over
    by what the plan said."""
    what = "%s at %d%s" % (os.path.basename(tree), threshold, " as if under " + prefix if prefix else "")
    extra = ["--as-if-under", prefix] if prefix else []
    before = scan(binary, ["-t", str(threshold)] + extra + [tree])
    planned = scan(binary, ["--plan", "-t", str(threshold)] + extra + (["--keep", str(keep)] if keep else []) + [tree])
    if not check(planned.returncode == before.returncode, what + ": exit status as without --plan"):
        return None
    listed = read_rows(before.stdout)
    steps, leftovers = read_plan(planned.stdout)
    check(sum(fixes for _, _, fixes, _, _ in steps) + len(leftovers) == len(listed),
          what + ": %d rows, %d steps, %d left over; the steps' fixes add up" % (len(listed), len(steps), len(leftovers)))
    check(len(steps) <= len(listed), what + ": no more steps than rows")
    # The prefix's own separator, as the program takes it.
    separator = os.sep
    if prefix and ("/" in prefix or "\\" in prefix):
        separator = prefix[max(prefix.rfind("/"), prefix.rfind("\\"))]
    root = (prefix.rstrip(separator) + separator) if prefix else tree.rstrip(os.sep) + os.sep
    problems = []
    for n, (cut, length, _, new, path) in enumerate(steps, 1):
        names = [os.fsencode(x) for x in parts(path, root, separator)]
        if not (length - cut >= units(new) >= min(keep or 8, length)):
            problems.append("step %d: %r is %d units, not within %d-%d" % (n, new, units(new), keep or 8, length - cut))
        try:
            fd = open_folder(os.fsencode(tree), names[:-1])
        except OSError as error:
            problems.append("step %d: the folder of %r is not there when reached: %s" % (n, path, error))
            break
        try:
            listing = [os.fsencode(x) for x in os.listdir(fd)]
            held = {fold(x) for x in listing}
            if names[-1] not in listing:
                problems.append("step %d: %r is not there when reached" % (n, path))
                break
            if fold(os.fsencode(new)) in held:
                problems.append("step %d: %r is taken in its folder" % (n, new))
                break
            os.rename(names[-1], os.fsencode(new), src_dir_fd=fd, dst_dir_fd=fd)
        finally:
            os.close(fd)
    check(not problems, what + ": every row followed in order, as it is when reached")
    for line in problems[:10]:
        print("   ", line)

    after = scan(binary, ["-t", str(threshold)] + extra + [tree])
    got = sorted(read_rows(after.stdout))
    expected = sorted((threshold + over, path) for over, path in leftovers)
    if not check(got == expected, what + ": searched again, only the leftovers are listed, by their paths, over as planned"):
        for line in sorted(set(got) ^ set(expected))[:10]:
            print("   ", "listed " if line in got else "missing", line)
    check(after.returncode == (1 if leftovers else 0), what + ": exit status after the renames")
    return len(steps), len(leftovers)


def snapshot(tree: str):
    """Every entry below the tree, by its path's bytes: its inode."""
    entries = {}
    top = os.fsencode(tree)
    for folder, dirs, files, fd in os.fwalk(top, follow_symlinks=False, onerror=lambda e: None):
        for name in dirs + files:
            entries[os.path.join(folder, name)] = os.stat(name, dir_fd=fd, follow_symlinks=False).st_ino
    return entries


def run_script(binary, tree, threshold, what):
    """The plan as a sh script, run for real: dry run, run, run again, undo."""
    table_plan = scan(binary, ["--plan", "-t", str(threshold), tree])
    steps, leftovers = read_plan(table_plan.stdout)
    script = scan(binary, ["--plan", "--script", "sh", "-t", str(threshold), tree])
    check(script.returncode == table_plan.returncode, what + ": the script's exit status is the plan's")
    path = os.path.join(os.path.dirname(tree), os.path.basename(tree) + ".sh")
    with open(path, "wb") as out:
        out.write(script.stdout)
    original = snapshot(tree)

    def sh(*args):
        return subprocess.run(["sh", path] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    dry = sh("--dry-run")
    check(dry.returncode == 0 and snapshot(tree) == original, what + ": the dry run changes nothing")
    check(dry.stdout.count(b"\nstep ") + dry.stdout.startswith(b"step ") == len(steps),
          what + ": the dry run prints each of the %d renames" % len(steps))
    run = sh()
    check(run.returncode == 0, what + ": the script runs to its end (%s)" % run.stderr[-300:])
    renamed = snapshot(tree)
    check(sorted(renamed.values()) == sorted(original.values()), what + ": the same entries, renamed")
    after = scan(binary, ["-t", str(threshold), tree])
    got = sorted(read_rows(after.stdout))
    check(got == sorted((threshold + over, p) for over, p in leftovers),
          what + ": after the script only the leftovers are listed")
    again = sh()
    check(again.returncode != 0 and b"step 1:" in again.stderr and snapshot(tree) == renamed,
          what + ": a second run stops at its first step and renames nothing")
    undo = sh("--undo")
    check(undo.returncode == 0 and snapshot(tree) == original,
          what + ": the undo puts every name back (the same inodes under the same paths)")
    return steps


# Names that need every kind of quoting, each long enough to be renamed.
QUOTING_NAMES = [
    b"it's a \"quoted\" name with $HOME and `date` and $(id) in it",
    b"back\\slashes\\ and \\n are not escapes in this folder name",
    b"-leading dash that mv must not take for an option at all",
    b"-- two dashes, and then enough of a name to be cut",
    b"new\nline and more of the name after the line break here",
    b"bytes \xff\xfe that are not UTF-8 in the middle of the name",
    b"escape \x1b[31m red \x1b[0m and a bell \x07 in a name",
    "\u2018curly\u2019 quotes and \u00e9t\u00e9 and \U0001F600 too, long".encode(),
    b"* ? [a-z] glob characters ; & | < > ( ) { } ~ # ! that's all",
]


def quoting_tree(tmp):
    tree = os.path.join(tmp, "quoting")
    os.mkdir(tree)
    for name in QUOTING_NAMES:
        folder = os.path.join(os.fsencode(tree), name)
        os.mkdir(folder)
        with open(os.path.join(folder, b"file.txt"), "wb"):
            pass
    return tree


def make(scripts, tmp, kind, n):
    """A fresh tree of the kind for each run: copying one would not keep
    sockets, devices and unreadable folders."""
    tree = os.path.join(tmp, "%s-%d" % (kind, n))
    os.mkdir(tree)
    if kind == "hostile":
        command = [sys.executable, os.path.join(scripts, "make_hostile_tree.py"), tree]
    else:
        command = [sys.executable, os.path.join(scripts, "make_tree.py"), tree, "31"]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return tree


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--scripts")
    parser.add_argument("--tree")
    parser.add_argument("-t", type=int, default=255)
    parser.add_argument("--as-if-under")
    parser.add_argument("--keep", type=int)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if args.tree:
        carry_out(binary, os.path.abspath(args.tree), args.t, args.as_if_under, args.keep)
    else:
        tmp = tempfile.mkdtemp(prefix="spanwick-plan-e2e-")
        os.chmod(tmp, 0o755)
        try:
            # Names on disk may hold a backslash: the hostile tree is shown
            # as if under a prefix of slashes.
            runs = [("hostile", 255, None, None), ("hostile", 120, None, None),
                    ("hostile", 400, "https://tenant.sharepoint.com/sites/Finance/Shared Documents", None),
                    ("everyday", 90, None, None), ("everyday", 70, None, 4),
                    ("everyday", 120, "\\\\server\\departments\\finance", None)]
            for n, (kind, threshold, prefix, keep) in enumerate(runs):
                carry_out(binary, make(args.scripts, tmp, kind, n), threshold, prefix, keep)
            for n, (kind, threshold) in enumerate([("hostile", 255), ("hostile", 120), ("everyday", 90)]):
                run_script(binary, make(args.scripts, tmp, kind, 100 + n), threshold,
                           "sh script, %s at %d" % (kind, threshold))
            tree = quoting_tree(tmp)
            # Each folder's path is over; its name is the one to cut.
            threshold = len(tree) + 1 + 20
            steps = run_script(binary, tree, threshold, "sh script, names that need quoting")
            check(sorted(os.fsencode(path).rsplit(b"/", 1)[1] for _, _, _, _, path in steps) == sorted(QUOTING_NAMES),
                  "sh script: every name that needs quoting is renamed")
        finally:
            subprocess.run(["chmod", "-R", "u+rwx", tmp])
            shutil.rmtree(tmp, ignore_errors=True)
    if FAILURES:
        print("%d failures" % len(FAILURES), file=sys.stderr)
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
