#!/usr/bin/env python3
"""Generates a seeded tree of directories and files under ROOT for the tests:
realistic depth and name lengths, some hidden names, some names outside
ASCII, outside the BMP and not valid UTF-8, a few links. Usage: ROOT SEED."""
import os
import random
import sys

WORDS = ["report", "final", "draft", "photos", "2019", "backup", "Projekt", "données",
         "архив", "写真", "copy of", "node_modules", "src", "build", "x"]


def name(rng: random.Random) -> bytes:
    parts = [rng.choice(WORDS) for _ in range(rng.randint(1, 4))]
    text = rng.choice([" ", "_", "-", "."]).join(parts)
    roll = rng.random()
    if roll < 0.05:
        text = "." + text
    elif roll < 0.08:
        text += " \U0001F4C1"
    raw = text.encode()
    if rng.random() < 0.02:
        raw += b"\xff"
    return raw


def fill(rng: random.Random, path: bytes, depth: int) -> None:
    for _ in range(rng.randint(10, 20) if depth == 0 else rng.randint(0, 9)):
        child = os.path.join(path, name(rng))
        if os.path.lexists(child):
            continue
        roll = rng.random()
        if roll < 0.4 and depth < 8:
            os.mkdir(child)
            fill(rng, child, depth + 1)
        elif roll < 0.33:
            os.symlink(b"..", child)
        else:
            open(child, "wb").close()


def main() -> None:
    root, seed = sys.argv[1].encode(), int(sys.argv[2])
    fill(random.Random(seed), root, 0)


if __name__ == "__main__":
    main()
