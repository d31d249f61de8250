#!/usr/bin/env python3
"""Checks that TIFFs the program saves carry their calibration for tifffile.

Usage: tiff_description_check.py <resave binary> [scratch dir]

Makes four inputs as other programs write them (a TIFF with the common description convention,
a plain TIFF with resolution tags in centimetres, an ICS file and an HDF5 file), saves each as
TIFF through the program's image library (tools/resave), and prints what tifffile reads from
the saves: whether it takes the description for that convention, its unit and spacing, the
series axes, the x/y resolution tags and whether the voxels are unchanged. Exits 1 when any
save falls short of what its input says.
"""
import os
import subprocess
import sys
import tempfile

import h5py
import numpy
import tifffile

SHAPE = (3, 4, 5)  # z, y, x


def voxels():
    return (numpy.arange(numpy.prod(SHAPE), dtype=numpy.uint16) * 601).reshape(SHAPE)


def convention_tiff(path):
    # x/y 0.25 um, z 0.5 um
    tifffile.imwrite(path, voxels(), imagej=True, resolution=(4.0, 4.0),
                     metadata={"spacing": 0.5, "unit": "micron", "axes": "ZYX"})
    return 4.0, 4.0, 0.5


def plain_tiff(path):
    # 10000 and 20000 pixels per cm: 1 and 2 per um; no z spacing
    tifffile.imwrite(path, voxels(), photometric="minisblack", resolution=(10000.0, 20000.0),
                     resolutionunit="CENTIMETER", metadata=None)
    return 1.0, 2.0, None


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


def value(tag):
    v = tag.value
    return v[0] / v[1] if isinstance(v, tuple) else float(v)


def check(resave, scratch, name, make):
    source = os.path.join(scratch, name)
    want_x, want_y, want_spacing = make(source)
    saved = os.path.join(scratch, name + ".saved.tif")
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    run = subprocess.run([resave, source, saved], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        print("%-22s resave failed: %s" % (name, run.stderr.strip()))
        return False
    with tifffile.TiffFile(saved) as tif:
        meta = tif.imagej_metadata or {}
        page = tif.pages[0]
        axes = tif.series[0].axes
        x = value(page.tags["XResolution"])
        y = value(page.tags["YResolution"])
        unit = page.tags["ResolutionUnit"].value
        same = numpy.array_equal(tif.asarray(), voxels())
        first = page.description.split("\n", 1)[0]
    spacing = meta.get("spacing")
    ok = (tif.is_imagej and meta.get("unit") == "micron" and axes == "ZYX" and same and
          abs(x - want_x) < 1e-4 * want_x and abs(y - want_y) < 1e-4 * want_y and
          (want_spacing is None or abs(spacing - want_spacing) < 1e-6 * want_spacing))
    print("%-22s %-5s %-13s unit=%-7s spacing=%-8s axes=%-4s x=%-8.6g y=%-8.6g resunit=%-5s voxels=%s  %s" %
          (name, tif.is_imagej, first, meta.get("unit"), spacing, axes, x, y, int(unit),
           "same" if same else "DIFFER", "ok" if ok else "FAULT"))
    return ok


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    resave = os.path.abspath(sys.argv[1])
    scratch = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="tiffdesc")
    print("tifffile %s; %-14s %-5s %-13s" % (tifffile.__version__, "input", "conv.", "first line"))
    results = [check(resave, scratch, n, m) for n, m in
               (("convention.tif", convention_tiff), ("plain.tif", plain_tiff), ("hand.ics", ics),
                ("image.h5", hdf5))]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
