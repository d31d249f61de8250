#pragma once
// What the canvases draw through: a block of voxels to 8-bit RGB pixels.
#include "model/export.h"
#include <qub/rgb.h>

#include "base/buffer2d.h"

namespace pld {

template <class T>
class PLD_EXPORT pld_Mapper {
 public:
  pld_Mapper() = default;
  pld_Mapper(const pld_Mapper&) {}
  pld_Mapper& operator=(const pld_Mapper&) { return *this; }
  virtual ~pld_Mapper() = default;

  // voxels holds out.width * out.height voxels in row-major order; pixel i is written from
  // voxel i, every pixel is written and out is never resized.
  virtual void Map(const T* voxels, Buffer2d<qub::RGB_generic<unsigned char>>& out) const = 0;

  // The part of complex voxels that Map shows, which autofocus projections and voxel texts
  // follow: 0 real, 1 imaginary, 2 phase, 3 amplitude. Other mappers show the real part.
  virtual int ShownComplexPart() const { return 0; }
};

}  // namespace pld
