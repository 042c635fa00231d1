#!/usr/bin/env python3
"""The real window, end to end, as a screen reader user would drive it.

Starts Xvfb on a free display and a private D-Bus session (in which the
accessibility bus and its registry start on activation), starts the real
spanwick binary with Qt's AT-SPI bridge on, and through AT-SPI
(gi.repository.Atspi) types a folder into the drop-down's edit field and a
threshold into the edit box (synthesised keys), presses "Do Search", reads
the summary message box and the grid's cells, and compares them with an
independent reference listing. Then Clear All (every cell emptied) and
Cancel, clicked with the pointer, on a tree large enough to be stopped half
way. Screenshots go to
--out.

Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb, D-Bus or AT-SPI).

Usage: window_e2e.py --binary PATH --scripts DIR --out DIR
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
SYSTEM_PYTHON = "/usr/bin/python3"
SUMMARY_TAIL = "Double Click File to Open Directory and Shorten File Name."


def have_atspi() -> bool:
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
        return True
    except (ImportError, ValueError):
        return False


def skip(reason: str) -> int:
    print(f"window_e2e: skipped: {reason}")
    return SKIP


# --- Outside: a display and a session bus, then this script again inside ---

def start_xvfb():
    """Xvfb on the first free display; it writes the number it took to -displayfd."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def outside(args) -> int:
    for tool in ("Xvfb", "dbus-run-session", "import", "xdotool", "taskset"):
        if not shutil.which(tool):
            return skip(f"{tool} is not installed")
    python = sys.executable
    if not have_atspi():
        ok = os.path.exists(SYSTEM_PYTHON) and subprocess.run(
            [SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Atspi', '2.0');"
             "from gi.repository import Atspi"], stderr=subprocess.DEVNULL).returncode == 0
        if not ok:
            return skip("python3-gi with the Atspi typelib (gir1.2-atspi-2.0) is not installed")
        python = SYSTEM_PYTHON
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        inner = [python, os.path.abspath(__file__), "--inside", "--binary", args.binary,
                 "--scripts", args.scripts, "--out", args.out, "--thread-limit-shim", args.thread_limit_shim]
        return subprocess.run(["dbus-run-session", "--"] + inner, env=env, timeout=600).returncode
    finally:
        xvfb.terminate()
        xvfb.wait()


# --- Inside the session ---

class Failed(Exception):
    pass


