#!/usr/bin/env python3
"""The real spanwick.exe under Wine, driven as a user drives it.

A tree with over-long paths is made on Wine's C: drive; the program is
started, a folder and a threshold are typed with synthesised keys (xdotool),
"Do Search" is pressed, and once the summary box is up the screen is saved
into the build folder. The rows are then read back as a user would take
them: selected in the grid and copied with Ctrl+C, from the clipboard
(xclip), and compared with a listing made here from the tree itself; then
again through the grid's context menu, opened by a right click, the menu
key and Shift+F10.

Needs DISPLAY (an X server), WINEPREFIX and wine64 on PATH, as
scripts/test-windows provides; skips (77) where xdotool or xclip is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

THRESHOLD = 40
ROOT_NAME = "spanwick-e2e"
# Declared as data: directories end with "/".
TREE = [
    "a/",
    "a/short.txt",
    "a/a-rather-long-file-name-for-the-test.txt",
    "a/nested-directory-with-a-long-name/",
    "a/nested-directory-with-a-long-name/x",
    "b/",
    "b/tiny",
    "c.txt",
    "another-file-whose-name-is-long-enough.dat",
]


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout.strip()


def wait_for(what, predicate, timeout=120.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.25)
    raise SystemExit("timed out waiting for " + what)


def window(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def geometry(wid):
    values = {}
    for line in run("xdotool", "getwindowgeometry", "--shell", wid).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values["X"], values["Y"]


def click(x, y, *modifiers):
    run("xdotool", "mousemove", "--sync", str(x), str(y))
    for m in modifiers:
        run("xdotool", "keydown", m)
    run("xdotool", "click", "1")
    for m in modifiers:
        run("xdotool", "keyup", m)
    time.sleep(0.3)


def click_right(x, y):
    run("xdotool", "mousemove", "--sync", str(x), str(y))
    run("xdotool", "click", "3")
    time.sleep(0.3)


def copy_rows(action, keep_order=False):
    """The clipboard's lines once `action` has put text there."""
    # Emptied first, so that what is read is what the action put there.
    # xclip stays behind to serve what it was given: it must not hold the
    # test's output open.
    subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    action()
    copied = wait_for("the clipboard", lambda: run("xclip", "-selection", "clipboard", "-o", check=False))
    lines = [line for line in copied.replace("\r", "").split("\n") if line]
    return lines if keep_order else sorted(lines)


def key(*keys):
    run("xdotool", "key", "--clearmodifiers", *keys)
    time.sleep(0.3)


def type_text(text):
    run("xdotool", "type", "--delay", "30", text)
    time.sleep(0.3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    for tool in ("xdotool", "xclip", "wine64", "import"):
        if not shutil.which(tool):
            print("skipped: " + tool + " is missing")
            return 77
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.environ.get("DISPLAY"):
        print("skipped: WINEPREFIX and DISPLAY are needed")
        return 77

    host_root = os.path.join(prefix, "drive_c", ROOT_NAME)
    shutil.rmtree(host_root, ignore_errors=True)
    for entry in TREE:
        path = os.path.join(host_root, entry)
        if entry.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            open(path, "w").close()
    # The reference: every entry below the root, as Windows writes it.
    typed_root = "C:\\" + ROOT_NAME
    expected = sorted(typed_root + "\\" + e.rstrip("/").replace("/", "\\") for e in TREE
                      if len(typed_root + "\\" + e.rstrip("/")) > THRESHOLD)

    program = subprocess.Popen(["wine64", args.exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main_window = wait_for("the main window", lambda: window("^Spanwick BETA v1.1$"))
        time.sleep(1.0)
        left, top = geometry(main_window)
        # The drop-down's edit field, then the threshold box (layout places).
        click(left + 109 + 100, top + 8 + 10)
        key("ctrl+a")
        type_text(typed_root)
        click(left + 213 + 30, top + 41 + 10)
        key("ctrl+a")
        type_text(str(THRESHOLD))
        click(left + 579 + 40, top + 8 + 12)  # "Do Search"
        box = wait_for("the summary box", lambda: window("^Spanwick$"))
        time.sleep(1.0)
        shot = os.path.join(args.out, "spanwick-exe-wine.png")
        run("import", "-window", "root", shot)
        print("screenshot: " + shot)
        run("xdotool", "windowactivate", "--sync", box, check=False)
        key("Return")
        wait_for("the summary box to close", lambda: not window("^Spanwick$"), timeout=30)

        # Rows 1..n of the path column: click the first, Shift-click the last.
        grid_top = top + 73
        row_y = lambda row: grid_top + 2 + 25 * row + 12
        click(left + 500, row_y(1))
        click(left + 500, row_y(len(expected)), "shift")
        rows = copy_rows(lambda: key("ctrl+c"))
        print("rows: %d, expected %d" % (len(rows), len(expected)))
        if rows != expected:
            print("--- expected\n" + "\n".join(expected) + "\n--- copied from the grid\n" + "\n".join(rows))
            return 1

        # The context menu from the keyboard and the mouse, its entries
        # chosen by their mnemonics. The pointer stays over the grid: with
        # no window manager the keys go to the window under it.
        click(left + 500, row_y(1))
        checks = [
            # A right click outside the one selected cell moves there; Copy
            # as Table with one cell selected copies the whole list.
            ("right click, Copy as Table",
             lambda: (click_right(left + 500, row_y(2)), key("t")), "table"),
            ("menu key, Select All, then Ctrl+C",
             lambda: (key("Menu"), key("a"), key("ctrl+c")), "paths"),
            ("Shift+F10, Copy Paths", lambda: (key("shift+F10"), key("c")), "paths"),
            # With one cell selected, the plan of every row against the box.
            ("menu key, Copy Renaming Plan",
             lambda: (click(left + 500, row_y(1)), key("Menu"), key("p")), "plan"),
        ]
        for what, action, kind in checks:
            lines = copy_rows(action, keep_order=True)
            if kind == "table":
                heading, body = (lines[0] if lines else ""), lines[1:]
                got = sorted(line.split("\t")[-1] for line in body)
                ok = heading == "Order\tFile Name Length\tFull File Name" and got == expected
            elif kind == "plan":
                # Every row is brought in by a step or left over.
                heading = lines[0] if lines else ""
                over = lines.index("Over By\tFull File Name") if "Over By\tFull File Name" in lines else len(lines)
                fixes = sum(int(line.split("\t")[3]) for line in lines[1:over])
                left = len(lines) - over - 1 if over < len(lines) else 0
                ok = heading == "Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name" and fixes + left == len(expected)
            else:
                got = sorted(lines)
                ok = got == expected
            print("%s: %s" % (what, "ok" if ok else "wrong"))
            if not ok:
                print("--- expected\n" + "\n".join(expected) + "\n--- copied\n" + "\n".join(lines))
                return 1
        key("alt+F4")
        program.wait(timeout=60)
        return 0
    finally:
        if program.poll() is None:
            program.kill()
        shutil.rmtree(host_root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
