#!/usr/bin/env python3
"""The renaming plan carried out for real: spanwick-scan --plan on a tree,
every step applied to that tree (each name renamed to a new one exactly as
many units shorter as the step says), then the tree searched again: what is
listed must be the plan's leftovers, each over by what the plan said, and
nothing else.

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
    assert rows[0] == ["Step", "Shorten By", "Name Length", "Fixes", "Full File Name"], rows[0]
    steps, leftovers, i = [], [], 1
    while i < len(rows) and rows[i]:
        number, cut, length, fixes, path = rows[i]
        assert int(number) == len(steps) + 1
        steps.append((int(cut), int(length), int(fixes), path))
        i += 1
    if i < len(rows):
        assert rows[i] == [] and rows[i + 1] == ["Over By", "Full File Name"], rows[i:i + 2]
        leftovers = [(int(over), path) for over, path in rows[i + 2:]]
    return steps, leftovers


def read_rows(out: bytes):
    rows = table(out)
    assert rows[0] == ["Order", "File Name Length", "Full File Name"], rows[0]
    return [(int(length), path) for _, length, path in rows[1:]]


def parts(path: str, root: str, separator: str):
    assert path.startswith(root), (path, root)
    return path[len(root):].split(separator)


def rename_at(disk_root: bytes, names, new: bytes):
    """Renames disk_root/names[0]/.../names[-1] to `new`, one directory at a
    time."""
    fd = os.open(disk_root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in names[:-1]:
            nxt = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
            os.close(fd)
            fd = nxt
        os.rename(names[-1], new, src_dir_fd=fd, dst_dir_fd=fd)
    finally:
        os.close(fd)


def carry_out(binary, tree, threshold, prefix=None, keep=None):
    """Plans, renames, searches again; checks that only the leftovers are
    listed, each over by what the plan said."""
    what = "%s at %d%s" % (os.path.basename(tree), threshold, " as if under " + prefix if prefix else "")
    extra = ["--as-if-under", prefix] if prefix else []
    before = scan(binary, ["-t", str(threshold)] + extra + [tree])
    planned = scan(binary, ["--plan", "-t", str(threshold)] + extra + (["--keep", str(keep)] if keep else []) + [tree])
    if not check(planned.returncode == before.returncode, what + ": exit status as without --plan"):
        return
    listed = read_rows(before.stdout)
    steps, leftovers = read_plan(planned.stdout)
    check(sum(fixes for _, _, fixes, _ in steps) + len(leftovers) == len(listed),
          what + ": %d rows, %d steps, %d left over; the steps' fixes add up" % (len(listed), len(steps), len(leftovers)))
    check(len(steps) <= len(listed), what + ": no more steps than rows")
    # The prefix's own separator, as the program takes it.
    separator = os.sep
    if prefix and ("/" in prefix or "\\" in prefix):
        separator = prefix[max(prefix.rfind("/"), prefix.rfind("\\"))]
    root = (prefix.rstrip(separator) + separator) if prefix else tree.rstrip(os.sep) + os.sep
    # Deepest first, so that each step's path still names what is on disk;
    # every name becomes a unique ASCII one of the planned length.
    renamed = {}  # a step's path: its name's new name
    for n, (cut, length, _, path) in enumerate(sorted(steps, key=lambda s: -len(parts(s[3], root, separator)))):
        names = parts(path, root, separator)
        new = ("r%d" % n).rjust(length - cut, "_")
        if len(new) != length - cut or length - cut < (keep or 8):
            check(False, what + ": step %s keeps fewer units than the minimum" % path)
            return
        rename_at(os.fsencode(tree), [os.fsencode(x) for x in names], new.encode())
        renamed[path] = new

    def moved(path):
        """The path with each renamed name replaced by its new name."""
        before, after = root, root
        for i, name in enumerate(parts(path, root, separator)):
            before += (separator if i else "") + name
            after += (separator if i else "") + renamed.get(before, name)
        return after

    after = scan(binary, ["-t", str(threshold)] + extra + [tree])
    got = sorted(read_rows(after.stdout))
    expected = sorted((threshold + over, moved(path)) for over, path in leftovers)
    if not check(got == expected, what + ": searched again, only the leftovers are listed, over as planned"):
        for line in sorted(set(got) ^ set(expected))[:10]:
            print("   ", "listed " if line in got else "missing", line)
    check(after.returncode == (1 if leftovers else 0), what + ": exit status after the renames")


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
        finally:
            subprocess.run(["chmod", "-R", "u+rwx", tmp])
            shutil.rmtree(tmp, ignore_errors=True)
    if FAILURES:
        print("%d failures" % len(FAILURES), file=sys.stderr)
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
