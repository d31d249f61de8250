#!/usr/bin/env python3
"""Checks that TIFF stacks as other programs write them read exactly through the image library.

Usage: tiff_writers_check.py <resave binary> [scratch dir]

Writes stacks with tifffile in the layouts it makes (strips, tiles, Deflate, BigTIFF, big-endian,
RGB in one plane or in separate planes, a palette, the description conventions of ImageJ and of
OME, pages written one by one, 10,000 and 50,000 small pages, whose headers may share small
values; OME-XML written by hand for the parts of multi-file sets split by time and by channel,
pages in reverse z order, RGB whose Channel elements leave out or misstate its samples, an image
of fewer planes than pages, a PlaneCount of 0 (every plane from its page on), Plane elements in
another order than the TiffData, a part of a set in XYTZC order, and metadata, plane numbers and
orders the library refuses by name) and, where tiffcp is installed, copies them
through it (LZW, Deflate, tiles, BigTIFF,
big-endian, one row per strip, separate planes). Each is read through the library and saved as a
plain TIFF (tools/resave), and the save read back with tifffile must hold the voxels written:
palette indices become their colours, separate planes interleaved RGB, signed 16-bit float; a file
expected to be refused must be, with the reason given.
Prints one line per file; exits 1 when any file is refused or read otherwise.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy
import tifffile

Z, H, W = 20, 37, 45


def gray16():
    return (numpy.arange(Z * H * W, dtype=numpy.uint32) * 40503 % 65521).astype(numpy.uint16).reshape(Z, H, W)


def gray8(z=Z, h=H, w=W):
    return (numpy.arange(z * h * w, dtype=numpy.uint32) * 7 % 251).astype(numpy.uint8).reshape(z, h, w)


def rgb8():
    return numpy.stack([gray8(), gray8()[:, ::-1, :], 255 - gray8()], axis=-1)


def colour_map():
    ramp = numpy.arange(256, dtype=numpy.uint16)
    return numpy.stack([ramp * 257, (255 - ramp) * 257, (ramp * 3 % 256) * 257])


def tifffile_files(d):
    """(name, path, voxels the library should give) for each file tifffile writes."""
    out = []

    def write(name, data, expected=None, **kw):
        path = os.path.join(d, name + ".tif")
        tifffile.imwrite(path, data, **kw)
        out.append((name, path, data if expected is None else expected))

    g16, g8, rgb = gray16(), gray8(), rgb8()
    write("tifffile 16-bit", g16, photometric="minisblack")
    write("tifffile 8-bit with a description", g8, photometric="minisblack", description="stack " * 100)
    write("tifffile 32-bit float", g16.astype(numpy.float32) / 7, photometric="minisblack", resolution=(2, 2))
    write("tifffile signed 16-bit", g16.astype(numpy.int16), g16.astype(numpy.int16).astype(numpy.float32),
          photometric="minisblack")
    write("tifffile ImageJ", g16, imagej=True, resolution=(4, 4),
          metadata={"spacing": 0.5, "unit": "micron", "axes": "ZYX"})
    write("tifffile ImageJ RGB", rgb, imagej=True, metadata={"axes": "ZYXS"})
    write("tifffile OME", g16, ome=True, photometric="minisblack", metadata={"axes": "ZYX", "PhysicalSizeX": 0.25})
    write("tifffile OME BigTIFF", g16, ome=True, photometric="minisblack", bigtiff=True, metadata={"axes": "ZYX"})
    write("tifffile BigTIFF", g16, bigtiff=True, photometric="minisblack")
    write("tifffile big-endian", g16, byteorder=">", photometric="minisblack")
    write("tifffile tiles", g16, tile=(16, 16), photometric="minisblack")
    write("tifffile Deflate", g16, compression="zlib", photometric="minisblack")
    write("tifffile RGB", rgb, photometric="rgb", resolution=(3, 3))
    write("tifffile OME RGB", rgb, ome=True, photometric="rgb", metadata={"axes": "ZYXS"})
    write("tifffile RGB in separate planes", numpy.moveaxis(rgb, -1, 1), rgb, photometric="rgb",
          planarconfig="separate")
    cmap = colour_map()
    write("tifffile palette", g8, numpy.moveaxis((cmap >> 8).astype(numpy.uint8)[:, g8], 0, -1),
          photometric="palette", colormap=cmap)
    small = gray8(10000, 4, 4)
    write("tifffile 10,000 pages of 4 x 4", small, photometric="minisblack")
    write("tifffile 50,000 pages of 4 x 4", gray8(50000, 4, 4), photometric="minisblack")
    write("tifffile ImageJ, 10,000 pages of 4 x 4", small, imagej=True, resolution=(2, 2), metadata={"axes": "ZYX"})
    write("tifffile palette, 10,000 pages of 2 x 2", gray8(10000, 2, 2),
          numpy.moveaxis((cmap >> 8).astype(numpy.uint8)[:, gray8(10000, 2, 2)], 0, -1), photometric="palette",
          colormap=cmap)
    path = os.path.join(d, "pages one by one.tif")
    with tifffile.TiffWriter(path) as t:
        for k in range(Z):
            t.write(g16[k], photometric="minisblack", contiguous=False, description="page %d" % k)
    out.append(("tifffile pages written one by one", path, g16))
    return out + ome_set_files(d)


OME_HEAD = '<?xml version="1.0" encoding="UTF-8"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06"%s>'


def ome_pixels(data, sizes, channels, planes, order="XYZCT"):
    """An image of data's planes (sizes: SizeZ, SizeC in samples, SizeT), its Channel elements and TiffData."""
    return ('<Image ID="Image:0"><Pixels ID="Pixels:0" DimensionOrder="%s" Type="%s" SizeX="%d" SizeY="%d" SizeZ="%d" '
            'SizeC="%d" SizeT="%d">%s%s</Pixels></Image></OME>' %
            (order, data.dtype.name, data.shape[2], data.shape[1], sizes[0], sizes[1], sizes[2], channels, planes))


