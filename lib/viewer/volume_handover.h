#pragma once
// The hand-over of one 3D frame to the volume view, apart from the voxel type: the size and
// memory check, the bordered volume built slab by slab in the layout the view holds, and the busy
// section around it. A typed canvas only maps its frame to colours.
#include "base/buffer2d.h"

#include <qub/rgb.h>
#include <qub/vector3d.h>

#include <cstddef>
#include <cstdint>
#include <functional>

class wxWindow;

namespace pld {

class vol3D_VolVisFrame;

// Whether a frame of n voxels can be handed to the volume view. Empty: no voxels. TooBig: more
// voxels than the int width of the RGB row that the mapper fills, or more bytes than
// memoryBytes for the RGB row, the bordered RGBA volume and the view's copy of it (what a
// hand-over of the whole frame at once takes; the slab-wise one needs less, but the limit stays).
enum class pld_VolVisSize { Empty, Fits, TooBig };
pld_VolVisSize pld_CheckVolVisSize(const qub::Vector3d<std::size_t>& n, std::uint64_t memoryBytes);

// The machine's physical memory in bytes (4 GiB when the system does not say).
std::uint64_t pld_PhysicalMemory();

// The bordered RGBA volume of a frame of n voxels whose colours rgb holds x fastest: texel
// (x + 1, ny - y, z + 1) takes voxel (x, y, z), so each slice's rows are stored bottom-up; every
// border texel is 0; opacity from the colour's luminance. out holds 4 (nx+2)(ny+2)(nz+2) bytes.
void pld_FillVolume(const qub::RGB_generic<unsigned char>* rgb, const qub::Vector3d<std::size_t>& n,
                    unsigned char* out);

enum class pld_VolVisResult {
  Nothing,      // no voxels: nothing handed over
  Done,         // the view holds the frame
  Refused,      // the view cannot display a volume this big (it said so itself)
  OutOfMemory,  // too big for the RGB row or for memory: nothing was handed over
  Superseded,   // while this one let the windows paint, another hand-over to the view was asked
                // for: the view holds no volume, and the caller hands its current frame over again
  Queued,       // asked for while a hand-over to the view is under way, which starts again (the
                // one asked for before gets Superseded); nothing else happened
};

// Maps a frame of n voxels slice by slice (mapSlice(z, colours) fills the n.x x n.y colours of
// z-slice z) and hands it to view, with the voxel aspect from res (voxels per micrometre). Runs
// with every window disabled under the busy message "Updating 3D data..." over the view; the
// window that had the focus gets it back. A long hand-over lets the windows paint between slabs
// (no input, no timers); any other event that runs then and asks for a hand-over to the same view
// makes this one end Superseded. On a large frame mapSlice runs on several threads at once, each
// with its own z and colours: it may only read what it shares.
pld_VolVisResult pld_HandOverVolume(
    vol3D_VolVisFrame& view, const qub::Vector3d<std::size_t>& n, const qub::Vector3d<float>& res,
    const std::function<void(std::size_t, Buffer2d<qub::RGB_generic<unsigned char>>&)>& mapSlice,
    std::uint64_t memoryBytes);

}  // namespace pld