class Window:
    """The running program as AT-SPI shows it."""

    def __init__(self, Atspi, GLib, app):
        self.Atspi = Atspi
        self.GLib = GLib
        self.app = app
        frame = app.get_child_at_index(0)
        self.do_search = self.find(frame, "push button", "Do Search")
        self.cancel = self.find(frame, "push button", "Cancel")
        self.clear_all = self.find(frame, "push button", "Clear All")
        self.grid = self.find(frame, "table")
        combo = self.find(frame, "combo box")
        self.target = self.find(combo, "text")
        self.threshold = next(c for c in self.children(frame) if c.get_role_name() == "text")

    @staticmethod
    def children(acc):
        # A child that goes away while it is being listed comes back as None.
        kids = (acc.get_child_at_index(i) for i in range(acc.get_child_count()))
        return [k for k in kids if k is not None]

    def find(self, acc, role, name=None):
        for child in self.children(acc):
            if child.get_role_name() == role and (name is None or child.get_name() == name):
                return child
            if child.get_role_name() not in ("table", "list"):
                found = self.find_or_none(child, role, name)
                if found is not None:
                    return found
        raise Failed(f"no {role} {name or ''} in the window")

    def find_or_none(self, acc, role, name):
        try:
            return self.find(acc, role, name)
        except Failed:
            return None

    # Input, as the keyboard gives it.
    def type_into(self, field, text: str) -> None:
        Atspi = self.Atspi
        field.get_component_iface().grab_focus()
        time.sleep(0.2)
        Atspi.generate_keyboard_event(0xFF57, None, Atspi.KeySynthType.SYM)  # End
        for _ in range(field.get_text_iface().get_character_count() + 2):
            Atspi.generate_keyboard_event(0xFF08, None, Atspi.KeySynthType.SYM)  # BackSpace
        Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
        wait_for(lambda: self.text_of(field) == text, 10, f"typed text {text!r} in the field, "
                 f"found {self.text_of(field)!r}")

    @staticmethod
    def text_of(field) -> str:
        t = field.get_text_iface()
        return t.get_text(0, t.get_character_count())

    def press(self, button) -> None:
        button.get_action_iface().do_action(0)

    def centre(self, button):
        r = button.get_component_iface().get_extents(self.Atspi.CoordType.SCREEN)
        return r.x + r.width // 2, r.y + r.height // 2

    def click_at(self, point) -> None:
        """A click of the pointer, through the X server (XTest): it reaches
        the program as a user's click would, queued for it even while the
        program is stopped."""
        self.Atspi.generate_mouse_event(point[0], point[1], "b1c")

    # The modal summary box: caption "Spanwick", its text, an OK button.
    def message_box(self, timeout: float):
        return wait_for(self.open_box, timeout, "the message box")

    def open_box(self):
        # A box that closes while it is being looked at is gone: no box.
        try:
            for child in self.children(self.app):
                if child.get_role_name() in ("alert", "dialog"):
                    return child
        except self.GLib.GError:
            pass
        return None

    def read_and_close(self, box) -> str:
        caption = box.get_name()
        if caption != "Spanwick":
            raise Failed(f"message box caption {caption!r}, expected 'Spanwick'")
        texts = [c.get_name() for c in self.children(box) if c.get_role_name() == "label"]
        texts = [t for t in texts if t]
        ok = self.find(box, "push button", "OK")
        self.press(ok)
        wait_for(lambda: self.open_box() is None, 10, "the box to close")
        if len(texts) != 1:
            raise Failed(f"message box labels {texts!r}")
        return texts[0]

    # The grid through the Table interface; table row r is grid row r + 1.
    def rows(self) -> int:
        return self.grid.get_table_iface().get_n_rows()

    def cell(self, row: int, col: int) -> str:
        acc = self.grid.get_table_iface().get_accessible_at(row, col)
        return acc.get_name() if acc is not None else None


def wait_for(condition, timeout: float, what: str):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed(f"timed out waiting for {what}")
        time.sleep(0.05)


def reference(scripts: str, root: str, threshold: int) -> dict:
    """Full path as shown (invalid UTF-8 replaced) -> UTF-16 length."""
    out = subprocess.run([sys.executable, os.path.join(scripts, "hostile_reference.py"), root,
                          str(threshold)], check=True, stdout=subprocess.PIPE).stdout.decode()
    listing = {}
    for line in out.splitlines():
        units, hexpath = line.split("\t")
        listing[bytes.fromhex(hexpath).decode("utf-8", "replace")] = int(units)
    return listing


def summary_lines(text: str) -> list:
    return text.replace("\r\n", "\n").replace("\r", "\n").split("\n")


def expect_summary(text: str, found: int, threshold: int) -> None:
    if found:
        want = [f"Found {found} Full File Names Greater than {threshold} Characters.", SUMMARY_TAIL]
    else:
        want = [f"No Full File Names Greater than {threshold} Were Found"]
    if summary_lines(text) != want:
        raise Failed(f"summary {text!r}, expected {want!r}")


