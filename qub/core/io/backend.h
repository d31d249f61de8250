#pragma once
// Internal interface between Image3d and the format backends; never installed.
#include <qub/image3d.h>
#include <memory>
#include <string>

namespace qub::detail {

struct ImageHeader {
  ImgVoxelType type = VT_UNKNOWN;
  Vector3d<size_t> size{0, 0, 0};
  Vector3d<float> offset{0.f, 0.f, 0.f};
  Resolution res;
  Description desc;
  // For VT_UNKNOWN: what the file stores, in words ("32-bit unsigned integer"), for the error.
  std::string storedType;
};

// Where a reader takes its bytes from: a path, or (for the fuzzers) a memory buffer.
struct Source {
  std::string name;                     // always set: it starts every error message
  const unsigned char* data = nullptr;  // non-null: read from memory instead of the path
  size_t size = 0;
  // Only the voxel type is wanted (ReadImageType): a backend may skip checks that need more
  // than the first image header, such as walking every TIFF page.
  bool typeOnly = false;
  // Passes "<name>: <what>" to the read warning handler (set by OpenReader): the format modules
  // reach the core library's one handler through it. Null: warnings go nowhere.
  void (*warn)(const std::string& name, const std::string& what) = nullptr;
  bool InMemory() const { return data != nullptr; }
};

// One per open file: virtual calls per file, never per voxel.
class FormatReader {
 public:
  virtual ~FormatReader();
  virtual const ImageHeader& Header() const = 0;         // parsed and validated at open
  virtual void ReadVoxels(void* dst, size_t bytes) = 0;  // x fastest, native order, Header().type
  // The header for the caller to keep; Header() is then no longer used. A reader whose
  // description may be large gives it away rather than copy it.
  virtual ImageHeader TakeHeader() { return Header(); }
};

// What a writer gets: a read-only view of one image.
struct ImageView {
  ImgVoxelType type = VT_UNKNOWN;
  Vector3d<size_t> size{0, 0, 0};
  Vector3d<float> offset{0.f, 0.f, 0.f};
  Resolution res;
  const Description* desc = nullptr;
  const void* voxels = nullptr;
};

// Sniffs (fmt 0) or dispatches, and applies the size checks; every failure is an IOException.
std::unique_ptr<FormatReader> OpenReader(const Source& src, FileFormat fmt);
// Format from fmt or the extension; the type/format pair is checked before anything is written;
// written atomically (temporary in the same directory, renamed when complete).
void WriteImage(const char* name, FileFormat fmt, const ImageView& v, bool overwrite);

// Backends. Each Open* validates the header (sizes against the file and the memory budget);
// each Write* writes exactly to the given path (the registry handles the temporary and rename)
// and refuses type/size pairs the format cannot hold by calling CheckWritable first.
#define QUB_READER(NAME) std::unique_ptr<FormatReader> Open##NAME(const Source& src);
#define QUB_BACKEND(NAME)                                                  \
  QUB_READER(NAME)                                                         \
  void Check##NAME##Writable(const std::string& name, const ImageView& v); \
  void Write##NAME(const std::string& path, const std::string& name, const ImageView& v);
QUB_BACKEND(Tiff)
QUB_BACKEND(Ics)
QUB_BACKEND(Qub)
QUB_BACKEND(Png)
QUB_BACKEND(Jpeg)
QUB_BACKEND(Tga)
QUB_BACKEND(Hdf5)
QUB_READER(Dicom)  // read only
#undef QUB_BACKEND
#undef QUB_READER

// The backends whose libraries are large (with what those load in turn) are modules of their own
// in the shared library build, loaded when a file of their format is first read or written:
// a start that reads other formats does not load and relocate them. Each module exports
// kFormatModuleSymbol, a FormatModule with its backend's functions (null: not supported).
struct FormatModule {
  std::unique_ptr<FormatReader> (*open)(const Source& src);
  void (*checkWritable)(const std::string& name, const ImageView& v);
  void (*write)(const std::string& path, const std::string& name, const ImageView& v);
};
constexpr const char* kFormatModuleSymbol = "qub_format_module";

}  // namespace qub::detail
