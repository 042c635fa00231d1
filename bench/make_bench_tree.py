#!/usr/bin/env python3
"""Generates the benchmark trees: one seeded tree of about 1,000,000 entries
(projects of nested folders, mostly files, a few percent hidden names, some
of them folders with contents of their own, a few names outside ASCII), and
three roots that reach it through paths of different lengths, so that for
the same threshold (255) the walk reports no path, about 110,000 paths or
about 800,000 paths, while it reads the very same directories.

    BASE/tree                  the tree itself
    BASE/rows0/tree            link to it: no path over the threshold
    BASE/rows110k/<pad>/tree   link to it behind padding folders
    BASE/rows800k/<pad>/tree   the same with longer padding

BASE/manifest.json names each root with its entry counts and the rows a
search must report. A tree already made with the same parameters is reused.

Usage: make_bench_tree.py [--base DIR] [--entries N] [--seed N]
Prints the manifest's path.
"""
import argparse
import json
import os
import random
import shutil
import sys

THRESHOLD = 255
VERSION = 1
TARGETS = {"rows0": 0, "rows110k": 110_000, "rows800k": 800_000}

WORDS = ("src include lib test tests docs doc assets images img photos music video build "
         "release debug config scripts tools vendor third_party node_modules packages core "
         "utils common shared internal api client server backend frontend components widgets "
         "models views controllers services handlers migrations fixtures data samples "
         "archive backup old new final draft report invoice meeting notes project projects "
         "2017 2018 2019 2020 2021 2022 2023 quarterly annual summary customer customers "
         "holiday family wedding scans templates resources locale translations generated "
         "cache output results experiment analysis figures chapter appendix presentation "
         "Projekt Unterlagen données résumé カメラ 写真 архив").split()
EXTENSIONS = (".txt .md .pdf .docx .xlsx .jpg .jpeg .png .gif .mp3 .mp4 .c .h .cpp .hpp .py "
              ".js .ts .json .xml .html .css .java .go .rs .o .log .csv .zip .tar.gz .bak").split()
HIDDEN_FILES = (".gitignore", ".DS_Store", ".editorconfig", ".env", ".npmrc", ".keep")
HIDDEN_DIRS = (".git", ".cache", ".idea", ".vscode", ".config", ".svn")


def units(text: str) -> int:
    """UTF-16 code units, as the tool counts a path."""
    return len(text.encode("utf-16-le")) // 2


class Generator:
    def __init__(self, seed: int, entries: int, room: int):
        self.rng = random.Random(seed)
        self.budget = entries
        self.room = room  # longest path below the tree's root, in UTF-16 units
        self.made = 0
        self.visible = []  # path lengths below the root of every entry the walk looks at

    def word(self) -> str:
        return self.rng.choice(WORDS)

    def stem(self) -> str:
        rng = self.rng
        parts = [self.word() for _ in range(rng.choice((1, 1, 2, 2, 2, 3, 3, 4, 5)))]
        if rng.random() < 0.3:
            parts.append(str(rng.randint(1, 9999)))
        text = rng.choice(("_", "-", " ", ".", "")).join(parts)
        if rng.random() < 0.05:
            text += "_" + "".join(rng.choice("0123456789abcdef") for _ in range(rng.choice((8, 16, 32))))
        return text

    def file_name(self) -> str:
        return self.stem() + self.rng.choice(EXTENSIONS)

    def fit(self, name: str, rel: int) -> str:
        """Shortens a name so that its path stays within the room."""
        left = self.room - rel
        if units(name) <= left:
            return name
        # Not all cut to the very edge of the room.
        keep = self.rng.randint(max(1, left // 2), max(1, left))
        while units(name) > keep:
            name = name[: max(1, len(name) - (units(name) - keep))]
        return name

    def entry(self, fd: int, rel: int, name: str, directory: bool, hidden: bool) -> int:
        """Makes one entry; returns its descriptor when it is a folder."""
        self.made += 1
        if not hidden:
            self.visible.append(rel + units(name))
        if directory:
            os.mkdir(name, dir_fd=fd)
            return os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd))
        return -1

    def folder(self, fd: int, rel: int, depth: int, hidden: bool) -> None:
        """Fills the folder open at fd; rel is its path's length below the
        root with the trailing delimiter."""
        rng = self.rng
        names = set()
        files = min(int(rng.expovariate(1 / 9)), 120)
        # Deep trees are narrow: fewer subfolders the further down.
        mean = max(0.0, 2.6 - 0.32 * depth) if not hidden else max(0.0, 1.2 - 0.4 * depth)
        subfolders = int(rng.expovariate(1 / mean)) if mean > 0 else 0
        kinds = ["f"] * files + ["d"] * subfolders
        rng.shuffle(kinds)
        for kind in kinds:
            if self.made >= self.budget:
                return
            hidden_name = not hidden and rng.random() < 0.03
            if kind == "d":
                if rel > self.room - 40:
                    continue
                name = rng.choice(HIDDEN_DIRS) if hidden_name else self.stem()
            else:
                name = rng.choice(HIDDEN_FILES) if hidden_name else self.file_name()
            # A folder leaves room for names below it.
            name = self.fit(name, rel + 20 if kind == "d" else rel)
            if name in names or name in (".", ".."):
                continue
            names.add(name)
            below_hidden = hidden or hidden_name
            child = self.entry(fd, rel, name, kind == "d", below_hidden)
            if child >= 0:
                try:
                    self.folder(child, rel + units(name) + 1, depth + 1, below_hidden)
                finally:
                    os.close(child)

    def tree(self, path: str) -> None:
        os.mkdir(path)
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        try:
            while self.made < self.budget:
                name = self.fit(self.stem() + "_" + str(self.made), 0)
                child = self.entry(fd, 0, name, True, False)
                try:
                    self.folder(child, units(name) + 1, 1, False)
                finally:
                    os.close(child)
        finally:
            os.close(fd)