def ome_set_files(d):
    """Parts of multi-file OME sets, and single files whose OME-XML tifffile leaves to its caller: each file is
    read as the planes its TiffData give it, where they say, and tifffile reads the set or file alike."""
    out = []
    g16, rgb = gray16(), rgb8()
    gray = '<Channel ID="Channel:0:%d" SamplesPerPixel="1"/>'
    for axis, parts in (("T", (g16[:10], g16[10:])), ("C", (g16[:10], g16[10:]))):
        names = ["set by %s %d.ome.tif" % (axis, k) for k in range(len(parts))]
        uuids = ["urn:uuid:0b5e%04d-%s-4c1e-9f3a-5d2c6e7f8a90" % (k, axis.lower() * 4) for k in range(len(parts))]
        sizes = (10, 2, 1) if axis == "C" else (10, 1, 2)
        for k, part in enumerate(parts):
            # The file's own UUID in capitals where it names its planes, as some writers leave it.
            planes = "".join('<TiffData IFD="0" First%s="%d" PlaneCount="10"><UUID FileName="%s">%s</UUID></TiffData>' %
                             (axis, j, names[j], uuids[j].upper() if j == k else uuids[j]) for j in range(len(parts)))
            channels = "".join(gray % c for c in range(sizes[1]))
            xml = OME_HEAD % (' UUID="%s"' % uuids[k]) + ome_pixels(part, sizes, channels, planes)
            path = os.path.join(d, names[k])
            tifffile.imwrite(path, part, description=xml, metadata=None, photometric="minisblack")
            out.append(("tifffile OME set split by %s, part %d" % ("time" if axis == "T" else "channel", k), path, part))
    with tifffile.TiffFile(os.path.join(d, "set by T 1.ome.tif")) as f:
        whole = f.series[0].asarray()
    assert whole.shape == (2, 10, H, W) and numpy.array_equal(whole[1], g16[10:]), "tifffile reads the set otherwise"
    # Pages in reverse z order.
    planes = "".join('<TiffData IFD="%d" FirstZ="%d" PlaneCount="1"/>' % (Z - 1 - z, z) for z in range(Z))
    path = os.path.join(d, "reversed.ome.tif")
    tifffile.imwrite(path, g16[::-1], description=OME_HEAD % "" + ome_pixels(g16, (Z, 1, 1), gray % 0, planes),
                     metadata=None, photometric="minisblack")
    with tifffile.TiffFile(path) as f:
        assert numpy.array_equal(f.series[0].asarray(), g16), "tifffile reads the reversed pages otherwise"
    out.append(("tifffile OME pages in reverse z order", path, g16))
    # RGB whose Channel says nothing of its samples, and RGB described as three gray channels.
    for what, channels in (("without SamplesPerPixel", '<Channel ID="Channel:0:0"/>'),
                           ("as three Channel elements", "".join(gray % c for c in range(3)))):
        path = os.path.join(d, "rgb %s.ome.tif" % what)
        tifffile.imwrite(path, rgb, description=OME_HEAD % "" + ome_pixels(rgb, (Z, 3, 1), channels, "<TiffData/>"),
                         metadata=None, photometric="rgb")
        out.append(("tifffile OME RGB %s" % what, path, rgb))
    # Planes where the TiffData put them, whatever else the document says; tifffile reads them alike.
    one = gray % 0
    in_order = "".join('<TiffData IFD="%d" FirstZ="%d" PlaneCount="1"/>' % (z, z) for z in range(Z))
    reversed_planes = "".join('<Plane TheZ="%d" TheC="0" TheT="0"/>' % (Z - 1 - z) for z in range(Z))
    for what, sizes, planes, expected in (
            ("an image of fewer planes than pages", (12, 1, 1), "<TiffData/>", g16[:12]),
            ("a PlaneCount of 0 from page 3", (12, 1, 1), '<TiffData IFD="2" PlaneCount="0"/>', g16[2:14]),
            ("Plane elements in another order", (Z, 1, 1), in_order + reversed_planes, g16)):
        path = os.path.join(d, "%s.ome.tif" % what)
        tifffile.imwrite(path, g16, description=OME_HEAD % "" + ome_pixels(g16, sizes, one, planes), metadata=None,
                         photometric="minisblack")
        with tifffile.TiffFile(path) as f:
            assert numpy.array_equal(f.series[0].asarray(), expected), "tifffile reads %s otherwise" % what
        out.append(("tifffile OME %s" % what, path, expected))
    # The second time point of a set in XYTZC order, one TiffData per plane.
    uuid = "urn:uuid:0b5e0001-tzct-4c1e-9f3a-5d2c6e7f8a90"
    planes = "".join('<TiffData IFD="%d" FirstZ="%d" FirstT="1" PlaneCount="1"><UUID FileName="xytzc 1.ome.tif">%s'
                     '</UUID></TiffData>' % (z, z, uuid) for z in range(Z))
    path = os.path.join(d, "xytzc 1.ome.tif")
    tifffile.imwrite(path, g16, description=OME_HEAD % (' UUID="%s"' % uuid) +
                     ome_pixels(g16, (Z, 1, 2), one, planes, order="XYTZC"), metadata=None, photometric="minisblack")
    out.append(("tifffile OME set part in XYTZC order", path, g16))
    # Refused by name: a z named for two pages (tifffile takes the last), metadata in another file.
    for what, xml, refusal in (
            ("two pages for one z", OME_HEAD % "" + ome_pixels(g16, (Z, 1, 1), one, "<TiffData/>" +
                                                               '<TiffData IFD="3" FirstZ="0"/>'), "z 0 is named twice"),
            ("metadata in another file", OME_HEAD % "" + '<BinaryOnly MetadataFile="run.companion.ome" '
             'UUID="urn:uuid:1"/></OME>', "keeps its OME-XML metadata in another file (run.companion.ome)"),
            # tifffile fails on these with an error of its own.
            ("a PlaneCount that is no number", OME_HEAD % "" + ome_pixels(g16, (Z, 1, 1), one,
                                                                          '<TiffData PlaneCount="2.0"/>'),
             'TiffData PlaneCount "2.0" is not a whole number'),
            ("an order in lower case", OME_HEAD % "" + ome_pixels(g16, (Z, 1, 1), one, "<TiffData/>", order="xyzct"),
             'DimensionOrder "xyzct" is not an order of X, Y, Z, C and T')):
        path = os.path.join(d, "%s.ome.tif" % what)
        tifffile.imwrite(path, g16, description=xml, metadata=None, photometric="minisblack")
        out.append(("tifffile OME %s, refused" % what, path, refusal))
    return out


