#pragma once
// Autofocus projections of complex frames: on every ray along the collapsed axis the voxel whose
// key (real part, imaginary part, phase or amplitude) is largest is kept, whole. Only a strictly
// larger key replaces, so the voxel nearest to coordinate 0 wins a tie and a NaN key neither
// replaces nor is replaced.
#include <qub/image3d.h>

#include <complex>
#include <cstddef>

namespace pld {

enum class pld_ComplexKey { Real = 0, Imaginary = 1, Phase = 2, Amplitude = 3 };
enum class pld_AfAxis { XY = 0, XZ = 1, YZ = 2 };

// Sizes target to the source with 1 along the collapsed axis, offset as the source's with that
// axis 0, resolution as the source's, and fills it. A source without voxels along the collapsed
// axis gives zeros. key outside the four keys: false, and target is left untouched.
bool pld_ComplexAutofocus(const qub::Image3d<std::complex<float>>& source, qub::Image3d<std::complex<float>>& target,
                          pld_AfAxis axis, int key);

namespace detail {

// The kernel sets of the projections, narrowest first; all give the same results. By default the
// widest that the processor runs is used; tests limit it to compare the sets.
enum class ComplexAfKernels { Plain = 0, Sse2 = 1, Avx2 = 2 };

// Lets the projections use the given set and those below it. False, and nothing changes, where
// the processor cannot run that set.
bool LimitComplexAfKernels(ComplexAfKernels widest);

// XZ and YZ projections of large frames run in slabs of z on up to maxSlabs threads, one slab per
// voxelsPerSlab voxels at least. Tests make slabs of small frames to compare with one thread.
void SetComplexAfSlabs(std::size_t maxSlabs, std::size_t voxelsPerSlab);

}  // namespace detail

}  // namespace pld
