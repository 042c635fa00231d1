#!/usr/bin/env python3
"""Builds, under an existing empty ROOT, a tree that a directory walk can
trip over: names with control characters, shell characters, blanks at the
ends, 255 bytes, characters outside the BMP, combining marks and bytes that
are not UTF-8; a chain deeper than PATH_MAX; link loops and a link out of
the tree; FIFOs, a socket and device nodes; hidden entries; a directory
(0700, owned by root) that no other user can read; and, at several depths,
more directories that other users cannot open (0700, 0733: search and write
without read, 0000) or whose subdirectories they cannot open (0744: read
without search), hidden ones among them.

Every other directory is 0755 and every file 0644, so that an unprivileged
user can walk the rest. Device nodes need CAP_MKNOD; without it they are
left out, and so is the 0000 directory without root, since its owner could
not read it either. Prints one JSON line: what was made and what was skipped.

Usage: make_hostile_tree.py ROOT
"""
import json
import os
import socket
import stat
import sys

DIR_MODE = 0o755
FILE_MODE = 0o644
LOCKED = b"locked"
DEEP_LEVELS = 45  # of 100 bytes each: 4500 bytes, beyond PATH_MAX (4096)

# Names that must come back exactly, as bytes.
STRANGE_NAMES = [
    b"new\nline", b"\n", b"tab\there", b"carriage\rreturn", b"crlf\r\n",
    b"a&b", b"&&", b"&", b"-leading", b"--", b"-rf",
    b" blanks at both ends ", b"   ", b"trailing blank ", b" leading blank",
    b"x" * 255,
    "\u20ac".encode() * 85,                   # 255 bytes, 85 UTF-16 units
    "\U0001F4C1 folder".encode(),             # outside the BMP: 2 units
    "\U0001D11E\U00020000\U0010FFFD".encode(),
    "\U0001F600".encode() * 63 + b"abc",      # 255 bytes, 129 units
    "e\u0301".encode(),                       # combining acute accent
    "Z\u0324\u0354\u0367\u0311\u0313".encode(),
    "caf\u00e9".encode(), "cafe\u0301".encode(),  # look the same, differ
    b"bad\xff", b"\xc0\xaf", b"\xe2\x82", b"\xed\xa0\x80surrogate",
    b"\xf4\x90\x80\x80above", b"\x80lone", b"\xf8\x88\x80\x80\x80five",
    b"latin1-caf\xe9", b"\xfe\xfe\xff\xff",
    b"same\xff", "same\ufffd".encode(),      # display alike, bytes differ
    "\ufeffbom".encode(), "\u202egnp.exe".encode(), "\uffff\U0010ffff".encode(),
    b"\x1b[31mred", b"\x7fdel", b"\x01\x02\x1f",
    b"$(touch pwned)", b"`touch pwned`", b"; rm -rf x", b"'quote", b'"dq"',
    b"%s%n%x", b"*", b"?", b"[a]", b"\\back\\slash", b"C:\\x", b"a:b", b"|pipe",
    b"file:x", b"%2F", b"~",
]

# Directories with such names, each holding a file, so that entering them
# and the path of what is below them are tested too.
STRANGE_DIRS = [b"dir\nnl", b"dir-\xfe\xfe", "dir-\U0001F4C1".encode(), b"-dir",
                b" dir ", b"dir&", "\u00e9".encode() * 127 + b"z", b"y" * 255]


def make_dir(path: bytes, mode: int = DIR_MODE) -> None:
    os.mkdir(path)
    os.chmod(path, mode)


def make_file(path: bytes, content: bytes = b"") -> None:
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, FILE_MODE)
    try:
        os.write(fd, content)
    finally:
        os.close(fd)
    os.chmod(path, FILE_MODE)


def make_names(root: bytes) -> None:
    names = os.path.join(root, b"names")
    make_dir(names)
    for name in STRANGE_NAMES:
        make_file(os.path.join(names, name), b"x")
    for name in STRANGE_DIRS:
        d = os.path.join(names, name)
        make_dir(d)
        make_file(os.path.join(d, b"inner \xff\n"), b"y")
        make_dir(os.path.join(d, "\U0001F4C2".encode()))
        make_file(os.path.join(d, "\U0001F4C2".encode(), b"leaf"))


def make_deep(root: bytes) -> int:
    """A chain beyond PATH_MAX, built relative to descriptors; every tenth
    level also holds a file. Names mix ASCII and two-byte letters so that
    bytes and UTF-16 units differ."""
    os.mkdir(os.path.join(root, b"deep"), DIR_MODE)
    fd = os.open(os.path.join(root, b"deep"), os.O_RDONLY | os.O_DIRECTORY)
    total = 0
    try:
        for level in range(DEEP_LEVELS):
            name = f"{level:03d}-".encode() + "\u00e4".encode() * 48
            os.mkdir(name, DIR_MODE, dir_fd=fd)
            os.chmod(name, DIR_MODE, dir_fd=fd)
            child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
            total += 1 + len(name)
            if level % 10 == 9 or level == DEEP_LEVELS - 1:
                f = os.open(b"file at depth", os.O_WRONLY | os.O_CREAT, FILE_MODE, dir_fd=fd)
                os.close(f)
            if level == DEEP_LEVELS - 1:
                # Beyond PATH_MAX, a directory only its owner can open.
                os.mkdir(b"owner only", 0o700, dir_fd=fd)
                os.chmod(b"owner only", 0o700, dir_fd=fd)
    finally:
        os.close(fd)
    return total


