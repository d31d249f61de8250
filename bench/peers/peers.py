#!/usr/bin/python3
"""Opening, reading, counting, projecting and meshing against peers: the same data through the
viewer and through numpy, tifffile, h5py and scikit-image, in one run, printed as ratios.

Not part of CI: it needs a release build, an X server it starts itself and a few Debian
packages that the build does not:

    apt-get install xvfb python3-numpy python3-tifffile python3-h5py python3-skimage  # Debian's /usr/bin/python3
    bash scripts/build.sh release        # or any build with -DPLD_BENCH=ON

Usage:
    /usr/bin/python3 bench/peers/peers.py [--build build/release] [--before OTHER_BUILD] [--runs 3]

--before names a second build (an older commit built beside this one) whose program and
benchmarks run in the same session, alternating with this build's, so that the two can be
compared on a machine whose load changes. A build without one of the benchmarks below is left
out of that part.

Measured:
- launch to first picture: the program is started on a 1024 x 1024 x 100 16-bit TIFF and on a
  series of 10 files (1024 x 1024 x 10 each); the first picture is there when the viewer
  window shows the white squares of the data. Time from start, and the peak resident memory
  (VmHWM) at that moment, against the size of the voxels.
- reading: bench_qub_read (fresh memory for every read, page cache warm) for TIFF, .qub and
  HDF5 against fread into fresh memory, and numpy.fromfile, tifffile.imread and h5py on the
  very files that bench wrote.
- histogram and projections: bench_lib_peer_stack on the voxels of the 3D file (handed over as
  raw bytes) against numpy.bincount(minlength=65536) and numpy's max along z, y and x (the XY,
  XZ and YZ projections).
- surfaces: bench_model_isosurface against scikit-image's marching cubes per label, as
  surfaces.py does (20 and 300 labels; a fresh builder, a process's first build on a heap without
  free pages, and one builder rebuilt).
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

MiB = 1 << 20

# --- data -------------------------------------------------------------------------------------


def make_stack(nz, seed):
    """12-bit noise with saturated squares of 128 pixels in a quarter of every slice."""
    rng = np.random.default_rng(seed)
    data = rng.integers(0, 4096, size=(nz, 1024, 1024), dtype=np.uint16)
    y, x = np.mgrid[0:1024, 0:1024]
    squares = ((x // 128) % 2 == 0) & ((y // 128) % 2 == 0)
    data[:, squares] = 65535
    return data


def write_tiff(path, data):
    import tifffile
    # Plain pages without a shaped description: what a microscope's export looks like.
    tifffile.imwrite(path, data, photometric="minisblack", metadata=None, contiguous=True)


# --- X ----------------------------------------------------------------------------------------


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Display:
    IS_VIEWABLE = 2

    def __init__(self, name):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A window that goes away between two calls must not end the program.
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self._handler)
        self.x = x
        self.dpy = x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + name)
        self.root = x.XDefaultRootWindow(self.dpy)

    def windows(self):
        """(id, name, width, height) of the viewable top-level windows."""
        r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        kids = ctypes.POINTER(ctypes.c_ulong)()
        if not self.x.XQueryTree(self.dpy, self.root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids),
                                 ctypes.byref(n)):
            return []
        out = []
        for i in range(n.value):
            w = kids[i]
            a = XWindowAttributes()
            if not self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(a)) or a.map_state != self.IS_VIEWABLE:
                continue
            name = ctypes.c_char_p()
            text = ""
            if self.x.XFetchName(self.dpy, w, ctypes.byref(name)) and name.value is not None:
                text = name.value.decode(errors="replace")
                self.x.XFree(name)
            out.append((w, text, a.width, a.height))
        if kids:
            self.x.XFree(kids)
        return out

    def white_fraction(self, w, width, height):
        img = self.x.XGetImage(self.dpy, w, 0, 0, width, height, ctypes.c_ulong(-1).value, 2)  # ZPixmap
        if not img:
            return 0.0
        try:
            im = img.contents
            if im.bits_per_pixel != 32:
                return 0.0
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            px = np.frombuffer(raw, dtype=np.uint8).reshape(im.height, im.bytes_per_line)[:, :4 * im.width]
            px = px.reshape(im.height, im.width, 4)[:, :, :3]
            return float(np.count_nonzero(px.min(axis=2) >= 252)) / (im.width * im.height)
        finally:
            self.x.XDestroyImage(img)


def start_xvfb():
    for n in range(90, 140):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % n):
                return proc, ":%d" % n
            if proc.poll() is not None:
                break
            time.sleep(0.05)
        proc.kill()
        proc.wait()
    raise RuntimeError("no Xvfb display could be started")


# --- launch to first picture --------------------------------------------------------------------


def vm_hwm(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def first_picture(program, args, display, stem, timeout=120.0):
    """Seconds from start until the viewer shows the data, and the peak RSS then."""
    home = tempfile.mkdtemp(prefix="pld_peers_home_")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
               NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    dpy = Display(display)
    t0 = time.monotonic()
    proc = subprocess.Popen([program] + args, env=env, cwd=home, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - t0 < timeout:
            if proc.poll() is not None:
                raise RuntimeError("%s ended with status %d before showing a picture" % (program, proc.returncode))
            for w, name, width, height in dpy.windows():
                if stem in name and dpy.white_fraction(w, width, height) >= 0.05:
                    elapsed = time.monotonic() - t0
                    return elapsed, vm_hwm(proc.pid)
            time.sleep(0.005)
        raise RuntimeError("no picture within %.0f s" % timeout)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


# --- reading ----------------------------------------------------------------------------------


def bench_qub_read(build, data_dir, runs):
    exe = os.path.join(build, "bench", "bench_qub_read")
    out = subprocess.run([exe, "--benchmark_filter=Baseline_fread|Read_(TIFF|QUB|HDF5)/",
                          "--benchmark_repetitions=%d" % runs, "--benchmark_format=json"],
                         env=dict(os.environ, QUB_READ_DIR=data_dir), check=True, capture_output=True, text=True)
    times = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            name = b["run_name"].split("/")[0].replace("BM_", "")
            times[name] = b["real_time"] / 1e3 if b["time_unit"] == "ms" else b["real_time"]
    return times


def timed(fn, runs):
    best = []
    for _ in range(runs):
        t0 = time.perf_counter()
        a = fn()
        best.append(time.perf_counter() - t0)
        del a
    return statistics.median(best)


def peer_reads(data_dir, runs):
    import h5py
    import tifffile
    raw = os.path.join(data_dir, "stack.raw")
    tif = os.path.join(data_dir, "stack.tif")
    h5 = os.path.join(data_dir, "stack.h5")

    def h5read():
        with h5py.File(h5, "r") as f:
            return f["image"][()]
    return {
        "numpy.fromfile": timed(lambda: np.fromfile(raw, dtype=np.uint16), runs),
        "tifffile.imread": timed(lambda: tifffile.imread(tif), runs),
        "h5py": timed(h5read, runs),
    }


# --- histogram and projections -----------------------------------------------------------------

STACK_BENCHES = [("histogram 65536 bins", "BM_PeerHistogram16"), ("max along z (XY)", "BM_PeerProjection16/axis:0"),
                 ("max along y (XZ)", "BM_PeerProjection16/axis:1"), ("max along x (YZ)", "BM_PeerProjection16/axis:2")]


def bench_peer_stack(build, raw, runs):
    """Median milliseconds of bench_lib_peer_stack's runs over the raw stack, or None without it."""
    exe = os.path.join(build, "bench", "bench_lib_peer_stack")
    if not os.access(exe, os.X_OK):
        return None
    out = subprocess.run([exe, "--benchmark_repetitions=%d" % runs, "--benchmark_format=json"],
                         env=dict(os.environ, PLD_PEER_STACK=raw), check=True, capture_output=True, text=True)
    times = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            times[b["run_name"]] = b["real_time"] * scale
    return times


