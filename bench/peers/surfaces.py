#!/usr/bin/python3
"""Label surfaces against scikit-image: the volume of bench_model_isosurface (256 x 256 x 64,
20 or 300 labelled balls), meshed by each given bench_model_isosurface binary and by
skimage.measure.marching_cubes once per label on the label's bounding box (one voxel of margin).
Prints the median CPU milliseconds per build and each binary's ratio to scikit-image.

usage: surfaces.py BENCH_BINARY [BENCH_BINARY ...]   (needs python3-skimage)
"""
import json
import random
import statistics
import subprocess
import sys
import time

import numpy as np
from scipy import ndimage
from skimage import measure

SX, SY, SZ = 256, 256, 64


def mt19937(seed):
    """The C++ std::mt19937 stream for this seed (Python's generator with that seeding)."""
    mt = [seed]
    for i in range(1, 624):
        mt.append((1812433253 * (mt[-1] ^ (mt[-1] >> 30)) + i) & 0xFFFFFFFF)
    r = random.Random()
    r.setstate((3, tuple(mt) + (624,), None))
    return lambda: r.getrandbits(32)


def balls(n):
    rng = mt19937(3)
    v = np.zeros((SZ, SY, SX), np.uint16)
    z, y, x = np.ogrid[:SZ, :SY, :SX]
    for label in range(1, n + 1):
        r = 4 + rng() % 13
        cx, cy, cz = rng() % SX, rng() % SY, rng() % SZ
        box = (slice(max(0, cz - r), cz + r + 1), slice(max(0, cy - r), cy + r + 1), slice(max(0, cx - r), cx + r + 1))
        inside = (x[..., box[2]] - cx) ** 2 + (y[:, box[1]] - cy) ** 2 + (z[box[0]] - cz) ** 2 <= r * r
        v[box][inside] = label
    return v


def skimage_ms(v, boxes):
    start = time.process_time()
    for label, b in boxes:
        grown = tuple(slice(max(0, s.start - 1), s.stop + 1) for s in b)
        mask = (v[grown] == label).astype(np.uint8)
        measure.marching_cubes(mask, 0.5, spacing=(0.04, 0.01, 0.01))
    return (time.process_time() - start) * 1000


def project_ms(binary, name, n):
    """CPU milliseconds of one benchmark, or None where the binary does not have it."""
    out = subprocess.run([binary, f"--benchmark_filter={name}/{n}$", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    runs = json.loads(out)["benchmarks"] if out.strip() else []
    return runs[0]["cpu_time"] if runs else None


# A fresh builder per build, the same on a heap without free pages (a process's first build), and
# one builder rebuilt (as across time points). A binary without one of them is left out of it.
BENCHMARKS = ("BM_BuildBalls", "BM_FirstBuildBalls", "BM_RebuildBalls")


def compare(binaries, rounds=7):
    """Prints, for 20 and 300 labels, scikit-image's time and each binary's time and ratio to it."""
    # Rounds alternate between the programs, so that a change of machine load hits all alike.
    for n in (20, 300):
        v = balls(n)
        boxes = [(label, b) for label, b in enumerate(ndimage.find_objects(v), start=1) if b is not None]
        peer, ours = [], {(b, name): [] for b in binaries for name in BENCHMARKS}
        for _ in range(rounds):
            peer.append(skimage_ms(v, boxes))
            for key, times in ours.items():
                times.append(project_ms(*key, n))
        peer_ms = statistics.median(peer)
        print(f"{n} labels: scikit-image per label cropped {peer_ms:.1f} ms (median of {rounds} rounds)")
        for (b, name), times in ours.items():
            if None in times:
                continue
            ms = statistics.median(times)
            print(f"  {b} {name}: {ms:.1f} ms, {ms / peer_ms:.2f} x")


def main():
    binaries = sys.argv[1:]
    if not binaries:
        sys.exit(__doc__)
    compare(binaries)


if __name__ == "__main__":
    main()
