#pragma once
// The voxel types of the 4D image model, for explicit instances and extern declarations.
#include <qub/voxel_type.h>

// Every voxel type of the image layer that holds a value, in its four groups, so that the explicit
// instances of a heavy template can be spread over units.
#define HYX_FOR_EACH_INTEGER_VOXEL_TYPE(X) QUB_FOR_EACH_INTEGER_TYPE(X)
#define HYX_FOR_EACH_REAL_VOXEL_TYPE(X) QUB_FOR_EACH_REAL_TYPE(X)
#define HYX_FOR_EACH_RGB_VOXEL_TYPE(X) QUB_FOR_EACH_RGB_TYPE(X)
#define HYX_FOR_EACH_COMPLEX_VOXEL_TYPE(X) QUB_FOR_EACH_COMPLEX_TYPE(X)
#define HYX_FOR_EACH_VOXEL_TYPE(X) QUB_FOR_EACH_VALUE_TYPE(X)

// Label files are read as one of these; labels are always unsigned short. Arguments given after X
// are passed on after each type.
#define HYX_FOR_EACH_LABEL_FILE_TYPE(X, ...) QUB_FOR_EACH_LABEL_SOURCE_TYPE(X __VA_OPT__(, ) __VA_ARGS__)

// Voxel types of the images that label sequences are checked against.
#define HYX_FOR_EACH_REFERENCE_TYPE(X, O) \
  X(unsigned char, O)                     \
  X(unsigned short, O)                    \
  X(float, O)                             \
  X(std::complex<float>, O)