def screenshot(out: str, name: str) -> None:
    path = os.path.join(out, name)
    subprocess.run(["import", "-window", "root", path], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(f"window_e2e: screenshot {path}")


def make_small_tree(scripts: str, root: str) -> None:
    subprocess.run([sys.executable, os.path.join(scripts, "make_tree.py"), root, "11"], check=True,
                   stdout=subprocess.DEVNULL)
    # A few names that a text interface could mangle.
    for name in (b"new\nline", b"tab\there", b"bad\xff\xfeutf8", "\U0001F4C1 folder".encode(),
                 b"a&b", b" blanks "):
        with open(os.path.join(os.fsencode(root), name), "wb"):
            pass


def make_large_tree(root: str, dirs: int, files: int) -> int:
    for d in range(dirs):
        path = os.path.join(root, f"dir{d:04d}")
        os.mkdir(path)
        for f in range(files):
            os.close(os.open(os.path.join(path, f"file {f:05d}"), os.O_CREAT | os.O_WRONLY, 0o644))
    return dirs * (files + 1)


def find_app(Atspi, pid: int, timeout: float):
    desktop = Atspi.get_desktop(0)

    def app():
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            if a is not None and a.get_process_id() == pid and a.get_child_count() > 0:
                return a
        return None
    return wait_for(app, timeout, "the program on the accessibility bus")


def check_search(w: Window, scripts: str, root: str, threshold: int) -> int:
    expected = reference(scripts, root, threshold)
    if len(expected) < 20:
        raise Failed(f"the tree gives only {len(expected)} paths over {threshold}")
    w.type_into(w.threshold, str(threshold))
    w.type_into(w.target, root)
    w.press(w.do_search)
    text = w.read_and_close(w.message_box(120))
    expect_summary(text, len(expected), threshold)

    rows = w.rows()
    found, numbers, mismatches = {}, [], []
    for row in range(rows):
        order = w.cell(row, 0)
        if not order:
            break
        numbers.append(order)
        path, length = w.cell(row, 2), w.cell(row, 1)
        if path in found:
            mismatches.append(f"twice: {path!r}")
        found[path] = length
    if numbers != [str(n) for n in range(1, len(numbers) + 1)]:
        mismatches.append(f"order numbers {numbers[:5]}... are not 1, 2, 3, ...")
    for path, units in expected.items():
        if path not in found:
            mismatches.append(f"missing: {path!r}")
        elif found[path] != str(units):
            mismatches.append(f"length of {path!r}: {found[path]}, expected {units}")
    for path in found:
        if path not in expected:
            mismatches.append(f"extra: {path!r}")
    print(f"window_e2e: search of {root} over {threshold}: reference {len(expected)}, "
          f"grid rows {len(found)}, mismatches {len(mismatches)}")
    if mismatches:
        raise Failed("grid differs from the reference:\n  " + "\n  ".join(mismatches[:20]))
    return len(found)


def check_no_folder_opener(w: Window, record: str, rows: int) -> None:
    """A double-click on a path (the last row, which the grid shows after a
    search), on a desktop with no program to open folders (no file manager
    on the bus, an xdg-open that finds no way, as xdg-utils' does then:
    exit 3): a message box says so, naming the folder that holds the
    path."""
    path = w.cell(rows - 1, 2)
    cell = w.grid.get_table_iface().get_accessible_at(rows - 1, 2)
    x, y = w.centre(cell)
    w.Atspi.generate_mouse_event(x, y, "b1d")
    text = w.read_and_close(w.message_box(30))
    folder = os.path.dirname(path)
    print(f"window_e2e: double-click with no program to open folders: {text!r}")
    if not text.startswith(f"Could not open {folder}: no program to open folders was found."):
        raise Failed(f"the message box says {text!r}")
    with open(record, encoding="utf-8") as f:
        asked = f.read().split()
    if len(asked) != 1 or not asked[0].startswith("file:///"):
        raise Failed(f"xdg-open was asked to open {asked!r}")


def check_clear_all(w: Window) -> None:
    w.press(w.clear_all)
    wait_for(lambda: w.cell(0, 0) == "", 10, "Clear All to empty the first row")
    rows = w.rows()
    # Every row of a small grid; of a large one, its ends and a spread.
    sample = range(rows) if rows <= 3000 else sorted(
        set(range(500)) | set(range(rows - 500, rows)) | set(range(0, rows, rows // 1000)))
    left = [(r, c) for r in sample for c in range(3) if w.cell(r, c)]
    print(f"window_e2e: Clear All: {rows} rows, {len(sample)} looked at, "
          f"cells left with text {len(left)}")
    if left:
        raise Failed(f"Clear All left text in cells {left[:10]}")


def check_cancel(w: Window, program, scripts: str, root: str, entries: int) -> None:
    threshold = 1
    w.type_into(w.threshold, str(threshold))
    w.type_into(w.target, root)
    # Both clicks wait in the X server while the program is stopped: it
    # reads them together, starts the walk on the first and meets the
    # second at the walk's first dispatch, however slowly anything runs.
    do_search, cancel = w.centre(w.do_search), w.centre(w.cancel)
    program.send_signal(signal.SIGSTOP)
    try:
        w.click_at(do_search)
        w.click_at(cancel)
    finally:
        program.send_signal(signal.SIGCONT)
    text = w.read_and_close(w.message_box(300))
    first = summary_lines(text)[0]
    found = int(first.split(" ")[1]) if first.startswith("Found ") else 0
    expect_summary(text, found, threshold)
    # The rows of this search are numbered 1 .. found (the grid was cleared).
    last = w.cell(found - 1, 0) if found else None
    after = w.cell(found, 0)
    print(f"window_e2e: Cancel: {entries} entries in the tree, {found} found before the walk "
          f"stopped; last row number {last}, next row {after!r}")
    if found >= entries:
        raise Failed(f"Cancel did not stop the walk: {found} of {entries}")
    if (found and last != str(found)) or after not in ("", None):
        raise Failed(f"rows after Cancel: row {found} holds {last!r}, the next {after!r}")
    expected = reference(scripts, root, threshold)
    for row in range(0, found, max(1, found // 200)):
        path, length = w.cell(row, 2), w.cell(row, 1)
        if expected.get(path) is None or str(expected[path]) != length:
            raise Failed(f"row {row + 1} after Cancel: {path!r} {length}")


def stop(program) -> None:
    if program.poll() is not None:
        return
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


# What the sound system says when it finds no device or server to play on.
SOUND_SYSTEM = ("ALSA lib", "alsa", "canberra", "pulse", "snd_")


def check_quiet(errors) -> None:
    """Each search ends with the alert sound; where the desktop cannot play
    one the window system's bell rings, and nothing is printed."""
    errors.seek(0)
    lines = errors.read().decode("utf-8", "replace").splitlines()
    for line in lines:
        print(f"window_e2e: program's stderr: {line}")
    noise = [line for line in lines if any(word.lower() in line.lower() for word in SOUND_SYSTEM)]
    print(f"window_e2e: stderr: {len(lines)} lines, {len(noise)} from the sound system")
    if noise:
        raise Failed(f"the sound system printed {len(noise)} lines, the first {noise[0]!r}")


def thread_count(pid: int) -> int:
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def resize(pid: int, width: int, height: int) -> None:
    """The program's window made this size, as a window manager would."""
    for wid in subprocess.run(["xdotool", "search", "--pid", str(pid), "--onlyvisible", "--name", "Spanwick"],
                              capture_output=True, text=True).stdout.split():
        subprocess.run(["xdotool", "windowsize", wid, str(width), str(height)], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check_thread_limit(args, Atspi, GLib, work: str, cpus) -> None:
    """A search of a tree slow to list, which the walk reads ahead on
    threads, while from its first seconds no thread can be started (as at
    a limit of tasks): the window keeps painting, through resizes that
    paint it whole, and the search ends with its summary and every row."""
    where = f"on cpus {cpus}" if cpus else f"on {os.cpu_count()} cpus"
    root = os.path.join(work, "slow" + (cpus or "").replace(",", "-"))
    os.mkdir(root)
    entries = make_large_tree(root, 1500, 2)
    flag = os.path.join(work, "no-threads")
    if os.path.exists(flag):
        os.remove(flag)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb",
               LD_PRELOAD=args.thread_limit_shim, SPANWICK_NO_THREADS_WHILE=flag,
               SPANWICK_SLOW_LISTING_US="2000")
    command = ([shutil.which("taskset"), "-c", cpus] if cpus else []) + [args.binary]
    program = subprocess.Popen(command, env=env, cwd=work, stderr=subprocess.DEVNULL)
    try:
        w = Window(Atspi, GLib, find_app(Atspi, program.pid, 30))
        time.sleep(0.5)
        w.type_into(w.threshold, "1")
        w.type_into(w.target, root)
        before = thread_count(program.pid)
        w.press(w.do_search)
        wait_for(lambda: thread_count(program.pid) > before, 120, f"the walk to read ahead on threads {where}")
        with open(flag, "w"):
            pass
        print(f"window_e2e: {where}: {thread_count(program.pid)} threads as thread creation stopped "
              f"({before} before the search)")
        if cpus:
            # Threads Qt's pool has kept idle for 30 s it lets go, and would
            # start again for the next large painting: wait past that.
            time.sleep(35)
        # Painted whole, larger and smaller, while no thread can be had.
        for width, height in ((1280, 900), (900, 600), (1280, 900), (892, 562)):
            resize(program.pid, width, height)
            time.sleep(0.3)
        text = w.read_and_close(w.message_box(300))
        expect_summary(text, entries, 1)
        screenshot(args.out, "window_e2e_thread_limit.png")
        print(f"window_e2e: {where}: the search ended with its summary at the thread limit")
    finally:
        if os.path.exists(flag):
            os.remove(flag)
        stop(program)


def inside(args) -> int:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="spanwick-e2e-")
    os.chmod(work, 0o755)
    program = None
    try:
        small = os.path.join(work, "small")
        large = os.path.join(work, "large")
        os.mkdir(small)
        os.mkdir(large)
        make_small_tree(args.scripts, small)
        entries = make_large_tree(large, 100, 1000)

        # The accessibility bus and its registry start on D-Bus activation;
        # have them up before the program looks for them.
        Atspi.init()
        Atspi.get_desktop(0).get_child_count()
        # An xdg-open first in the program's PATH that finds no way to open
        # a folder, as xdg-utils' own does on a desktop without a file
        # manager; it writes down what it was asked.
        opener = os.path.join(work, "bin")
        os.mkdir(opener)
        record = os.path.join(work, "xdg-open.txt")
        with open(os.path.join(opener, "xdg-open"), "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n"
                    "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n")
        os.chmod(os.path.join(opener, "xdg-open"), 0o755)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   QT_QPA_PLATFORM="xcb", PATH=opener + os.pathsep + os.environ.get("PATH", ""))
        errors = open(os.path.join(work, "stderr"), "w+b")
        program = subprocess.Popen([args.binary], env=env, cwd=work, stderr=errors)
        app = find_app(Atspi, program.pid, 30)
        w = Window(Atspi, GLib, app)
        time.sleep(0.5)

        found = check_search(w, args.scripts, small, 60)
        screenshot(args.out, "window_e2e_search.png")
        check_no_folder_opener(w, record, found)
        check_clear_all(w)
        check_cancel(w, program, args.scripts, large, entries)
        screenshot(args.out, "window_e2e_cancel.png")
        check_clear_all(w)
        stop(program)
        check_quiet(errors)
        check_thread_limit(args, Atspi, GLib, work, None)
        check_thread_limit(args, Atspi, GLib, work, "0,1")
        print("window_e2e: passed")
        return 0
    except Failed as failure:
        print(f"window_e2e: FAILED: {failure}")
        screenshot(args.out, "window_e2e_failure.png")
        return 1
    finally:
        if program is not None:
            stop(program)
        shutil.rmtree(work, ignore_errors=True)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--thread-limit-shim", required=True)
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        print(f"window_e2e: FAILED: {args.binary} is not built")
        return 1
    return inside(args) if args.inside else outside(args)


if __name__ == "__main__":
    sys.exit(main())
