#!/usr/bin/env python3
"""The walk on a slow block device whose file system type says nothing of
its speed: an ext4 image of the bench tree on a loop device whose backing
file is served by slowfs with a wait at every read, so that every block the
kernel has not cached costs a round trip, as on a USB stick or an SD card.
The walk sees an ordinary local ext4 file system; only measuring tells it
that listing is slow there.

- The image: `mkfs.ext4 -q -b 4096 -N INODES -d TREE IMAGE SIZE` (filled
  from the tree without mounting it), kept on /dev/shm, so that the server's
  own reads cost memory speed and the device's cost is the wait set here.
- The device: slowfs serves the image's folder with `--read-latency-us`
  (FUSE direct_io: no page cache between the loop device and the server)
  and `--read-queue DEPTH`, the reads it serves at once; `losetup -r
  --direct-io=on` attaches the image inside that mount (direct I/O, so the
  loop device passes its requests on as they come instead of one at a time,
  and keeps no second copy of the blocks), and the file system is mounted
  read-only (`-o ro,noload`).
- Each case (one queue depth): a cold `find` and a warm one right after it,
  counting the device's reads (/sys/block/loopN/stat), then `fdfind -u`
  cold if installed, then `walk_modes ROOT ROUNDS cold` (find, one directory
  at a time, forced read-ahead and as the governor decides, the page cache
  dropped before each walk).

Prints one table of medians, each case's queue/rotational flag (the walk
reads it: where the device says it seeks, the governor measures reading
alone first), the reads of a cold walk and what each cost, and checks that
the governor read ahead in every case and gained where the device serves
more than one read at a time (at most 0.9x one directory at a time; where
it serves one, reading ahead has only the walk's own work to overlap, and
the governor must cost no more than 5%), and that the three ways walked the same number of entries;
exit status 1 if not. --mark-rotational adds
each case again with the loop device's rotational flag set to 1.

Cleans up on every way out (unmount, detach the loop device, unmount
slowfs, remove the image), also on Ctrl+C or SIGTERM.

Needs root, /dev/fuse, losetup, mkfs.ext4 and the loop driver.

Usage: run_slowdisk_bench.py BUILD_DIR MANIFEST_100K [--rounds N] [--latency-us N]
                             [--queue-depths 1,32] [--mark-rotational]
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# More server threads than the deepest queue, so that a deep queue is not
# cut short by libfuse's pool (10 threads by default).
SERVER_THREADS = 64
IMAGE = "disk.img"


class Cleanup:
    """Undo steps, run newest first, whatever way the script ends."""

    def __init__(self):
        self.steps = []
        self.child = None

    def push(self, what, step):
        self.steps.append((what, step))

    def run(self):
        if self.child is not None and self.child.poll() is None:
            self.child.kill()
            self.child.wait()
        while self.steps:
            what, step = self.steps.pop()
            try:
                step()
            except Exception as e:  # keep undoing the rest
                print(f"cleanup: {what}: {e}", file=sys.stderr)


CLEANUP = Cleanup()


def on_signal(signum, _frame):
    raise SystemExit(128 + signum)


def run(cmd, **kw):
    """A child the cleanup can kill if the script is stopped meanwhile."""
    CLEANUP.child = subprocess.Popen(cmd, **kw)
    out, err = CLEANUP.child.communicate()
    code = CLEANUP.child.returncode
    CLEANUP.child = None
    return code, out, err


def timed(cmd) -> float:
    start = time.perf_counter()
    code, _, _ = run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if code != 0:
        sys.exit(f"{' '.join(cmd)} failed ({code})")
    return time.perf_counter() - start


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def quiet(cmd):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def make_image(tree, entries, image):
    used_kib = int(subprocess.run(["du", "-sk", tree], check=True, stdout=subprocess.PIPE,
                                  text=True).stdout.split()[0])
    inodes = entries + entries // 10 + 1024
    # Room for every block twice, the inode table (256 bytes each) and the
    # journal; the file is sparse, so the slack costs nothing.
    size_kib = 2 * used_kib + inodes // 4 + 128 * 1024
    subprocess.run(["mkfs.ext4", "-q", "-b", "4096", "-N", str(inodes), "-d", tree, image, f"{size_kib}k"],
                   check=True, stdout=subprocess.DEVNULL)


class LoopStat:
    """The loop device's read count, from its /sys/block/NAME/stat."""

    def __init__(self, name):
        self.path = f"/sys/block/{name}/stat"

    def reads(self):
        with open(self.path) as f:
            return int(f.read().split()[0])


