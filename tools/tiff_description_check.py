#!/usr/bin/env python3
"""Checks that TIFFs the program saves carry their calibration for tifffile, and only that, and that
saving a save again claims exactly what the first save did.

Usage: tiff_description_check.py <resave binary> [scratch dir]

Makes inputs as other programs write them (a TIFF with the common description convention, plain
TIFFs with x and y resolution tags in centimetres (1 um, 0.5 um, 1 x 2 um pixels), TIFFs with an
x or a y resolution tag alone, a z spacing alone in that convention, units of y's or z's own in it, an origin in it, one plane of 1 um pixels in
that convention, an ICS file, an HDF5 file, an OME-TIFF, a TIFF without any
calibration and an uncalibrated image as older versions of the program saved it),
saves each as TIFF through the program's image library (tools/resave), and prints what tifffile
reads from the saves: whether it takes the description for that convention (and never for OME),
its unit and spacing, the series axes, the x/y resolution tags, whether the voxels are unchanged
and what tifffile warned; then saves the save again. An OME-TIFF of two images must be refused,
naming the count. Exits 1 when any save falls short of what its input says, claims a calibration
its input lacks (a z spacing beside x and y only, x and y beside z only, anything for y alone),
claims otherwise when saved again, gives another origin than its input or gives one twice, or makes
tifffile or the program warn.
"""
import logging
import os
import struct
import subprocess
import sys
import tempfile

import h5py
import numpy
import tifffile

SHAPE = (3, 4, 5)  # z, y, x
REFUSED = "refused"


def voxels():
    return (numpy.arange(numpy.prod(SHAPE), dtype=numpy.uint16) * 601).reshape(SHAPE)


def convention_tiff(path):
    # x/y 0.25 um, z 0.5 um
    tifffile.imwrite(path, voxels(), imagej=True, resolution=(4.0, 4.0),
                     metadata={"spacing": 0.5, "unit": "micron", "axes": "ZYX"})
    return 4.0, 4.0, 0.5


def plain_tiff(per_cm_x, per_cm_y):
    # Resolution tags in pixels per cm, no z spacing: x and y only.
    def make(path):
        tifffile.imwrite(path, voxels(), photometric="minisblack", resolution=(per_cm_x, per_cm_y),
                         resolutionunit="CENTIMETER", metadata=None)
        return per_cm_x / 1e4, per_cm_y / 1e4, None
    return make


def convention_plane(path):
    # One plane of 1 um pixels in the common convention: no spacing, as that convention's own
    # program writes a 2D image.
    tifffile.imwrite(path, voxels()[:1], imagej=True, resolution=(1.0, 1.0), metadata={"unit": "micron"})
    return 1.0, 1.0, None


def ics(path):
    data = voxels()
    header = ("\t\nics_version\t2.0\nfilename\thand\nlayout\tparameters\t4\nlayout\torder\tbits\tx\ty\tz\n"
              "layout\tsizes\t16\t%d\t%d\t%d\nlayout\tsignificant_bits\t16\nrepresentation\tformat\tinteger\n"
              "representation\tsign\tunsigned\nrepresentation\tcompression\tuncompressed\n"
              "representation\tbyte_order\t1\t2\nparameter\tscale\t1\t0.2\t0.25\t1.5\n"
              "parameter\tunits\tbits\tmicrometer\tmicrometer\tmicrometer\nend\t\n") % (SHAPE[2], SHAPE[1], SHAPE[0])
    with open(path, "wb") as f:
        f.write(header.encode())
        f.write(data.astype("<u2").tobytes())
    return 5.0, 4.0, 1.5


def hdf5(path):
    with h5py.File(path, "w") as f:
        d = f.create_dataset("image", data=voxels())
        d.attrs["element_size_um"] = numpy.array([2.0, 0.5, 0.125])  # z, y, x
    return 8.0, 2.0, 2.0


def ome_tiff(path):
    # x/y 0.25 um, z 2 um in the OME-XML only
    tifffile.imwrite(path, voxels(), ome=True, photometric="minisblack",
                     metadata={"axes": "ZYX", "PhysicalSizeX": 0.25, "PhysicalSizeY": 0.25, "PhysicalSizeZ": 2.0})
    return 4.0, 4.0, 2.0


def two_images(path):
    # Two images of one plane size in one OME-TIFF: a file this program refuses.
    with tifffile.TiffWriter(path, ome=True) as tif:
        tif.write(voxels(), photometric="minisblack", metadata={"axes": "ZYX"})
        tif.write(voxels()[:2], photometric="minisblack", metadata={"axes": "ZYX"})
    return REFUSED