def tiffcp_files(d, sources):
    """Some of the same stacks copied through tiffcp in its layouts."""
    out = []
    options = [("copied", []), ("LZW", ["-c", "lzw"]), ("Deflate", ["-c", "zip"]),
               ("tiles", ["-t", "-w", "16", "-l", "16"]), ("BigTIFF", ["-8"]), ("big-endian", ["-B"]),
               ("one row per strip", ["-r", "1"])]
    for name, path, expected in sources:
        if not any(k in name for k in ("16-bit", "RGB", "ImageJ", "OME", "palette")) or "pages of" in name:
            continue
        if isinstance(expected, str):
            continue
        opts = options + ([("separate planes", ["-p", "separate"])] if expected.ndim == 4 else [])
        for what, args in opts:
            copy = os.path.join(d, "%s, tiffcp %s.tif" % (name, what))
            subprocess.run(["tiffcp", *args, path, copy], check=True, capture_output=True)
            out.append(("%s, tiffcp %s" % (name, what), copy, expected))
    return out


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    resave = sys.argv[1]
    scratch = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp()
    os.makedirs(scratch, exist_ok=True)
    files = tifffile_files(scratch)
    if shutil.which("tiffcp"):
        files += tiffcp_files(scratch, files)
    else:
        print("tiffcp is not installed: its copies are not checked")
    failed = 0
    for name, path, expected in files:
        saved = os.path.join(scratch, "saved.tif")
        run = subprocess.run([resave, path, saved], capture_output=True, text=True)
        if isinstance(expected, str):
            refused = run.returncode != 0 and expected in run.stderr
            print("%s %s: %s" % ("ok  " if refused else "FAIL", name, run.stderr.strip() or "read"))
            failed += not refused
            continue
        if run.returncode != 0:
            print("FAIL %s: %s" % (name, run.stderr.strip()))
            failed += 1
            continue
        got = tifffile.imread(saved)
        if expected.shape[0] == 1:
            expected = expected[0]
        same = got.dtype == expected.dtype and got.shape == expected.shape and numpy.array_equal(got, expected)
        print("%s %s: %s %s%s" % ("ok  " if same else "FAIL", name, got.dtype, "x".join(map(str, got.shape)),
                                  (" warned: " + run.stderr.strip()) if run.stderr.strip() else ""))
        failed += not same
    print("%d of %d files read exactly" % (len(files) - failed, len(files)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
