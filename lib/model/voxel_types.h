#pragma once
// The voxel types of the 4D image model, for explicit instances and extern declarations.
#include <qub/rgb.h>

#include <complex>
#include <cstdint>

#define HYX_FOR_EACH_VOXEL_TYPE(X)    \
  X(unsigned char)                    \
  X(unsigned short)                   \
  X(int)                              \
  X(float)                            \
  X(double)                           \
  X(std::uint64_t)                    \
  X(qub::RGB_generic<unsigned char>)  \
  X(qub::RGB_generic<unsigned short>) \
  X(std::complex<float>)              \
  X(std::complex<double>)

// Label files are read as one of these; labels are always unsigned short.
#define HYX_FOR_EACH_LABEL_FILE_TYPE(X) \
  X(unsigned char)                      \
  X(unsigned short)                     \
  X(bool)

// Voxel types of the images that label sequences are checked against.
#define HYX_FOR_EACH_REFERENCE_TYPE(X, O) \
  X(unsigned char, O)                     \
  X(unsigned short, O)                    \
  X(float, O)                             \
  X(std::complex<float>, O)