def struct_tiff(path, xres=None, yres=None, unit=None, description=None):
    # Pages written by hand: tifffile writes both resolution tags or neither. The strips come
    # first, one after another, as the convention's readers take them.
    data = voxels()
    z, h, w = data.shape
    out = bytearray(b"II*\0\0\0\0\0")
    first = len(out)
    out += data.astype("<u2").tobytes()
    link = 4
    for i, page in enumerate(data):
        strip = first + i * page.nbytes
        entries = [(256, 4, 1, struct.pack("<I", w)), (257, 4, 1, struct.pack("<I", h)),
                   (258, 3, 1, struct.pack("<H", 16)), (259, 3, 1, struct.pack("<H", 1)),
                   (262, 3, 1, struct.pack("<H", 1)), (273, 4, 1, struct.pack("<I", strip)),
                   (277, 3, 1, struct.pack("<H", 1)), (278, 4, 1, struct.pack("<I", h)),
                   (279, 4, 1, struct.pack("<I", page.nbytes))]
        if description is not None:
            text = description.encode() + b"\0"
            entries.append((270, 2, len(text), text))
        for tag, v in ((282, xres), (283, yres)):
            if v is not None:
                entries.append((tag, 5, 1, struct.pack("<II", int(v), 1)))
        if unit is not None:
            entries.append((296, 3, 1, struct.pack("<H", unit)))
        entries.sort()
        fields = []
        for tag, kind, count, value in entries:
            if len(value) > 4:
                if len(out) % 2:
                    out += b"\0"
                fields.append((tag, kind, count, struct.pack("<I", len(out))))
                out += value
            else:
                fields.append((tag, kind, count, value.ljust(4, b"\0")))
        if len(out) % 2:
            out += b"\0"
        out[link:link + 4] = struct.pack("<I", len(out))
        out += struct.pack("<H", len(fields))
        for tag, kind, count, value in fields:
            out += struct.pack("<HHI", tag, kind, count) + value
        link = len(out)
        out += b"\0\0\0\0"
    with open(path, "wb") as f:
        f.write(out)


def x_only(path):
    # XResolution alone (2 pixels per um) stands for y as well.
    struct_tiff(path, xres=2e4, unit=3)
    return 2.0, 2.0, None


def y_only(path):
    # YResolution alone gives nothing.
    struct_tiff(path, yres=2e4, unit=3)
    return None


def z_only(path):
    # A z spacing in the common convention, no resolution tags: its unit would claim x and y too.
    struct_tiff(path, description="ImageJ=1.53t\nimages=3\nslices=3\nunit=micron\nspacing=2.5\n")
    return None


def z_unit(path):
    # The convention names a unit of z's own: 500 nm slices beside x and y of 0.5 um.
    struct_tiff(path, xres=2, yres=2, unit=1,
                description="ImageJ=1.53t\nimages=3\nslices=3\nunit=micron\nzunit=nm\nspacing=500\n")
    return 2.0, 2.0, 0.5


def y_unit(path):
    # And one of y's own: pixels 1 nm high beside x of 0.5 um.
    struct_tiff(path, xres=2, yres=1, unit=1,
                description="ImageJ=1.53t\nimages=3\nslices=3\nunit=micron\nyunit=nm\nspacing=0.25\n")
    return 2.0, 1e3, 0.25


def origin(path):
    # The convention's origin: the voxel, along each axis, that lies at 0.
    struct_tiff(path, xres=4, yres=4, unit=1,
                description="ImageJ=1.53t\nimages=3\nslices=3\nunit=micron\nspacing=0.5\n"
                            "xorigin=2\nyorigin=-1.5\nzorigin=4\n")
    return 4.0, 4.0, 0.5


def bare_tiff(path):
    tifffile.imwrite(path, voxels(), photometric="minisblack", metadata=None)
    return None


def older_save(path):
    # An uncalibrated image as the program saved it before it left the calibration out.
    description = ("ImageJ=1.11a\nimages=3\nslices=3\nunit=micron\nspacing=1\nqub_offset=0 0 0\n"
                   "qub_resolution=1 1 1\nqub_resolution_defined=0\n")
    tifffile.imwrite(path, voxels(), photometric="minisblack", metadata=None, description=description,
                     resolution=(1.0, 1.0), resolutionunit="NONE")
    return None


def value(tag):
    if tag is None:
        return None
    v = tag.value
    return v[0] / v[1] if isinstance(v, tuple) else float(v)


class Recorder(logging.Handler):
    def __init__(self):
        super().__init__(logging.WARNING)
        self.said = []

    def emit(self, record):
        self.said.append(record.getMessage())


def near(got, want):
    return got is not None and abs(got - want) < 1e-4 * want


def run_resave(resave, source, saved):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    return subprocess.run([resave, source, saved], env=env, capture_output=True, text=True)