def peer_stack(data, runs):
    flat = data.ravel()
    return [timed(lambda: np.bincount(flat, minlength=65536), runs) * 1e3] + \
           [timed(lambda: data.max(axis=axis), runs) * 1e3 for axis in range(3)]


# --- main -------------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--before", help="a second build to compare with, run alternately")
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    builds = [("now", os.path.abspath(a.build))] + ([("before", os.path.abspath(a.before))] if a.before else [])
    for _, b in builds:
        for exe in ("app/brontel", "bench/bench_qub_read"):
            if not os.access(os.path.join(b, exe), os.X_OK):
                sys.exit("%s: no %s (build with -DPLD_BENCH=ON)" % (b, exe))

    work = tempfile.mkdtemp(prefix="pld_peers_")
    xvfb = None
    try:
        stack = os.path.join(work, "stack3d.tif")
        data = make_stack(100, 1)
        write_tiff(stack, data)
        bytes3d = data.nbytes
        raw3d = os.path.join(work, "stack3d.raw")
        data.tofile(raw3d)  # the voxels of the 3D file for the histogram and projections
        del data
        series = []
        bytes4d = 0
        for t in range(10):
            frame = make_stack(10, 100 + t)
            series.append(os.path.join(work, "series_t%02d.tif" % t))
            write_tiff(series[-1], frame)
            bytes4d += frame.nbytes
        del frame
        for f in [stack] + series:  # page cache warm, as for every other reader
            with open(f, "rb") as fh:
                while fh.read(64 * MiB):
                    pass

        xvfb, display = start_xvfb()
        # A file named without an option opens the open-files dialog; -seq opens it at once.
        cases = [("3D, 1 file", ["-seq", stack], "stack3d", bytes3d),
                 ("4D, 10 files", ["-seq"] + series, "series_t", bytes4d)]
        print("Launch to first picture (median of %d; peak RSS is the largest seen)" % a.runs)
        print("%-14s %-7s %9s %10s %12s %s" % ("data", "build", "time s", "peak MiB", "peak/data", "limit"))
        for label, args, stem, nbytes in cases:
            found = {k: ([], []) for k, _ in builds}
            for _ in range(a.runs):
                for k, b in builds:
                    t, rss = first_picture(os.path.join(b, "app", "brontel"), args, display, stem)
                    found[k][0].append(t)
                    found[k][1].append(rss)
            for k, _ in builds:
                times, rss = found[k]
                peak = max(rss)
                limit = 1.3 * nbytes + 100 * MiB
                print("%-14s %-7s %9.3f %10.0f %11.2fx %s" % (label, k, statistics.median(times), peak / MiB,
                                                          peak / nbytes, "ok" if peak <= limit else "OVER"))
            if a.before:
                print("%-14s time now/before %.2f" % ("", statistics.median(found["now"][0]) /
                                                      statistics.median(found["before"][0])))

        print()
        print("Reading 1024 x 1024 x 100 16-bit (200 MiB) into fresh memory, page cache warm (median of %d)" % a.runs)
        read_dir = os.path.join(work, "read")
        os.mkdir(read_dir)
        project = {k: bench_qub_read(b, read_dir, a.runs) for k, b in builds}
        peers = peer_reads(read_dir, a.runs)
        now = project["now"]
        fread = now["Baseline_fread"]
        npy = peers["numpy.fromfile"]
        print("%-22s %9s %9s %12s" % ("reader", "ms", "x fread", "x fromfile"))
        rows = []
        for k, _ in builds:
            rows.append(("fread (%s)" % k, project[k]["Baseline_fread"]))
            for fmt in ("TIFF", "QUB", "HDF5"):
                if "Read_" + fmt in project[k]:
                    rows.append(("%s (%s)" % (fmt, k), project[k]["Read_" + fmt]))
        rows += [(name, t) for name, t in peers.items()]
        for name, t in rows:
            print("%-22s %9.1f %9.2f %12.2f" % (name, t * 1e3, t / fread, t / npy))

        print()
        print("Histogram and projections of the 3D file's voxels (median of %d)" % a.runs)
        ours = {k: bench_peer_stack(b, raw3d, a.runs) for k, b in builds}
        os.remove(raw3d)
        data = make_stack(100, 1)
        theirs = peer_stack(data, a.runs)
        del data
        print("%-22s %-7s %9s %12s %9s" % ("measure", "build", "ms", "numpy ms", "x numpy"))
        for (label, name), peer_ms in zip(STACK_BENCHES, theirs):
            for k, _ in builds:
                if ours[k] and name in ours[k]:
                    print("%-22s %-7s %9.1f %12.1f %9.2f" % (label, k, ours[k][name], peer_ms, ours[k][name] / peer_ms))

        print()
        print("Label surfaces against scikit-image")
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        sys.dont_write_bytecode = True  # no cache files in the source tree
        import surfaces
        surfaces.compare([os.path.join(b, "bench", "bench_model_isosurface") for _, b in builds
                          if os.access(os.path.join(b, "bench", "bench_model_isosurface"), os.X_OK)])
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
