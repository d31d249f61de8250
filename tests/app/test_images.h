#pragma once
// Small image files for the program's tests, written through the image layer.
#include <qub/image3d.h>

#include <fstream>
#include <string>

namespace apptest {

template <class T>
T Voxel(int v) {
  return static_cast<T>(v);
}
template <>
inline qub::RGB_generic<unsigned char> Voxel(int v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v + 1), static_cast<unsigned char>(v + 2)};
}

// A sx x sy x sz image of type T with a ramp of values (never constant), saved as path.
template <class T>
void WriteImage(const std::string& path, size_t sx = 6, size_t sy = 5, size_t sz = 3) {
  qub::Image3d<T> img;
  img.MakeRoom(sx, sy, sz);
  for (size_t i = 0; i < img.GetNumVoxels(); ++i) img.SetVoxel(i, Voxel<T>(static_cast<int>(i % 7 + i % 2)));
  img.SaveImage(path.c_str());
}

// A 2 x 2 x 1 image of 32-bit unsigned integers, as other programs write label masks: a type the
// image layer recognises and does not read.
inline void WriteUint32Ics(const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "\t\nics_version\t2.0\nfilename\tmask\nlayout\tparameters\t4\nlayout\torder\tbits\tx\ty\tz\n"
       "layout\tsizes\t32\t2\t2\t1\nlayout\tsignificant_bits\t32\nrepresentation\tformat\tinteger\n"
       "representation\tsign\tunsigned\nrepresentation\tcompression\tuncompressed\n"
       "representation\tbyte_order\t1\t2\t3\t4\nend\t\n";
  f << std::string(16, '\1');
}

}  // namespace apptest