def read_save(saved):
    """What tifffile reads from a save: its claims, the voxels and what it warned."""
    recorder = Recorder()
    logging.getLogger("tifffile").addHandler(recorder)
    try:
        with tifffile.TiffFile(saved) as tif:
            meta = tif.imagej_metadata or {}
            page = tif.pages[0]
            claims = {"imagej": tif.is_imagej, "ome": tif.is_ome, "first": page.description.split("\n", 1)[0],
                      "unit": meta.get("unit"), "spacing": meta.get("spacing"), "axes": tif.series[0].axes,
                      "other units": [meta[k] for k in ("yunit", "zunit") if k in meta],
                      "origin": [meta.get(k) for k in ("xorigin", "yorigin", "zorigin")],
                      "x": value(page.tags.get("XResolution")), "y": value(page.tags.get("YResolution")),
                      "resunit": value(page.tags.get("ResolutionUnit"))}
            data = tif.asarray()
    finally:
        logging.getLogger("tifffile").removeHandler(recorder)
    return claims, data, recorder.said


def description_lines(saved):
    with tifffile.TiffFile(saved) as tif:
        return [line.split("=", 1)[0] for line in tif.pages[0].description.splitlines()]


def check(resave, scratch, name, make):
    source = os.path.join(scratch, name)
    # (x, y, spacing) to claim (spacing None: none), None for no calibration, or REFUSED
    want = make(source)
    saved = os.path.join(scratch, name + ".saved.tif")
    run = run_resave(resave, source, saved)
    if want == REFUSED:
        ok = run.returncode != 0 and "holds 2 images stored as pages" in run.stderr
        print("%-22s refused: %s  %s" % (name, run.stderr.strip(), "ok" if ok else "FAULT"))
        return ok
    # The save saved again: it must claim exactly what the first save did.
    again = os.path.join(scratch, name + ".again.tif")
    rerun = run_resave(resave, saved, again) if run.returncode == 0 else run
    if rerun.returncode != 0:
        print("%-22s resave failed: %s" % (name, rerun.stderr.strip()))
        return False
    c, data, said = read_save(saved)
    c_again, data_again, said_again = read_save(again)
    source_voxels = tifffile.imread(source) if source.endswith(".tif") else voxels()
    same = numpy.array_equal(data, source_voxels) and numpy.array_equal(data_again, source_voxels)
    plane = source_voxels.ndim == 2
    # The program's own warnings: none of these files holds an unusable value.
    warned = said + said_again + [w for w in (run.stderr + rerun.stderr).splitlines() if w.startswith("warning:")]
    x, y, spacing, unit = c["x"], c["y"], c["spacing"], c["resunit"]
    # Every axis is saved in micrometres: a unit of y's or z's own kept from the input would
    # rescale what the save claims.
    # The origin the input gives, once, in voxels as the input gives it.
    source_meta = {}
    if source.endswith(".tif"):
        with tifffile.TiffFile(source) as tif:
            source_meta = tif.imagej_metadata or {}
    source_origin = [source_meta.get(k) for k in ("xorigin", "yorigin", "zorigin")]
    ok = (c["imagej"] and not c["ome"] and not warned and c["axes"] == ("YX" if plane else "ZYX") and same and
          c_again == c and not c["other units"] and c["origin"] == source_origin and
          description_lines(saved).count("xorigin") <= 1)
    if want is None:
        ok = ok and c["unit"] is None and spacing is None and x is None and y is None and unit is None
    else:
        want_x, want_y, want_spacing = want
        ok = (ok and c["unit"] == "micron" and near(x, want_x) and near(y, want_y) and
              (spacing is None if want_spacing is None else near(spacing, want_spacing)))
    print("%-22s %-5s %-13s ome=%-5s unit=%-7s spacing=%-8s axes=%-4s x=%-8s y=%-8s resunit=%-5s voxels=%s  "
          "again %s  %s%s" %
          (name, c["imagej"], c["first"], c["ome"], c["unit"], spacing, c["axes"], "%.6g" % x if x else x,
           "%.6g" % y if y else y, unit if unit is None else int(unit), "same" if same else "DIFFER",
           "same" if c_again == c else "DIFFERS: %s" % c_again, "ok" if ok else "FAULT",
           "".join("\n    warned: " + w for w in warned)))
    return ok


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    resave = os.path.abspath(sys.argv[1])
    scratch = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="tiffdesc")
    os.makedirs(scratch, exist_ok=True)
    print("tifffile %s; %-14s %-5s %-13s" % (tifffile.__version__, "input", "conv.", "first line"))
    results = [check(resave, scratch, n, m) for n, m in
               (("convention.tif", convention_tiff), ("plain_1um.tif", plain_tiff(1e4, 1e4)),
                ("plain_0.5um.tif", plain_tiff(2e4, 2e4)), ("plain_1x2um.tif", plain_tiff(1e4, 5e3)),
                ("plain_1x0.5um.tif", plain_tiff(1e4, 2e4)), ("convention_plane.tif", convention_plane),
                ("x_only.tif", x_only), ("y_only.tif", y_only), ("z_only.tif", z_only),
                ("z_unit.tif", z_unit), ("y_unit.tif", y_unit), ("origin.tif", origin),
                ("hand.ics", ics), ("image.h5", hdf5), ("ome.ome.tif", ome_tiff), ("bare.tif", bare_tiff),
                ("older_save.tif", older_save), ("two_images.ome.tif", two_images))]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