def padding(rng: random.Random, length: int) -> str:
    """Folder names joined by "/", exactly `length` UTF-16 units long, the
    trailing delimiter included."""
    parts = []
    left = length
    while left > 0:
        take = left if left <= 45 else rng.randint(12, 40)
        word = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(take - 1))
        parts.append(word)
        left -= take
    return "".join(p + "/" for p in parts)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", default="/tmp/spanwick-bench")
    parser.add_argument("--entries", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=20240611)
    args = parser.parse_args()
    base = os.path.abspath(args.base)
    manifest_path = os.path.join(base, "manifest.json")
    params = {"version": VERSION, "entries": args.entries, "seed": args.seed, "threshold": THRESHOLD}

    try:
        with open(manifest_path) as f:
            if json.load(f)["params"] == params:
                print(manifest_path)
                return
    except (OSError, ValueError, KeyError):
        pass

    if os.path.exists(base):
        shutil.rmtree(base)
    os.makedirs(base)
    tree = os.path.join(base, "tree")
    shortest_root = units(os.path.join(base, "rows0", "tree")) + 1
    room = THRESHOLD - shortest_root
    if room < 80:
        sys.exit(f"{base}: too long a base for the threshold {THRESHOLD}")

    print(f"making {args.entries} entries under {tree} ...", file=sys.stderr)
    gen = Generator(args.seed, args.entries, room)
    gen.tree(tree)

    # The padding that puts the wanted number of paths over the threshold:
    # a path is over when its length below the root exceeds THRESHOLD - root.
    lengths = sorted(gen.visible, reverse=True)
    rng = random.Random(args.seed + 1)
    roots = {}
    for variant, target in TARGETS.items():
        variant_dir = os.path.join(base, variant)
        # A smaller tree (for trying the script out) keeps the proportions.
        target = round(target * args.entries / 1_000_000)
        if target == 0:
            pad = ""
        else:
            # The target-th longest path must be over, the next one not.
            # Of the two roots around that cut, the one nearer the target.
            cut = lengths[target - 1]
            over = sum(1 for n in lengths if n >= cut)
            under = sum(1 for n in lengths if n > cut)
            root_len = THRESHOLD - cut + (1 if over - target <= target - under else 0)
            pad = padding(rng, root_len - shortest_root)
        link_dir = os.path.join(variant_dir, pad)
        os.makedirs(link_dir, exist_ok=True)
        root = os.path.join(link_dir, "tree")
        os.symlink(tree, root)
        root_units = units(root) + 1
        rows = sum(1 for n in lengths if root_units + n > THRESHOLD)
        roots[variant] = {"root": root, "rows": rows}

    manifest = {
        "params": params,
        "threshold": THRESHOLD,
        "tree": tree,
        "entries": gen.made,
        "visible_entries": len(gen.visible),
        "variants": roots,
    }
    with open(manifest_path + ".tmp", "w") as f:
        json.dump(manifest, f, indent=2)
    os.replace(manifest_path + ".tmp", manifest_path)
    print(manifest_path)


if __name__ == "__main__":
    main()