def make_links(root: bytes) -> None:
    links = os.path.join(root, b"links")
    make_dir(links)
    os.symlink(b"loop-b", os.path.join(links, b"loop-a"))
    os.symlink(b"loop-a", os.path.join(links, b"loop-b"))
    os.symlink(b"self", os.path.join(links, b"self"))
    os.symlink(b"..", os.path.join(links, b"up"))
    os.symlink(b".", os.path.join(links, b"here"))
    os.symlink(b"/", os.path.join(links, b"outside-root"))
    os.symlink(b"/usr", os.path.join(links, b"outside-usr"))
    os.symlink(b"../" + LOCKED, os.path.join(links, b"to-locked"))
    os.symlink(b"nowhere", os.path.join(links, b"dangling"))
    os.symlink(b"../names/" + STRANGE_DIRS[1], os.path.join(links, b"to-bad-utf8"))


def make_specials(root: bytes) -> list:
    """FIFOs with no writer (opening one for reading would block), a socket
    and device nodes. Returns what could not be made."""
    special = os.path.join(root, b"special")
    make_dir(special)
    os.mkfifo(os.path.join(special, b"fifo"), FILE_MODE)
    os.mkfifo(os.path.join(special, b"fifo \xff"), FILE_MODE)
    # A socket's path must fit in sun_path (108 bytes): bind it relative.
    here = os.open(b".", os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.chdir(special)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.bind(b"socket")
    finally:
        os.fchdir(here)
        os.close(here)
    skipped = []
    for name, kind, major, minor in ((b"char-null", stat.S_IFCHR, 1, 3),
                                     (b"char-zero", stat.S_IFCHR, 1, 5),
                                     (b"block-loop", stat.S_IFBLK, 7, 0)):
        try:
            os.mknod(os.path.join(special, name), kind | 0o600, os.makedev(major, minor))
        except PermissionError:
            skipped.append(name.decode())
    return skipped


def make_hidden(root: bytes) -> None:
    hidden = os.path.join(root, b".hidden")
    make_dir(hidden)
    make_file(os.path.join(hidden, b"below a hidden directory " + b"h" * 200))
    make_dir(os.path.join(hidden, b"sub"))
    make_file(os.path.join(hidden, b"sub", b"also below"))
    make_file(os.path.join(root, b".hidden-file"))
    make_file(os.path.join(root, b"..."))
    make_file(os.path.join(root, b".. two dots and more"))
    only = os.path.join(root, b"only-hidden-inside")
    make_dir(only)
    make_file(os.path.join(only, b".x"))
    make_dir(os.path.join(root, b"empty"))


def make_locked(root: bytes) -> None:
    """Readable by root only. Filled before it is closed, so that its
    content is there for a walk that can enter it."""
    locked = os.path.join(root, LOCKED)
    make_dir(locked)
    make_file(os.path.join(locked, b"secret"))
    make_dir(os.path.join(locked, b"sub"))
    make_file(os.path.join(locked, b"sub", b"deeper secret"))
    os.chmod(locked, 0o700)
    if os.geteuid() == 0:
        os.chown(locked, 0, 0)


def make_unreadable(root: bytes) -> list:
    """Directories other users cannot open, at depths 2 to 6, in levels/.
    Each is filled before its mode is set. Returns what could not be made."""
    levels = os.path.join(root, b"levels")
    make_dir(levels)
    a_b = os.path.join(levels, b"a", b"b")
    c_d = os.path.join(a_b, b"c", b"d")
    os.makedirs(c_d, DIR_MODE)
    for d in (os.path.join(levels, b"a"), a_b, os.path.join(a_b, b"c"), c_d):
        os.chmod(d, DIR_MODE)
    make_file(os.path.join(levels, b"a", b"before"))

    def closed(path: bytes, mode: int) -> None:
        make_dir(path)
        make_file(os.path.join(path, b"inside"))
        make_dir(os.path.join(path, b"sub"))
        os.chmod(path, mode)

    closed(os.path.join(a_b, b"write and search only"), 0o733)
    closed(os.path.join(a_b, b"zz owner only"), 0o700)
    closed(os.path.join(c_d, b"owner only"), 0o700)
    closed(os.path.join(levels, b".hidden owner only"), 0o700)
    # Listed by all, but nothing in it can be opened by others.
    no_search = os.path.join(levels, b"read without search")
    make_dir(no_search)
    make_file(os.path.join(no_search, b"a file"))
    make_dir(os.path.join(no_search, b"a directory"))
    make_dir(os.path.join(no_search, b".hidden directory"))
    os.chmod(no_search, 0o744)
    if os.geteuid() != 0:
        return ["mode 0000 directory"]
    closed(os.path.join(root, b"mode 0000"), 0)
    return []


def main() -> None:
    root = os.fsencode(sys.argv[1])
    os.umask(0o022)
    os.chmod(root, DIR_MODE)
    make_names(root)
    deep_bytes = make_deep(root)
    make_links(root)
    skipped = make_specials(root)
    make_hidden(root)
    make_locked(root)
    skipped += make_unreadable(root)
    make_file(os.path.join(root, b"plain file"))
    print(json.dumps({"deep_bytes": deep_bytes, "skipped": skipped}))


if __name__ == "__main__":
    main()
