#!/usr/bin/python3
"""Opening, reading, counting, projecting and meshing against peers: the same data through the
viewer and through numpy, tifffile, h5py and scikit-image, in one run, printed as ratios.

Not part of CI: it needs a release build, an X server it starts itself and a few Debian
packages that the build does not:

    apt-get install xvfb python3-numpy python3-tifffile python3-h5py python3-skimage  # Debian's /usr/bin/python3
    bash scripts/build.sh release        # or any build with -DPLD_BENCH=ON

Usage:
    /usr/bin/python3 bench/peers/peers.py [--build build/release] [--before OTHER_BUILD] [--runs 5]
                                          [--sizes 50,200,800] [--skip picture,read,stack,surfaces]
                                          [--files REGEX]
                                          [--imagej /usr/bin/imagej] [--fresh-display]

--before names a second build (an older commit built beside this one) whose program and
benchmarks run in the same session, so that the two can be compared on a machine whose load
changes. A build without one of the benchmarks below is left out of that part.

Every figure is the median over --runs rounds; in each round every contender (each build, each
peer, the limit) runs once, one after the other (in an order that turns each round), so that a
change of machine load hits all alike; ratios are taken within a round and their median printed. The load average (one minute)
is printed beside each figure: the mean over the rounds.

Measured:
- launch to first picture: the program is started on one 16-bit TIFF of 1024 x 1024 x n
  (--sizes in MiB, written by tifffile) and on a series of 10 files (1024 x 1024 x 10 each);
  the first picture is there when the viewer window shows the white squares of the data. Time
  from start, the cost per MiB between the smallest and the largest stack, the peak resident
  memory (VmHWM) at that moment and what it holds above the voxels, the shared libraries mapped
  then (how many, their resident MiB, and the OpenGL driver's among them). --imagej adds ImageJ
  (apt-get install imagej) opening the 3D stacks; --fresh-display starts every contender as the
  first of the toolkit's programs on its display, which looks for OpenGL visuals.
- reading 200 MiB of 16-bit voxels, page cache warm: files written by tifffile (one strip per
  page, many strips, tiles, BigTIFF, a hyperstack description, Deflate), by h5py and by the
  project itself; and about 100 MiB each of layouts whose samples the viewer converts (8-bit RGB
  in separate planes, an 8-bit palette delivered as RGB, signed 16-bit delivered as float: the
  peer returns them as stored; the palette also through tifffile with its colour map applied,
  the viewer's work). Each is read by bench_qub_read into fresh memory, by its own
  program (tifffile, h5py, numpy.fromfile), and by the limit: one pread of the whole file into memory that is
  already mapped, and into fresh huge pages.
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
import re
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


def write_tiff(path, data, **layout):
    import tifffile
    # Plain pages without a shaped description: what a microscope's export looks like.
    args = dict(photometric="minisblack", metadata=None, contiguous=True)
    args.update(layout)
    tifffile.imwrite(path, data, **args)


def warm(paths):
    """Page cache warm, as for every other reader."""
    for f in paths:
        with open(f, "rb") as fh:
            while fh.read(64 * MiB):
                pass


def load():
    return os.getloadavg()[0]


def turned(contenders, round_no):
    """The contenders in the order of one round: it turns by one each round, so that whatever one
    contender leaves behind does not always fall on the same next one."""
    k = round_no % len(contenders)
    return contenders[k:] + contenders[:k]


def settle(nbytes):
    """Touches and lets go of nbytes of fresh memory right before a contender starts. On a virtual
    machine that hands memory left free for a while back to its host, a process that runs right
    after another has let go of its memory takes fresh memory several times faster than one that
    runs after a pause; so every contender starts just after the same amount was let go."""
    a = np.ones(nbytes, dtype=np.uint8)
    del a


class Rounds:
    """Times of named contenders over interleaved rounds, with the load average of each."""

    def __init__(self):
        self.times, self.loads = {}, {}

    def add(self, key, seconds):
        if seconds is None:
            return
        self.times.setdefault(key, []).append(seconds)
        self.loads.setdefault(key, []).append(load())

    def has(self, key):
        return key in self.times

    def median(self, key):
        return statistics.median(self.times[key])

    def minimum(self, key):
        return min(self.times[key])

    def mean_load(self, key):
        return statistics.mean(self.loads[key])

    def ratio(self, key, other):
        """Median of the per-round ratios."""
        pairs = list(zip(self.times.get(key, []), self.times.get(other, [])))
        return statistics.median(a / b for a, b in pairs) if pairs else float("nan")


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
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window that goes away between two calls must not end the program.
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self._handler)
        self.x = x
        self.dpy = x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + name)
        self.root = x.XDefaultRootWindow(self.dpy)

    def forget_visuals(self):
        """Removes the toolkit's choice of OpenGL visuals from the root window."""
        self.x.XDeleteProperty(self.dpy, self.root, self.x.XInternAtom(self.dpy, b"GDK_VISUALS", 0))
        self.x.XSync(self.dpy, 0)

    def close(self):
        self.x.XCloseDisplay(self.dpy)
        self.dpy = None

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


