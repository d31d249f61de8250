#pragma once
// The voxel types of the 4D image model, for explicit instances and extern declarations.
#include <qub/rgb.h>

#include <complex>
#include <cstdint>

// In four groups, so that the explicit instances of a heavy template can be spread over units.
#define HYX_FOR_EACH_INTEGER_VOXEL_TYPE(X) \
  X(unsigned char)                         \
  X(unsigned short)                        \
  X(int)                                   \
  X(std::uint64_t)
#define HYX_FOR_EACH_REAL_VOXEL_TYPE(X) \
  X(float)                              \
  X(double)
#define HYX_FOR_EACH_RGB_VOXEL_TYPE(X)  \
  X(qub::RGB_generic<unsigned char>) \
  X(qub::RGB_generic<unsigned short>)
#define HYX_FOR_EACH_COMPLEX_VOXEL_TYPE(X) \
  X(std::complex<float>)                   \
  X(std::complex<double>)
#define HYX_FOR_EACH_VOXEL_TYPE(X)    \
  HYX_FOR_EACH_INTEGER_VOXEL_TYPE(X) \
  HYX_FOR_EACH_REAL_VOXEL_TYPE(X)    \
  HYX_FOR_EACH_RGB_VOXEL_TYPE(X)     \
  HYX_FOR_EACH_COMPLEX_VOXEL_TYPE(X)

// Label files are read as one of these; labels are always unsigned short. Arguments given after X
// are passed on after each type.
#define HYX_FOR_EACH_LABEL_FILE_TYPE(X, ...)   \
  X(unsigned char __VA_OPT__(, ) __VA_ARGS__)  \
  X(unsigned short __VA_OPT__(, ) __VA_ARGS__) \
  X(bool __VA_OPT__(, ) __VA_ARGS__)

// Voxel types of the images that label sequences are checked against.
#define HYX_FOR_EACH_REFERENCE_TYPE(X, O) \
  X(unsigned char, O)                     \
  X(unsigned short, O)                    \
  X(float, O)                             \
  X(std::complex<float>, O)
