/*
 * Reports the voxel type of an image file by opening only its header, and maps each voxel type to
 * its size in bytes and a readable name. Both public readers go through OpenHeader, so they share
 * its name check and format handling.
 */
#include <qub/voxel_type.h>

#include <memory>

#include "io/io_util.h"

namespace qub {

namespace {

// A null name is treated as empty and reported through detail::Fail before any reader is opened;
// typeOnly asks the reader for the header alone.
std::unique_ptr<detail::FormatReader> OpenHeader(const char* name, FileFormat format) {
  detail::Source src;
  src.name = name ? name : "";
  if (src.name.empty()) detail::Fail("(no name)", "cannot be read: the file name is empty");
  src.typeOnly = true;
  return detail::OpenReader(src, format);
}

}  // namespace

ImgVoxelType ReadImageType(const char* name, FileFormat format) { return OpenHeader(name, format)->Header().type; }

std::string DescribeImageType(const char* name, FileFormat format) {
  const std::unique_ptr<detail::FormatReader> reader = OpenHeader(name, format);
  const detail::ImageHeader& h = reader->Header();
  // For a type the layer has no value for, the type text stored in the file is returned instead of
  // "unknown".
  return h.type == VT_UNKNOWN ? h.storedType : std::string(VoxelTypeName(h.type));
}

// VT_UNKNOWN and any value outside the enum give 0; binary takes sizeof(bool) rather than a fixed
// byte.
size_t VoxelTypeBytes(ImgVoxelType t) {
  switch (t) {
    case VT_BINARY:
      return sizeof(bool);
    case VT_GRAY8:
      return 1;
    case VT_GRAY16:
      return 2;
    case VT_INT32:
      return 4;
    case VT_RGB8:
      return 3;
    case VT_RGB16:
      return 6;
    case VT_FLOAT:
      return 4;
    case VT_DOUBLE:
      return 8;
    case VT_COMPLEX_FLOAT:
      return 8;
    case VT_COMPLEX_DOUBLE:
      return 16;
    case VT_UINT64:
      return 8;
    case VT_UNKNOWN:
      break;
  }
  return 0;
}

// VT_UNKNOWN and values outside the enum fall through to "unknown".
const char* VoxelTypeName(ImgVoxelType t) {
  switch (t) {
    case VT_BINARY:
      return "binary";
    case VT_GRAY8:
      return "8-bit gray";
    case VT_GRAY16:
      return "16-bit gray";
    case VT_INT32:
      return "32-bit integer";
    case VT_RGB8:
      return "8-bit RGB";
    case VT_RGB16:
      return "16-bit RGB";
    case VT_FLOAT:
      return "32-bit float";
    case VT_DOUBLE:
      return "64-bit float";
    case VT_COMPLEX_FLOAT:
      return "complex float";
    case VT_COMPLEX_DOUBLE:
      return "complex double";
    case VT_UINT64:
      return "unsigned 64-bit integer";
    case VT_UNKNOWN:
      break;
  }
  return "unknown";
}

}  // namespace qub
