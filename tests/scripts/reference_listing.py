#!/usr/bin/env python3
"""Independent reference for a search: every path under ROOT that the tool
must list for THRESHOLD, one per line as "<utf16 length>\t<path bytes as hex>".

Rules: names beginning with "." (hidden) are skipped with everything below
them; symbolic links are never followed; other file systems are not entered
(their mount point itself is still listed). Lengths are UTF-16 code units of
the path decoded from UTF-8, each ill-formed subpart shown as U+FFFD.
Built on find(1), not on the tool's code.
"""
import subprocess
import sys


def utf16_units(raw: bytes) -> int:
    text = raw.decode("utf-8", "replace")
    return len(text.encode("utf-16-le")) // 2


def main() -> None:
    root, threshold = sys.argv[1].encode(), int(sys.argv[2])
    out = subprocess.run(
        [b"find", root, b"-mindepth", b"1", b"-xdev",
         b"(", b"-name", b".*", b"-prune", b")", b"-o", b"-print0"],
        check=True, stdout=subprocess.PIPE).stdout
    prefix = root if root.endswith(b"/") else root + b"/"
    for path in out.split(b"\0"):
        if not path:
            continue
        # find joins the start path and names with exactly one "/".
        assert path.startswith(prefix)
        n = utf16_units(path)
        if n > threshold:
            sys.stdout.write(f"{n}\t{path.hex()}\n")


if __name__ == "__main__":
    main()
