#!/usr/bin/env python3
"""Independent reference for the folders a search of ROOT cannot read: every
directory that the search would enter but that cannot be opened, in the
order a depth-first walk meets them, one per line as the path's bytes in hex.

It is made with os.fwalk (directories opened relative to their parent's
descriptor, so a tree deeper than PATH_MAX is no problem): a directory that
fwalk lists but never yields is one it could not open. Rules as for the
search: hidden names (beginning with ".") and symbolic links are not
followed, a directory on another file system than ROOT's is not entered and
not counted; a start that cannot be opened is itself the one folder not
read. Directories are met in the order the system lists them, subtrees
first.

With --user UID (run as root), it first becomes that user (group UID too,
no supplementary groups) and so sees the tree as that user would.

Usage: unreadable_reference.py ROOT [--user UID]
"""
import os
import stat
import sys

from as_user import arguments_as_user


def folders_not_read(root: bytes) -> list:
    try:
        device = os.stat(root).st_dev
    except OSError:
        return [root]
    # Position of every directory among its parent's listed directories,
    # down from ROOT: sorting by it gives the depth-first order.
    position = {root: ()}
    listed = []
    yielded = set()
    errors = []
    for dirpath, dirnames, _files, dirfd in os.fwalk(root, topdown=True, onerror=errors.append,
                                                     follow_symlinks=False):
        yielded.add(dirpath)
        kept = []
        for name in dirnames:
            if name.startswith(b"."):
                continue
            try:
                st = os.stat(name, dir_fd=dirfd, follow_symlinks=False)
            except OSError:
                kept.append(name)  # fwalk cannot open it either
                continue
            if not stat.S_ISDIR(st.st_mode) or st.st_dev != device:
                continue  # a link to a directory, or another file system
            kept.append(name)
        dirnames[:] = kept
        for index, name in enumerate(kept):
            path = os.path.join(dirpath, name)
            position[path] = position[dirpath] + (index,)
            listed.append(path)
    if root not in yielded:
        return [root]
    return sorted((p for p in listed if p not in yielded), key=position.get)


def main() -> None:
    args = arguments_as_user(sys.argv[1:])
    for path in folders_not_read(os.fsencode(args[0])):
        sys.stdout.write(path.hex() + "\n")


if __name__ == "__main__":
    main()