class Device:
    """slowfs serving the image's folder, the image on a loop device, and
    its ext4 mounted read-only. Every step is undone by the cleanup."""

    def __init__(self, slowfs, image_dir, work, latency_us, depth, mark_rotational):
        case = f"q{depth}" + ("-rotational" if mark_rotational else "")
        self.served = os.path.join(work, f"served-{case}")
        self.root = os.path.join(work, f"disk-{case}")
        os.makedirs(self.served)
        os.makedirs(self.root)
        self.log = os.path.join(work, f"slowfs-{case}.log")
        with open(self.log, "w") as log:
            # A session of its own: Ctrl+C must not stop the server before the
            # file system on it is unmounted.
            self.server = subprocess.Popen(
                [slowfs, "--read-latency-us", str(latency_us), "--read-queue", str(depth), image_dir, self.served,
                 "0", "--", "-o", f"max_threads={SERVER_THREADS}"],
                stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        CLEANUP.push("slowfs", self.stop_server)
        for _ in range(200):
            if os.path.ismount(self.served):
                break
            if self.server.poll() is not None:
                sys.exit(f"slowfs did not mount {self.served}: {open(self.log).read()}")
            time.sleep(0.05)
        else:
            sys.exit(f"slowfs did not mount {self.served}")

        image = os.path.join(self.served, IMAGE)
        done = subprocess.run(["losetup", "--find", "--show", "-r", "--direct-io=on", image],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"losetup failed: {done.stderr}")
        self.loop = done.stdout.strip()
        CLEANUP.push(f"losetup -d {self.loop}", lambda: quiet(["losetup", "-d", self.loop]))
        self.name = os.path.basename(self.loop)
        self.stat = LoopStat(self.name)
        sysfs = f"/sys/block/{self.name}"
        self.direct_io = open(f"{sysfs}/loop/dio").read().strip() == "1"
        if mark_rotational:
            with open(f"{sysfs}/queue/rotational", "w") as f:
                f.write("1\n")
        self.rotational = open(f"{sysfs}/queue/rotational").read().strip()

        done = quiet(["mount", "-t", "ext4", "-o", "ro,noload", self.loop, self.root])
        if done.returncode != 0:
            sys.exit(f"mount {self.loop} failed: {done.stderr}")
        CLEANUP.push(f"umount {self.root}", self.unmount)

    def unmount(self):
        if quiet(["umount", self.root]).returncode != 0:
            quiet(["umount", "-l", self.root])

    def stop_server(self):
        if os.path.ismount(self.served) and quiet(["fusermount3", "-u", self.served]).returncode != 0:
            quiet(["fusermount3", "-u", "-z", self.served])
        try:
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def close(self):
        """Undoes this device's three steps now, newest first."""
        for _ in range(3):
            what, step = CLEANUP.steps.pop()
            step()

    def server_report(self):
        lines = [l.strip() for l in open(self.log) if l.startswith("slowfs:")]
        return lines[-1] if lines else ""


def parse_walk_modes(text):
    """The rows of walk_modes' table: name -> (seconds, switch column,
    entries walked or None)."""
    rows = {}
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 5 and cells[0] not in ("walk", "---"):
            try:
                rows[cells[0]] = (float(cells[1]), cells[4], int(cells[3]) if cells[3] else None)
            except ValueError:
                pass
    return rows


def measure(device, walk_modes, fd, rounds):
    root = device.root
    result = {"load_before": os.getloadavg()[0]}

    drop_caches()
    before = device.stat.reads()
    result["find_cold_s"] = timed(["find", root + "/", "-printf", ""])
    result["reads_cold"] = device.stat.reads() - before
    before = device.stat.reads()
    timed(["find", root + "/", "-printf", ""])
    result["reads_warm"] = device.stat.reads() - before

    fd_runs = []
    if fd:
        for _ in range(rounds):
            drop_caches()
            fd_runs.append(timed([fd, "-u", ".", root]))
    result["fd"] = statistics.median(fd_runs) if fd_runs else None

    before = device.stat.reads()
    code, out, err = run([walk_modes, root, str(rounds), "cold"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    if code != 0:
        sys.exit(f"walk_modes failed ({code}):\n{out}{err}")
    # find and the three ways, each round.
    result["reads_per_walk"] = (device.stat.reads() - before) / (4 * rounds)
    result["walks"] = parse_walk_modes(out)
    result["load_after"] = os.getloadavg()[0]
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("manifest_small")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--latency-us", type=int, default=500)
    parser.add_argument("--queue-depths", default="1,32",
                        help="reads the device serves at once, one case each (comma-separated)")
    parser.add_argument("--mark-rotational", action="store_true",
                        help="add each case again with the loop device marked rotational")
    args = parser.parse_args()
    depths = [int(d) for d in args.queue_depths.split(",")]
    small = json.load(open(args.manifest_small))
    bench = os.path.join(args.build, "bench")
    slowfs = os.path.join(bench, "slowfs")
    walk_modes = os.path.join(bench, "walk_modes")
    fd = shutil.which("fdfind") or shutil.which("fd")
    for tool in ("losetup", "mkfs.ext4", "fusermount3"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing")

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    cases = [(d, False) for d in depths] + ([(d, True) for d in depths] if args.mark_rotational else [])
    results = []
    stopped = False
    try:
        shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        work = tempfile.mkdtemp(prefix="spanwick-slowdisk-", dir=shm)
        CLEANUP.push(f"rm -r {work}", lambda: shutil.rmtree(work, ignore_errors=True))
        image_dir = os.path.join(work, "image")
        os.makedirs(image_dir)
        print(f"making the ext4 image of {small['tree']} ...", file=sys.stderr)
        make_image(small["tree"], small["entries"], os.path.join(image_dir, IMAGE))
        for depth, mark in cases:
            what = f"queue depth {depth}" + (", marked rotational" if mark else "")
            print(f"{what} ...", file=sys.stderr)
            device = Device(slowfs, image_dir, work, args.latency_us, depth, mark)
            result = measure(device, walk_modes, fd, args.rounds)
            result.update(depth=depth, rotational=device.rotational, loop=device.loop,
                          direct_io=device.direct_io)
            device.close()
            result["server"] = device.server_report()
            results.append(result)
    except KeyboardInterrupt:
        stopped = True
    finally:
        CLEANUP.run()
    if stopped:
        sys.exit("stopped; the device is taken down")

    print(f"slow block device: ext4 image of {small['entries']} entries on a loop device (direct I/O) over "
          f"slowfs, {args.latency_us} us per read; caches dropped before each walk; median of {args.rounds} rounds")
    header = ("device", "walk", "median s", "x one at a time", "x find", "switch (directories entered when it turned)",
              "target")
    rows = []
    ok = True
    for r in results:
        device = f"queue {r['depth']}, rotational {r['rotational']}"
        walks = r["walks"]
        one = walks["one at a time"][0]
        find = walks["find -printf ''"][0]
        listed = [("find -printf ''", find, "", "")]
        if r["fd"] is not None:
            listed.append(("fd -u (both cores)", r["fd"], "", ""))
        for name in ("one at a time", "read ahead (forced)", "as the governor decides"):
            seconds, switch, entries = walks[name]
            verdicts = []
            if entries != walks["one at a time"][2]:
                ok = False
                verdicts.append(f"walked {entries} entries, one at a time {walks['one at a time'][2]}: NOT MET")
            if name == "as the governor decides" and r["depth"] == 1:
                # A device that serves one read at a time leaves reading
                # ahead nothing to overlap but the walk's own work.
                met = any(not t.startswith("0@") for t in switch.split()) and seconds <= 1.05 * one
                ok = ok and met
                verdicts.append(f"turns on, <= 1.05x: {'met' if met else 'NOT MET'}")
            elif name == "as the governor decides":
                met = any(not t.startswith("0@") for t in switch.split()) and seconds <= 0.9 * one
                ok = ok and met
                verdicts.append(f"turns on, <= 0.9x: {'met' if met else 'NOT MET'}")
            listed.append((name, seconds, switch if name == "as the governor decides" else "", "; ".join(verdicts)))
        for name, seconds, switch, target in listed:
            rows.append((device, name, f"{seconds:.3f}", f"{seconds / one:.3f}", f"{seconds / find:.2f}", switch,
                         target))
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    line = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))
    for r in results:
        per_read = r["find_cold_s"] / r["reads_cold"] * 1000 if r["reads_cold"] else 0
        print(f"queue {r['depth']} ({r['loop']}, queue/rotational {r['rotational']}"
              f"{'' if r['direct_io'] else ', direct I/O REFUSED: the loop device read one block at a time'}): "
              f"a cold find read {r['reads_cold']} blocks, {per_read:.2f} ms each; a warm find after it "
              f"{r['reads_warm']}; walk_modes read {r['reads_per_walk']:.0f} per walk; load average "
              f"{r['load_before']:.1f} before, {r['load_after']:.1f} after; {r['server']}")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
