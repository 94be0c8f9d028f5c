#!/usr/bin/env python3
"""Builds the benchmark data of bench/delivery: a game-like tree with its hash list, a tree of
many small files for the size walk, and one large file to download. Deterministic; rebuilt only
when missing."""
import hashlib
import json
import os
import random
import sys

MiB = 1024 * 1024
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua texture mesh shader level config").split()


def text_block(rng, size):
    out = []
    n = 0
    while n < size:
        line = " ".join(rng.choice(WORDS) for _ in range(12)) + "\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def write_file(path, size, rng, random_bytes):
    digest = hashlib.sha256()
    with open(path, "wb") as f:
        left = size
        # Text repeats one generated block; random data comes from the OS in 8 MiB pieces.
        block = None if random_bytes else text_block(rng, min(size, 4 * MiB))
        while left > 0:
            piece = os.urandom(min(left, 8 * MiB)) if random_bytes else block[:left]
            f.write(piece)
            digest.update(piece)
            left -= len(piece)
    return digest.hexdigest()


def game_tree(root):
    rng = random.Random(1)
    sizes = []
    # A few thousand files from 1 KiB up, log-uniform, plus a handful of large archives.
    for _ in range(3000):
        sizes.append(int(1024 * (2 ** rng.uniform(0, 10))))  # 1 KiB .. 1 MiB
    sizes += [200 * MiB, 150 * MiB, 120 * MiB, 90 * MiB, 60 * MiB, 40 * MiB, 25 * MiB]
    hashes = {}
    for i, size in enumerate(sizes):
        rel = "Kestran/Content/Paks/pak%02d/file%05d.%s" % (i % 40, i, "pak" if i % 3 else "ini")
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        hashes[rel] = write_file(path, size, rng, random_bytes=(i % 3 != 0))
    return hashes, sum(sizes)


def walk_tree(root, files=100_000):
    rng = random.Random(2)
    per_dir = 100
    for i in range(files):
        d = os.path.join(root, "d%03d" % (i // (per_dir * 10)), "s%02d" % ((i // per_dir) % 10))
        if i % per_dir == 0:
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%06d.dat" % i), "wb") as f:
            f.write(b"x" * rng.randrange(0, 4096))


def main():
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    game = os.path.join(work, "game")
    if not os.path.exists(os.path.join(work, "hashes.json")):
        hashes, total = game_tree(game)
        with open(os.path.join(work, "hashes.json"), "w") as f:
            json.dump(hashes, f)
        print("game tree: %d files, %.2f GiB" % (len(hashes), total / 1024 ** 3))
    walk = os.path.join(work, "walk")
    if not os.path.exists(os.path.join(work, "walk.done")):
        walk_tree(walk)
        open(os.path.join(work, "walk.done"), "w").close()
        print("walk tree: 100000 files")
    big = os.path.join(work, "www", "game.zip")
    if not os.path.exists(big):
        os.makedirs(os.path.dirname(big), exist_ok=True)
        write_file(big, 1200 * MiB, random.Random(3), random_bytes=True)
        print("download file: 1200 MiB")


if __name__ == "__main__":
    main()
