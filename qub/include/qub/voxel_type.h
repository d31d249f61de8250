#pragma once
// Voxel type codes, file format codes and the traits that tie C++ types to them.
#include <qub/export.h>
#include <qub/rgb.h>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace qub {

enum ImgVoxelType : int {  // unscoped: callers switch on the int values
  VT_UNKNOWN = 0,
  VT_BINARY = 1,
  VT_GRAY8 = 2,
  VT_GRAY16 = 3,
  VT_INT32 = 4,
  VT_RGB8 = 5,
  VT_RGB16 = 6,
  VT_FLOAT = 7,
  VT_DOUBLE = 8,
  VT_COMPLEX_FLOAT = 9,
  VT_COMPLEX_DOUBLE = 10,
  VT_UINT64 = 11
};

using FileFormat = int;
enum : FileFormat {
  FF_AUTO = 0,  // reading: by content; writing: by extension
  FF_ICS = 1,
  FF_TIFF = 2,
  FF_JPEG = 3,
  FF_TGA = 4,
  FF_PNG = 5,
  FF_HDF5 = 6,
  FF_DICOM = 7,
  FF_QUB = 8
};

// The type in which ReadImage delivers the file, from its header alone.
// Throws IOException for unreadable or corrupt headers; VT_UNKNOWN for a sample type not read.
// Like all file functions of this layer: one thread only (the format libraries keep global state).
QUB_EXPORT ImgVoxelType ReadImageType(const char* name, FileFormat format = FF_AUTO);

// What a file holds, in words, for messages: the name of its ReadImageType code ("16-bit gray"),
// or for VT_UNKNOWN the sample type the file stores ("32-bit unsigned integer"; empty when the
// format does not tell). Throws like ReadImageType.
QUB_EXPORT std::string DescribeImageType(const char* name, FileFormat format = FF_AUTO);

// Bytes per voxel of a code (0 for VT_UNKNOWN) and an English name ("16-bit gray").
QUB_EXPORT size_t VoxelTypeBytes(ImgVoxelType t);
QUB_EXPORT const char* VoxelTypeName(ImgVoxelType t);

// The voxel types of the layer, the one place they are written; users build their own lists from
// these groups (the groups let the explicit instances of a heavy template be spread over units).
#define QUB_FOR_EACH_INTEGER_TYPE(X) \
  X(unsigned char)                   \
  X(unsigned short)                  \
  X(int)                             \
  X(std::uint64_t)
#define QUB_FOR_EACH_REAL_TYPE(X) \
  X(float)                        \
  X(double)
#define QUB_FOR_EACH_RGB_TYPE(X)     \
  X(qub::RGB_generic<unsigned char>) \
  X(qub::RGB_generic<unsigned short>)
#define QUB_FOR_EACH_COMPLEX_TYPE(X) \
  X(std::complex<float>)             \
  X(std::complex<double>)
// Every type that holds a value: all but the binary one.
#define QUB_FOR_EACH_VALUE_TYPE(X) \
  QUB_FOR_EACH_INTEGER_TYPE(X)     \
  QUB_FOR_EACH_REAL_TYPE(X)        \
  QUB_FOR_EACH_RGB_TYPE(X)         \
  QUB_FOR_EACH_COMPLEX_TYPE(X)
#define QUB_FOR_EACH_IMAGE_TYPE(X) \
  X(bool)                          \
  QUB_FOR_EACH_VALUE_TYPE(X)

// The voxel types label images are made from (O); labels (L) are unsigned short. Arguments given
// after X are passed on after each type.
#define QUB_FOR_EACH_LABEL_SOURCE_TYPE(X, ...) \
  X(unsigned char __VA_OPT__(, ) __VA_ARGS__)  \
  X(unsigned short __VA_OPT__(, ) __VA_ARGS__) \
  X(bool __VA_OPT__(, ) __VA_ARGS__)

template <class T>
struct VoxelTraits;  // undefined: only the supported types have a code

#define QUB_VOXEL_TRAITS(T, CODE)              \
  template <>                                  \
  struct VoxelTraits<T> {                      \
    static constexpr ImgVoxelType code = CODE; \
  };
QUB_VOXEL_TRAITS(bool, VT_BINARY)
QUB_VOXEL_TRAITS(unsigned char, VT_GRAY8)
QUB_VOXEL_TRAITS(unsigned short, VT_GRAY16)
QUB_VOXEL_TRAITS(int, VT_INT32)
QUB_VOXEL_TRAITS(RGB_generic<unsigned char>, VT_RGB8)
QUB_VOXEL_TRAITS(RGB_generic<unsigned short>, VT_RGB16)
QUB_VOXEL_TRAITS(float, VT_FLOAT)
QUB_VOXEL_TRAITS(double, VT_DOUBLE)
QUB_VOXEL_TRAITS(std::complex<float>, VT_COMPLEX_FLOAT)
QUB_VOXEL_TRAITS(std::complex<double>, VT_COMPLEX_DOUBLE)
QUB_VOXEL_TRAITS(std::uint64_t, VT_UINT64)
#undef QUB_VOXEL_TRAITS

// The 64-bit type is std::uint64_t (unsigned long here), never unsigned long long.
static_assert(std::is_same_v<std::uint64_t, unsigned long>, "uint64 must be spelled std::uint64_t");

}  // namespace qub
