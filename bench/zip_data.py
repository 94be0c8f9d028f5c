#!/usr/bin/env python3
"""Builds the archives of the extraction benchmark in WORK (once; kept for later runs):
game.zip, a game-like tree of a few thousand files over 1 GiB, deflate; and a 200 MiB tree
packed with each other method (deflate64, bzip2, LZMA, xz by 7zz; zstd by the writer below)."""
import os
import random
import struct
import subprocess
import sys
import zlib

WORK = sys.argv[1]
WORDS = [b"kestrel", b"river", b"stone", b"ember", b"north", b"glass", b"vault", b"lumen",
         b"forge", b"quiet", b"storm", b"tide", b"actor", b"mesh", b"texture", b"shader"]


def text_pool(rng, size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS)
        out += b"\n" if rng.random() < 0.1 else b" "
        if rng.random() < 0.2:
            out += str(rng.randrange(100000)).encode()
    return bytes(out[:size])


def asset_bytes(rng, size):
    # Structured binary: runs of little records with noise, about 2:1 under deflate.
    block = bytearray(os.urandom(4096))
    out = bytearray()
    while len(out) < size:
        i = rng.randrange(len(block))
        block[i] = rng.randrange(256)
        out += block[: rng.randrange(512, 4096)]
        out += os.urandom(rng.randrange(64, 1024))
    return bytes(out[:size])


def make_tree(root, total, files, seed):
    if os.path.isdir(root):
        return
    rng = random.Random(seed)
    pool = text_pool(rng, 8 << 20)
    # Sizes from a few KiB to a few MiB, scaled to the total.
    weights = [rng.paretovariate(1.2) for _ in range(files)]
    scale = total / sum(weights)
    tmp = root + ".tmp"
    for n, w in enumerate(weights):
        size = max(1024, int(w * scale))
        folder = os.path.join(tmp, "Kestran", "Content", "Paks%d" % (n % 17), "Set%d" % (n % 5))
        os.makedirs(folder, exist_ok=True)
        kind = n % 10
        if kind < 4:
            start = rng.randrange(len(pool) - 1)
            data = (pool[start:] + pool)[:size] if size <= len(pool) else (pool * (size // len(pool) + 1))[:size]
            name = "file%05d.ini" % n
        elif kind < 7:
            data = asset_bytes(rng, size)
            name = "file%05d.uasset" % n
        else:
            data = os.urandom(size)
            name = "file%05d.ubulk" % n
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    os.rename(tmp, root)


def sevenzip(archive, tree, method):
    if os.path.exists(archive):
        return
    subprocess.run(["7zz", "a", "-tzip", "-mm=" + method, "-mx=5", "-mmt=8", archive + ".tmp", "."],
                   cwd=tree, check=True, stdout=subprocess.DEVNULL)
    os.rename(archive + ".tmp", archive)


def zstd_zip(archive, tree):
    """A ZIP of method 93 entries, each compressed by the zstd tool."""
    if os.path.exists(archive):
        return
    central = bytearray()
    count = 0
    with open(archive + ".tmp", "wb") as out:
        for folder, _, names in sorted(os.walk(tree)):
            for name in sorted(names):
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, tree).replace(os.sep, "/").encode()
                data = open(path, "rb").read()
                packed = subprocess.run(["zstd", "-3", "-q", "-c", path], check=True,
                                        stdout=subprocess.PIPE).stdout
                crc = zlib.crc32(data)
                offset = out.tell()
                out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, 93, 0, 0x21, crc,
                                      len(packed), len(data), len(rel), 0) + rel)
                out.write(packed)
                central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 63, 0, 93, 0,
                                       0x21, crc, len(packed), len(data), len(rel), 0, 0, 0, 0,
                                       0, offset) + rel
                count += 1
        cd_offset = out.tell()
        out.write(central)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central),
                              cd_offset, 0))
    os.rename(archive + ".tmp", archive)


os.makedirs(WORK, exist_ok=True)
make_tree(os.path.join(WORK, "game"), 1100 << 20, 3000, 1)
sevenzip(os.path.join(WORK, "game.zip"), os.path.join(WORK, "game"), "Deflate")
make_tree(os.path.join(WORK, "methods"), 200 << 20, 300, 2)
for method in ["Deflate64", "BZip2", "LZMA", "XZ"]:
    sevenzip(os.path.join(WORK, method.lower() + ".zip"), os.path.join(WORK, "methods"), method)
zstd_zip(os.path.join(WORK, "zstd.zip"), os.path.join(WORK, "methods"))