def descendants(pid):
    """pid and every process below it."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            with open("/proc/%d/task/%d/children" % (p, p)) as f:
                todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


# The OpenGL driver: the vendor library the dispatch library loads for a display, the DRI driver
# and its compiler.
DRIVER = re.compile(r"(^libGLX_|_dri\.so|^libLLVM)")


def libraries(pid):
    """(number of shared libraries mapped, their resident MiB, the driver's libraries among them)."""
    rss, name = {}, None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split(None, 1)[0]
            if not head.endswith(":"):
                parts = line.split()
                name = parts[5] if len(parts) > 5 else None
            elif head == "Rss:" and name and name.startswith("/") and ".so" in name:
                rss[name] = rss.get(name, 0) + int(line.split()[1]) * 1024
    driver = sorted({os.path.basename(n) for n in rss if DRIVER.search(os.path.basename(n))})
    return len(rss), sum(rss.values()) / MiB, driver


def first_picture(program, args, display, stem, timeout=120.0, fresh_display=False):
    """Seconds from start until the viewer shows the data; the peak RSS then (of the largest
    process the command started) and that process's libraries. fresh_display: the program starts
    as the first of the toolkit's programs on the display, which looks for OpenGL visuals and
    leaves its choice on the root window for the next ones."""
    home = tempfile.mkdtemp(prefix="pld_peers_home_")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=home,
               NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    dpy = Display(display)
    if fresh_display:
        dpy.forget_visuals()
    t0 = time.monotonic()
    proc = subprocess.Popen([program] + args, env=env, cwd=home, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        while time.monotonic() - t0 < timeout:
            if proc.poll() is not None:
                raise RuntimeError("%s ended with status %d before showing a picture" % (program, proc.returncode))
            for w, name, width, height in dpy.windows():
                if stem in name and dpy.white_fraction(w, width, height) >= 0.05:
                    elapsed = time.monotonic() - t0
                    peak, main = max((vm_hwm(p), p) for p in descendants(proc.pid))
                    return elapsed, peak, libraries(main)
            time.sleep(0.005)
        raise RuntimeError("no picture within %.0f s" % timeout)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        except ProcessLookupError:
            pass
        dpy.close()
        shutil.rmtree(home, ignore_errors=True)


# --- reading ---------------------------------------------------------------------------------


def run_bench(exe, filt, env, reps=3):
    """Median seconds of each benchmark matching filt in one process: reps single iterations."""
    if not os.access(exe, os.X_OK):
        return {}
    out = subprocess.run([exe, "--benchmark_filter=" + filt, "--benchmark_repetitions=%d" % reps,
                          "--benchmark_min_time=0", "--benchmark_format=json"],
                         env=dict(os.environ, **env), capture_output=True, text=True)
    if "Failed to match any benchmarks" in out.stderr:
        return {}  # an older build without this benchmark: left out
    if out.returncode != 0:
        raise RuntimeError("%s ended with status %d: %s" % (exe, out.returncode, out.stderr.strip()[-500:]))
    times = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median" and not b.get("error_occurred"):
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
            times[b["run_name"].replace("/real_time", "").replace("/process_time", "")] = b["real_time"] * scale
    return times


def timed(fn, runs=3):
    best = []
    for _ in range(runs):
        t0 = time.perf_counter()
        a = fn()
        best.append(time.perf_counter() - t0)
        del a
    return statistics.median(best)


NZ_READ = 100  # 1024 x 1024 x 100 16-bit: 200 MiB
# The most voxels any reader delivers (the palette as RGB: 300 MiB) and a little more. A
# contender that takes more fresh memory than was let go before it pays the host's first touch
# of the rest, several times the cost of memory let go a moment ago.
READ_SETTLE = 3 * NZ_READ * MiB + 64 * MiB


def write_read_files(read_dir, builds):
    """The files each reader reads: {name: (path, peer name, peer reader)}."""
    import h5py
    import tifffile
    data = make_stack(NZ_READ, 7)
    files = {}
    also = {}  # a second peer reader where the first delivers other voxels than the viewer

    def tif(name, data=data, **layout):
        path = os.path.join(read_dir, name)
        write_tiff(path, data, **layout)
        files[name] = (path, "tifffile", lambda: tifffile.imread(path))

    tif("tifffile_1strip.tif")
    tif("tifffile_strips16.tif", rowsperstrip=16)
    tif("tifffile_tiles256.tif", tile=(256, 256))
    tif("tifffile_bigtiff.tif", bigtiff=True)
    tif("tifffile_hyperstack.tif", description="images=%d\nslices=%d\nhyperstack=true\nunit=micron\nspacing=0.5\n"
        % (NZ_READ, NZ_READ))
    tif("tifffile_deflate.tif", compression="zlib")
    # Layouts whose samples become other voxels, about 100 MiB stored each.
    tif("tifffile_rgb_planar.tif", data=(data[:99] >> 4).astype(np.uint8).reshape(33, 3, 1024, 1024),
        photometric="rgb", planarconfig="separate")
    ramp = np.arange(256, dtype=np.uint16) * 257
    tif("tifffile_palette.tif", data=(data & 0xff).astype(np.uint8), photometric="palette",
        colormap=np.stack([ramp, ramp[::-1], ramp // 2]))
    # tifffile returns a palette image's indices; the viewer needs its colours. The same work
    # done by the peer: the indices through the colour map, scaled to 8 bits as the viewer does.
    def palette_rgb(path=files["tifffile_palette.tif"][0]):
        with tifffile.TiffFile(path) as t:
            return (t.pages[0].colormap >> 8).astype(np.uint8).T[t.asarray()]
    also["tifffile_palette.tif"] = ("tifffile+map", palette_rgb)
    tif("tifffile_int16.tif", data=(data[:50].astype(np.int32) - 2048).astype(np.int16))
    h5 = os.path.join(read_dir, "h5py_contiguous.h5")
    with h5py.File(h5, "w") as f:
        f.create_dataset("image", data=data)

    def h5read(path=h5):
        with h5py.File(path, "r") as f:
            return f["image"][()]
    files["h5py_contiguous.h5"] = (h5, "h5py", h5read)
    del data
    # The project's own files (and their voxels as raw bytes): bench_qub_read writes them once.
    run_bench(os.path.join(builds[0][1], "bench", "bench_qub_read"), "Baseline_fread", {"QUB_READ_DIR": read_dir}, 1)
    own_raw = os.path.join(read_dir, "stack.raw")
    for name, peer, fn in (("stack.tif", "tifffile", lambda: tifffile.imread(os.path.join(read_dir, "stack.tif"))),
                           ("stack.qub", "numpy.fromfile", lambda: np.fromfile(own_raw, dtype=np.uint16)),
                           ("stack.h5", "h5py", lambda: h5read(os.path.join(read_dir, "stack.h5")))):
        files[name] = (os.path.join(read_dir, name), peer, fn)
    warm([p for p, _, _ in files.values()] + [own_raw])
    return files, also


def reading(builds, runs, work, pattern=""):
    read_dir = os.path.join(work, "read")
    os.mkdir(read_dir)
    files, also = write_read_files(read_dir, builds)
    names = [n for n in files if re.search(pattern, n)]
    env = {"QUB_READ_FILES": ":".join(files[n][0] for n in names)}
    r = Rounds()
    for rnd in range(runs):
        for n in names:  # every contender on one file, then the next file
            exact = "/" + re.escape(n) + "(/process_time)?(/real_time)?$"

            def build(k, b):
                settle(READ_SETTLE)
                got = run_bench(os.path.join(b, "bench", "bench_qub_read"), "Read_File" + exact, env)
                r.add((k, n), got.get("Read_File/" + n))

            def limit():
                settle(READ_SETTLE)
                got = run_bench(os.path.join(builds[0][1], "bench", "bench_qub_read"), "Limit_.*" + exact, env)
                r.add(("mapped", n), got.get("Limit_mapped/" + n))
                r.add(("huge", n), got.get("Limit_huge/" + n))

            def peer():
                settle(READ_SETTLE)
                r.add(("peer", n), timed(files[n][2]))

            def other_peer():
                settle(READ_SETTLE)
                r.add(("peer2", n), timed(also[n][1]))

            contenders = [lambda k=k, b=b: build(k, b) for k, b in builds] + [limit, peer]
            if n in also:
                contenders.append(other_peer)
            for run in turned(contenders, rnd):
                run()
    print("Reading 1024 x 1024 x %d 16-bit (%d MiB), and the converted layouts, into fresh memory, page cache warm"
          " (median of %d rounds)" % (NZ_READ, NZ_READ * 2, runs))
    print("limit: one pread of the file into memory already mapped (mapped) or into fresh huge pages (huge)")
    print("%-26s %-15s %8s %8s %7s %8s %8s %6s" % ("file", "reader", "ms", "min ms", "x peer", "x mapped", "x huge",
                                                 "load"))
    for n in names:
        rows = [(k, (k, n)) for k, _ in builds] + [(files[n][1], ("peer", n)), ("limit mapped", ("mapped", n)),
                                                   ("limit huge", ("huge", n))]
        if n in also:
            rows.append((also[n][0], ("peer2", n)))
        for label, key in rows:
            if not r.has(key):
                continue
            print("%-26s %-15s %8.1f %8.1f %7.2f %8.2f %8.2f %6.1f" % (
                n, label, r.median(key) * 1e3, r.minimum(key) * 1e3, r.ratio(key, ("peer", n)),
                r.ratio(key, ("mapped", n)), r.ratio(key, ("huge", n)), r.mean_load(key)))


# --- histogram and projections -----------------------------------------------------------------

STACK_BENCHES = [("histogram 65536 bins", "BM_PeerHistogram16"), ("max along z (XY)", "BM_PeerProjection16/axis:0"),
                 ("max along y (XZ)", "BM_PeerProjection16/axis:1"), ("max along x (YZ)", "BM_PeerProjection16/axis:2")]


def stack_measures(builds, runs, work):
    data = make_stack(NZ_READ, 1)
    raw = os.path.join(work, "stack3d.raw")
    data.tofile(raw)  # the voxels for bench_lib_peer_stack
    flat = data.ravel()
    peers = [lambda: np.bincount(flat, minlength=65536)] + [
        (lambda axis=axis: data.max(axis=axis)) for axis in range(3)]
    r = Rounds()
    for _ in range(runs):
        for k, b in builds:
            got = run_bench(os.path.join(b, "bench", "bench_lib_peer_stack"), ".", {"PLD_PEER_STACK": raw})
            for label, name in STACK_BENCHES:
                r.add((k, label), got.get(name))
        for (label, _), fn in zip(STACK_BENCHES, peers):
            r.add(("numpy", label), timed(fn))
    os.remove(raw)
    print("Histogram and projections of 1024 x 1024 x %d 16-bit voxels (median of %d rounds)" % (NZ_READ, runs))
    print("%-22s %-7s %9s %9s %9s %6s" % ("measure", "build", "ms", "numpy ms", "x numpy", "load"))
    for label, _ in STACK_BENCHES:
        for k, _ in builds:
            if r.has((k, label)):
                print("%-22s %-7s %9.1f %9.1f %9.2f %6.1f" % (label, k, r.median((k, label)) * 1e3,
                                                           r.median(("numpy", label)) * 1e3,
                                                           r.ratio((k, label), ("numpy", label)),
                                                           r.mean_load((k, label))))


# --- launch to first picture -------------------------------------------------------------------


def pictures(builds, runs, work, sizes, imagej=None, fresh_display=False):
    cases = []
    for mib in sizes:
        nz = max(1, mib // 2)
        path = os.path.join(work, "stack%dmib.tif" % mib)
        data = make_stack(nz, 1)
        write_tiff(path, data)
        cases.append(("3D, %d MiB" % mib, ["-seq", path], "stack%dmib" % mib, data.nbytes))
        del data
    series = []
    bytes4d = 0
    for t in range(10):
        frame = make_stack(10, 100 + t)
        series.append(os.path.join(work, "series_t%02d.tif" % t))
        write_tiff(series[-1], frame)
        bytes4d += frame.nbytes
    del frame
    cases.append(("4D, 10 files", ["-seq"] + series, "series_t", bytes4d))
    warm([c[1][1] for c in cases[:-1]] + series)

    # Contenders: every build on every case, and ImageJ on the 3D stacks.
    contenders = [(k, os.path.join(b, "app", "brontel"), False) for k, b in builds]
    if imagej:
        contenders.append(("ImageJ", imagej, True))
    xvfb, display = start_xvfb()
    # A connection held open for the whole run: an X server that loses its last client resets, and
    # with it what the toolkit left on the root window.
    keeper = Display(display)
    try:
        # The first of the toolkit's programs on a display looks for OpenGL visuals (bringing in the
        # OpenGL driver) and leaves its choice on the root window for the later ones. Without
        # fresh_display one launch that is not counted goes first, so that every contender finds
        # the choice made, as on a desktop; with it, every contender starts as that first program.
        if not fresh_display:
            first_picture(os.path.join(builds[-1][1], "app", "brontel"), cases[0][1], display, cases[0][2])
        r = Rounds()
        rss, libs = {}, {}
        for rnd in range(runs):
            for label, args, stem, nbytes in cases:
                for k, program, peer in turned(contenders, rnd):
                    if peer and len(args) > 2:
                        continue  # the peer opens the 3D stacks only
                    settle(nbytes + 128 * MiB)
                    t, peak, lib = first_picture(program, args[1:] if peer else args, display, stem,
                                                 fresh_display=fresh_display)
                    r.add((k, label), t)
                    rss[(k, label)] = max(rss.get((k, label), 0), peak)
                    libs[(k, label)] = lib
    finally:
        keeper.close()
        xvfb.terminate()
        xvfb.wait()
    print("Launch to first picture (median of %d rounds; peak RSS is the largest seen; %s)"
          % (runs, "every start the first on its display" if fresh_display else "OpenGL visuals chosen before"))
    print("%-14s %-7s %8s %9s %10s %5s %8s %-24s %5s" % ("data", "build", "time s", "peak MiB", "fixed MiB", "libs",
                                                         "lib MiB", "OpenGL driver", "load"))
    for label, args, stem, nbytes in cases:
        for k, _, _ in contenders:
            if not r.has((k, label)):
                continue
            n, lib_mib, driver = libs[(k, label)]
            print("%-14s %-7s %8.3f %9.0f %10.0f %5d %8.1f %-24s %5.1f"
                  % (label, k, r.median((k, label)), rss[(k, label)] / MiB, (rss[(k, label)] - nbytes) / MiB, n,
                     lib_mib, " ".join(driver) or "-", r.mean_load((k, label))))
        if len(builds) > 1:
            print("%-14s time now/before %.2f" % ("", r.ratio(("now", label), ("before", label))))
        if r.has(("ImageJ", label)):
            print("%-14s time now/ImageJ %.2f" % ("", r.ratio(("now", label), ("ImageJ", label))))
    if len(sizes) > 1:
        lo, hi = cases[0], cases[len(sizes) - 1]
        for k, _ in builds:
            slope = [(b - a) / ((hi[3] - lo[3]) / MiB) for a, b in zip(r.times[(k, lo[0])], r.times[(k, hi[0])])]
            print("cost per MiB between %s and %s, %s: %.2f ms per MiB (median of the rounds' slopes)"
                  % (lo[0], hi[0], k, statistics.median(slope) * 1e3))


# --- main -------------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--before", help="a second build to compare with, run alternately")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sizes", default="50,200,800", help="first-picture stacks, MiB")
    ap.add_argument("--skip", default="", help="parts to leave out: picture, read, stack, surfaces")
    ap.add_argument("--files", default="", help="read only the files whose names match this regular expression")
    ap.add_argument("--imagej", help="ImageJ's command (e.g. /usr/bin/imagej): a contender on the 3D stacks")
    ap.add_argument("--fresh-display", action="store_true",
                    help="every start as the first of the toolkit's programs on its display")
    a = ap.parse_args()
    skip = set(a.skip.split(",")) - {""}
    builds = [("now", os.path.abspath(a.build))] + ([("before", os.path.abspath(a.before))] if a.before else [])
    for _, b in builds:
        for exe in (["app/brontel"] if "picture" not in skip else []) + ["bench/bench_qub_read"]:
            if not os.access(os.path.join(b, exe), os.X_OK):
                sys.exit("%s: no %s (build with -DPLD_BENCH=ON)" % (b, exe))

    work = tempfile.mkdtemp(prefix="pld_peers_")
    try:
        if "picture" not in skip:
            pictures(builds, a.runs, work, [int(x) for x in a.sizes.split(",")], a.imagej, a.fresh_display)
            print()
        if "read" not in skip:
            reading(builds, a.runs, work, a.files)
            print()
        if "stack" not in skip:
            stack_measures(builds, a.runs, work)
            print()
        if "surfaces" not in skip:
            print("Label surfaces against scikit-image")
            sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
            sys.dont_write_bytecode = True  # no cache files in the source tree
            import surfaces
            surfaces.compare([os.path.join(b, "bench", "bench_model_isosurface") for _, b in builds
                              if os.access(os.path.join(b, "bench", "bench_model_isosurface"), os.X_OK)])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
