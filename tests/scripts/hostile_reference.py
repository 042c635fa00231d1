#!/usr/bin/env python3
"""Independent reference for a search of any tree, however deep or oddly
named: every path under ROOT that the tool must list for THRESHOLD, one per
line as "<utf16 length>\t<path bytes as hex>".

Rules: names beginning with "." (hidden) are skipped with everything below
them; symbolic links are entries, never followed; a directory on another
file system than ROOT's is listed but not entered; a directory that cannot
be opened is listed but not entered. Lengths are UTF-16 code units of the
path decoded from UTF-8, each ill-formed subpart shown as U+FFFD.

Directories are opened relative to their parent's descriptor, so neither
depth nor PATH_MAX limits it (find(1) and path-based walks stop there).

With --user UID (run as root), it first becomes that user (group UID too,
no supplementary groups) and so sees the tree as that user would.

Usage: hostile_reference.py ROOT THRESHOLD [--user UID]
"""
import os
import stat
import sys

from as_user import arguments_as_user

OPEN_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK


def utf16_units(raw: bytes) -> int:
    # Counted by code point, with no codec to load: after --user the
    # interpreter's own files may be out of reach.
    return sum(2 if ord(c) > 0xFFFF else 1 for c in raw.decode("utf-8", "replace"))


def listing(fd: int) -> list:
    try:
        return [os.fsencode(n) for n in os.listdir(fd)]
    except OSError:
        return []


def walk(root: bytes, threshold: int, out) -> None:
    top = os.open(root, OPEN_FLAGS & ~os.O_NOFOLLOW)
    device = os.fstat(top).st_dev
    prefix = root if root.endswith(b"/") else root + b"/"
    # One open descriptor per level, as deep as the tree goes; an explicit
    # stack, as the tree may be deeper than Python's recursion limit.
    stack = [(top, prefix, listing(top))]
    while stack:
        fd, prefix, names = stack[-1]
        if not names:
            os.close(fd)
            stack.pop()
            continue
        name = names.pop()
        if name.startswith(b"."):
            continue
        path = prefix + name
        units = utf16_units(path)
        if units > threshold:
            out.write(f"{units}\t{path.hex()}\n")
        try:
            is_dir = stat.S_ISDIR(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode)
        except OSError:
            is_dir = False
        if not is_dir:
            continue
        try:
            child = os.open(name, OPEN_FLAGS, dir_fd=fd)
        except OSError:
            continue
        if os.fstat(child).st_dev != device:
            os.close(child)
            continue
        stack.append((child, path + b"/", listing(child)))


def main() -> None:
    args = arguments_as_user(sys.argv[1:])
    root, threshold = os.fsencode(args[0]), int(args[1])
    walk(root, threshold, sys.stdout)


if __name__ == "__main__":
    main()
