#!/usr/bin/env python3
"""Generates a seeded tree shaped like the node_modules of a few JavaScript
projects: packages (some under @scopes) with their own nested
node_modules, each with dist/, lib/, esm/ and cjs/ folders of long file
names, many of them the same in sibling folders. For the renaming plan's
figures (bench/README.md): names that must be left alone (node_modules and
the scopes), files whose extension must survive, and siblings whose plain
cuts collide.

Usage: make_npm_tree.py ROOT [--entries N] [--seed N]
Prints the number of entries made.
"""
import argparse
import os
import random

WORDS = ("react dom server client babel runtime helpers plugin transform proposal class properties "
         "object rest spread typescript eslint config recommended webpack loader style css postcss "
         "preset env core js polyfill regenerator async generator functions module resolver jest "
         "environment jsdom utils types definitions lodash merge deep clone graceful fs readable "
         "stream string width ansi regex escape sequences source map support inline").split()
FILES = ("index.js index.d.ts package.json README.md LICENSE CHANGELOG.md".split())


def name(rng, words):
    return "-".join(rng.choice(WORDS) for _ in range(words))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--entries", type=int, default=60_000)
    parser.add_argument("--seed", type=int, default=38)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    made = 0

    def mkdir(path):
        nonlocal made
        os.makedirs(path, exist_ok=True)
        made += 1

    def touch(path):
        nonlocal made
        with open(path, "w"):
            pass
        made += 1

    def package(folder, depth):
        mkdir(folder)
        for f in FILES:
            touch(os.path.join(folder, f))
        for sub in rng.sample(["dist", "lib", "esm", "cjs", "src", "build/types"], 3):
            where = os.path.join(folder, sub)
            mkdir(where)
            # Long names, often alike but for their ends: plain cuts collide.
            stem = name(rng, 4)
            for i in range(rng.randint(3, 12)):
                ext = rng.choice([".js", ".d.ts", ".js.map", ".mjs", ".cjs"])
                touch(os.path.join(where, "%s-%s%s" % (stem, rng.choice(WORDS) + str(i), ext)))
        if depth < 4 and rng.random() < 0.5:
            nested = os.path.join(folder, "node_modules")
            mkdir(nested)
            for _ in range(rng.randint(1, 4)):
                if made >= args.entries:
                    return
                place(nested, depth + 1)

    def place(modules, depth):
        if rng.random() < 0.3:
            scope = os.path.join(modules, "@" + name(rng, 1))
            mkdir(scope)
            package(os.path.join(scope, name(rng, rng.randint(2, 4))), depth)
        else:
            package(os.path.join(modules, name(rng, rng.randint(1, 4))), depth)

    mkdir(args.root)
    project = 0
    while made < args.entries:
        project += 1
        top = os.path.join(args.root, "project-%d-%s" % (project, name(rng, 2)), "node_modules")
        mkdir(os.path.dirname(top))
        mkdir(top)
        for _ in range(200):
            if made >= args.entries:
                break
            place(top, 1)
    print(made)


if __name__ == "__main__":
    main()
