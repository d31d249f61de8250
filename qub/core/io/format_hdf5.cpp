// HDF5 through the C API. One image is the dataset /image, shaped (z, y, x) or (z, y, x, 3) for
// RGB, x fastest as in memory; geometry in the attributes element_size_um and offset_um
// (z, y, x order, µm) and, exactly, in the qub_* keys of the qub_description text.
#include "io/description_text.h"
#include "io/hdf5_structure.h"
#include "io/hdf5_write_driver.h"
#include "io/io_util.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qub::detail {
namespace {

constexpr std::uint64_t kDeflateRatio = 1032;
constexpr size_t kMaxAttributeText = 16u << 20;

// The HDF5 error stack prints to stderr unless told otherwise; silence it for the duration of
// one backend call and restore whatever the process had.
class QuietErrors {
 public:
  QuietErrors() {
    H5Eget_auto2(H5E_DEFAULT, &m_func, &m_data);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  ~QuietErrors() { H5Eset_auto2(H5E_DEFAULT, m_func, m_data); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  H5E_auto2_t m_func = nullptr;
  void* m_data = nullptr;
};

extern "C" herr_t CollectError(unsigned n, const H5E_error2_t* e, void* data) {
  auto* out = static_cast<std::vector<std::string>*>(data);
  if (e->desc && *e->desc && n < 16) out->push_back(e->desc);
  return 0;
}

// The outermost and innermost entries of the error stack: what failed, and why.
std::string StackText() {
  std::vector<std::string> lines;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, CollectError, &lines);
  H5Eclear2(H5E_DEFAULT);
  if (lines.empty()) return std::string();
  if (lines.size() == 1) return " (" + lines.front() + ")";
  return " (" + lines.front() + ": " + lines.back() + ")";
}

// An owned HDF5 identifier.
class Id {
 public:
  Id() = default;
  Id(hid_t id, herr_t (*close)(hid_t)) : m_id(id), m_close(close) {}
  Id(Id&& o) noexcept : m_id(o.m_id), m_close(o.m_close) { o.m_id = -1; }
  Id& operator=(Id&& o) noexcept {
    std::swap(m_id, o.m_id);
    std::swap(m_close, o.m_close);
    return *this;
  }
  ~Id() { Reset(); }
  hid_t get() const { return m_id; }
  bool ok() const { return m_id >= 0; }
  // Closes now; false when closing failed (for files: data not written).
  bool Reset() {
    const hid_t id = m_id;
    m_id = -1;
    return id < 0 || m_close(id) >= 0;
  }

 private:
  hid_t m_id = -1;
  herr_t (*m_close)(hid_t) = nullptr;
};

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// ---- attributes ----

Id OpenAttribute(hid_t obj, const char* name) {
  if (H5Aexists(obj, name) <= 0) return Id();
  return Id(H5Aopen(obj, name, H5P_DEFAULT), H5Aclose);
}

// Up to 5 numbers, one for each axis a dataset may have; returns how many were read (0 when
// absent, not numeric or longer).
constexpr int kMaxNumbers = 5;
int ReadNumbers(hid_t obj, const char* name, double (&out)[kMaxNumbers]) {
  Id a = OpenAttribute(obj, name);
  if (!a.ok()) return 0;
  Id type(H5Aget_type(a.get()), H5Tclose);
  Id space(H5Aget_space(a.get()), H5Sclose);
  if (!type.ok() || !space.ok()) return 0;
  const H5T_class_t cls = H5Tget_class(type.get());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT) return 0;
  const hssize_t n = H5Sget_simple_extent_npoints(space.get());
  if (n < 1 || n > kMaxNumbers) return 0;
  if (H5Aread(a.get(), H5T_NATIVE_DOUBLE, out) < 0) return 0;
  return int(n);
}

bool ReadText(hid_t obj, const char* name, std::string& out) {
  Id a = OpenAttribute(obj, name);
  if (!a.ok()) return false;
  Id type(H5Aget_type(a.get()), H5Tclose);
  Id space(H5Aget_space(a.get()), H5Sclose);
  if (!type.ok() || !space.ok() || H5Tget_class(type.get()) != H5T_STRING ||
      H5Sget_simple_extent_npoints(space.get()) != 1)
    return false;
  // The stored type serves as memory type: strings have no byte order, and a conversion
  // between character sets (ASCII, UTF-8) is one HDF5 refuses.
  if (H5Tis_variable_str(type.get()) > 0) {
    char* text = nullptr;
    if (H5Aread(a.get(), type.get(), &text) < 0) return false;
    if (text) {
      out.assign(text, strnlen(text, kMaxAttributeText));
      H5free_memory(text);
    }
    return true;
  }
  const size_t size = H5Tget_size(type.get());
  if (size == 0 || size > kMaxAttributeText) return false;
  std::vector<char> buf(size + 1, 0);
  if (H5Aread(a.get(), type.get(), buf.data()) < 0) return false;
  out.assign(buf.data(), strnlen(buf.data(), size));
  return true;
}

// ---- finding the dataset ----

bool IsImageDataset(Hdf5Structure& structure, hid_t loc, const char* name) {
  H5L_info_t link;
  // Hard links only: soft and external links may point anywhere, other files included.
  if (H5Lget_info(loc, name, &link, H5P_DEFAULT) < 0 || link.type != H5L_TYPE_HARD) return false;
  structure.Member(link.u.address);
  Id obj(H5Oopen(loc, name, H5P_DEFAULT), H5Oclose);
  if (!obj.ok() || H5Iget_type(obj.get()) != H5I_DATASET) return false;
  Id space(H5Dget_space(obj.get()), H5Sclose);
  const int rank = space.ok() ? H5Sget_simple_extent_ndims(space.get()) : -1;
  return rank >= 2 && rank <= 5;
}

extern "C" herr_t CollectName(hid_t, const char* name, const H5L_info_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(name);
  return 0;
}

// The first image dataset of the group in name order, or "". The links are listed in the
// group's own order and sorted here: for another order the library gathers the links of dense
// storage into a table first, and when one cannot be read frees entries of it never filled
// (links in the header it always gathers so; the structure check refuses what it cannot decode
// there).
std::string FirstImageDataset(Hdf5Structure& structure, const std::string& file, hid_t group) {
  std::vector<std::string> names;
  hsize_t idx = 0;
  if (H5Literate(group, H5_INDEX_NAME, H5_ITER_NATIVE, &idx, CollectName, &names) < 0)
    Fail(file, "cannot list the datasets of the root group" + StackText());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (IsImageDataset(structure, group, name.c_str())) return name;
  return std::string();
}

struct TypeInfo {
  ImgVoxelType type = VT_UNKNOWN;
  hid_t memType = -1;  // native type to read into (not owned unless complex)
  bool sampleIsByteOrShort = false;
};

class Hdf5Reader final : public FormatReader {
 public:
  explicit Hdf5Reader(const Source& src) : m_name(src.name) {
    QuietErrors quiet;
    const std::uint64_t fileBytes = SourceSize(src);
    Hdf5Structure structure(m_name, src, fileBytes, std::min(SaturatingMul(fileBytes, kDeflateRatio), MemoryBudget()));
    Id fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!fapl.ok()) Fail(m_name, "cannot start the HDF5 library" + StackText());
    H5Pset_fclose_degree(fapl.get(), H5F_CLOSE_STRONG);
    if (src.InMemory()) {
      // The core driver reads a copy of the buffer as if it were the file.
      if (H5Pset_fapl_core(fapl.get(), 1 << 16, 0) < 0 ||
          H5Pset_file_image(fapl.get(), const_cast<unsigned char*>(src.data), src.size) < 0)
        Fail(m_name, "cannot read HDF5 from memory" + StackText());
    }
    m_file = Id(H5Fopen(src.name.c_str(), H5F_ACC_RDONLY, fapl.get()), H5Fclose);
    if (!m_file.ok()) Fail(m_name, "not a readable HDF5 file" + StackText());

    std::string datasetName = "image";
    if (!IsImageDataset(structure, m_file.get(), "image")) {
      H5Eclear2(H5E_DEFAULT);
      datasetName = FirstImageDataset(structure, m_name, m_file.get());
      if (datasetName.empty()) Fail(m_name, "holds no dataset 'image' and no other 2D to 5D dataset in its root group");
      m_header.desc["dataset"] = datasetName;
    }
    m_dset = Id(H5Dopen2(m_file.get(), datasetName.c_str(), H5P_DEFAULT), H5Dclose);
    if (!m_dset.ok()) Fail(m_name, "cannot open dataset '" + datasetName + "'" + StackText());

    Id dcpl(H5Dget_create_plist(m_dset.get()), H5Pclose);
    if (!dcpl.ok()) Fail(m_name, "cannot read the dataset layout" + StackText());
    const H5D_layout_t layout = H5Pget_layout(dcpl.get());
    if (layout != H5D_CONTIGUOUS && layout != H5D_CHUNKED && layout != H5D_COMPACT)
      Fail(m_name,
           "dataset layout " + std::to_string(int(layout)) + " is not supported (virtual datasets are not read)");
    if (H5Pget_external_count(dcpl.get()) != 0) Fail(m_name, "dataset keeps its data in other files; not read");
    CheckFilters(dcpl.get());

    const TypeInfo ti = ClassifyType();
    m_type = ti;

    Id space(H5Dget_space(m_dset.get()), H5Sclose);
    if (!space.ok() || H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE)
      Fail(m_name, "dataset has no simple shape");
    hsize_t dims[5] = {0, 0, 0, 0, 0};
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 2 || rank > 5) Fail(m_name, "dataset has " + std::to_string(rank) + " dimensions; 2 to 5 expected");
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    std::string shape;
    for (int i = 0; i < rank; ++i) shape += (i ? ", " : "") + std::to_string(dims[i]);

    std::string marker;
    ReadText(m_dset.get(), "qub_voxel_type", marker);
    std::vector<hsize_t> d(dims, dims + rank);
    // Our own files say what u8/u16 data are; foreign files with a last axis of 3 are RGB.
    const bool colour =
        ti.sampleIsByteOrShort && d.size() >= 3 && d.back() == 3 && (marker.empty() ? true : marker == "rgb");
    if (ti.type == VT_GRAY8 && marker == "binary")
      m_header.type = VT_BINARY;
    else
      m_header.type = ti.type;
    if (colour) {
      d.pop_back();
      m_header.type = ti.type == VT_GRAY8 ? VT_RGB8 : VT_RGB16;
    }
    // Axes of length 1 beyond (z, y, x) are absent: a channel axis last, as labelling tools write
    // it, or a time axis of one point first. The last ones go first, so that (1, y, x, 1) is a
    // plane of y rows rather than a volume one voxel wide.
    int trailing = colour ? 1 : 0;
    for (; d.size() > 3 && d.back() == 1; ++trailing) d.pop_back();
    while (d.size() > 2 && d.front() == 1) d.erase(d.begin());
    if (d.size() != 2 && d.size() != 3)
      Fail(m_name, "dataset has shape (" + shape + "); (z, y, x) or (y, x) expected" +
                       (colour ? std::string(" with a colour axis of 3") : std::string()) +
                       ", any other axis of length 1");
    m_rank = rank;
    m_xAxis = rank - 1 - trailing;
    if (d.size() == 2) d.insert(d.begin(), 1);
    // No voxels is no image: a plane of 10^6 x 10^6 with no slices would still make the viewer
    // allocate that plane for its projections.
    if (d[2] == 0) FailNoVoxels(m_name, "x");
    if (d[1] == 0) FailNoVoxels(m_name, "y");
    if (d[0] == 0) FailNoVoxels(m_name, "z");
    m_header.size = {size_t(d[2]), size_t(d[1]), size_t(d[0])};
    if (hsize_t(m_header.size.x) != d[2] || hsize_t(m_header.size.y) != d[1] || hsize_t(m_header.size.z) != d[0])
      Fail(m_name, "dataset shape (" + shape + ") is too large");

    if (m_header.type != VT_UNKNOWN) CheckStorage(dcpl.get(), layout, dims, rank, fileBytes, colour);
    ReadGeometry(src);
  }

  ~Hdf5Reader() override {
    QuietErrors quiet;
    m_dset.Reset();
    m_file.Reset();
  }

  const ImageHeader& Header() const override { return m_header; }

  void ReadVoxels(void* dst, size_t bytes) override {
    QuietErrors quiet;
    const std::uint64_t want = VoxelBytes(m_name, m_header.size, VoxelTypeBytes(m_header.type));
    if (bytes != want) throw InternalException(m_name + ": voxel buffer has the wrong size");
    if (m_header.type == VT_UNKNOWN)
      Fail(m_name, "holds " + m_header.storedType + " voxels, a type this program does not read");
    if (bytes == 0) return;
    if (H5Dread(m_dset.get(), m_type.memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, dst) < 0)
      Fail(m_name, "cannot read the HDF5 data" + StackText());
    if (m_header.type == VT_BINARY) {  // only 0 and 1 are valid in bool storage
      auto* p = static_cast<unsigned char*>(dst);
      for (size_t i = 0; i < bytes; ++i) p[i] = p[i] != 0;
    }
  }

 private:
  TypeInfo ClassifyType() {
    Id type(H5Dget_type(m_dset.get()), H5Tclose);
    if (!type.ok()) Fail(m_name, "cannot read the dataset type" + StackText());
    const H5T_class_t cls = H5Tget_class(type.get());
    const size_t size = H5Tget_size(type.get());
    if (size == 0) Fail(m_name, "dataset type has a size of 0");  // a committed type escapes the walk
    m_fileTypeBytes = size;
    TypeInfo ti;
    if (cls == H5T_INTEGER) {
      const bool sign = H5Tget_sign(type.get()) == H5T_SGN_2;
      if (size == 1 && !sign)
        ti = {VT_GRAY8, H5T_NATIVE_UINT8, true};
      else if (size == 2 && !sign)
        ti = {VT_GRAY16, H5T_NATIVE_UINT16, true};
      else if (size <= 2 && sign)
        ti = {VT_FLOAT, H5T_NATIVE_FLOAT, false};  // exact
      else if (size == 4 && sign)
        ti = {VT_INT32, H5T_NATIVE_INT32, false};
      else if (size == 8 && !sign)
        ti = {VT_UINT64, H5T_NATIVE_UINT64, false};
      else
        m_header.storedType = std::to_string(size * 8) + "-bit " + (sign ? "signed" : "unsigned") + " integer";
    } else if (cls == H5T_FLOAT) {
      if (size == 4)
        ti = {VT_FLOAT, H5T_NATIVE_FLOAT, false};
      else if (size == 8)
        ti = {VT_DOUBLE, H5T_NATIVE_DOUBLE, false};
      else
        m_header.storedType = std::to_string(size * 8) + "-bit float";
    } else if (cls == H5T_COMPOUND) {
      ti = ComplexType(type.get());
    } else {
      static const char* const names[] = {"integer",     "float",           "time",     "string",
                                          "bit field",   "opaque",          "compound", "reference",
                                          "enumeration", "variable-length", "array"};
      const std::string what = cls >= 0 && cls < 11 ? names[cls] : "unknown";
      Fail(m_name, "dataset holds " + what + " data, not image voxels");
    }
    return ti;
  }

  // The common convention for complex numbers: a compound of two floats named r and i.
  TypeInfo ComplexType(hid_t type) {
    const int n = H5Tget_nmembers(type);
    bool ok = n == 2;
    size_t partBytes = 0;
    for (int i = 0; ok && i < 2; ++i) {
      char* name = H5Tget_member_name(type, unsigned(i));
      ok = name && std::strcmp(name, i == 0 ? "r" : "i") == 0;
      if (name) H5free_memory(name);
      Id member(H5Tget_member_type(type, unsigned(i)), H5Tclose);
      ok = ok && member.ok() && H5Tget_class(member.get()) == H5T_FLOAT;
      const size_t s = ok ? H5Tget_size(member.get()) : 0;
      ok = ok && (s == 4 || s == 8) && (i == 0 || s == partBytes);
      partBytes = s;
    }
    if (!ok) Fail(m_name, "dataset holds compound data other than complex numbers {r, i}");
    const bool single = partBytes == 4;
    m_ownedMemType = Id(H5Tcreate(H5T_COMPOUND, single ? 8 : 16), H5Tclose);
    const hid_t part = single ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE;
    H5Tinsert(m_ownedMemType.get(), "r", 0, part);
    H5Tinsert(m_ownedMemType.get(), "i", single ? 4 : 8, part);
    return {single ? VT_COMPLEX_FLOAT : VT_COMPLEX_DOUBLE, m_ownedMemType.get(), false};
  }

  // A filter the library lacks it would look for as a plug-in, loading every shared object in
  // a folder the environment names; this program reads only the filters built in.
  void CheckFilters(hid_t dcpl) {
    static const bool plugInsOff = H5PLset_loading_state(0) >= 0;
    (void)plugInsOff;
    const int n = H5Pget_nfilters(dcpl);
    for (int i = 0; i < n; ++i) {
      unsigned flags = 0, config = 0;
      size_t ncd = 0;
      char name[64] = {};
      const H5Z_filter_t f = H5Pget_filter2(dcpl, unsigned(i), &flags, &ncd, nullptr, sizeof name, name, &config);
      if (f < 0 || H5Zfilter_avail(f) <= 0)
        Fail(m_name, "dataset is stored through filter " + std::to_string(f) +
                         (name[0] ? " ('" + std::string(name, strnlen(name, sizeof name - 1)) + "')" : std::string()) +
                         ", which this program does not have");
    }
    H5Eclear2(H5E_DEFAULT);
  }

  // The stored bytes bound what the dataset can decode to. Space never written reads as the
  // fill value, as the library and the programs on it give it: a dataset not yet allocated, or
  // the chunks missing from its index, are bounded by memory alone.
  void CheckStorage(hid_t dcpl, H5D_layout_t layout, const hsize_t* dims, int rank, std::uint64_t fileBytes,
                    bool colour) {
    constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t storedVoxel = m_fileTypeBytes * (colour ? 3 : 1);
    const std::uint64_t expected =
        SaturatingMul(SaturatingMul(SaturatingMul(m_header.size.x, m_header.size.y), m_header.size.z), storedVoxel);
    H5Eclear2(H5E_DEFAULT);
    const std::uint64_t storage = H5Dget_storage_size(m_dset.get());
    // 0 is also the answer when the chunk index cannot be read.
    if (storage == 0 && H5Eget_num(H5E_DEFAULT) > 0)
      Fail(m_name, std::string(layout == H5D_CHUNKED ? "dataset's chunk index is damaged"
                                                     : "dataset's storage cannot be read") +
                       StackText());
    if (storage > fileBytes) {
      const auto [claimed, file] = FormatBytesApart(storage, fileBytes);
      Fail(m_name, "dataset claims " + claimed + " of storage in a file of " + file);
    }
    H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
    const bool unwritten =
        H5Dget_space_status(m_dset.get(), &status) >= 0 && status == H5D_SPACE_STATUS_NOT_ALLOCATED && storage == 0;
    std::uint64_t maxStored = storage, unwrittenChunks = 0;
    if (layout == H5D_CONTIGUOUS || layout == H5D_COMPACT) {
      if (unwritten) {
        maxStored = kUnbounded;
      } else if (storage != expected) {
        const auto [needed, stored] = FormatBytesApart(expected, storage);
        Fail(m_name, "dataset of " + std::to_string(m_header.size.x) + " x " + std::to_string(m_header.size.y) + " x " +
                         std::to_string(m_header.size.z) + " voxels (" + needed + ") stores " + stored);
      }
      if (layout == H5D_CONTIGUOUS && expected > 0 && !unwritten) {
        const haddr_t at = H5Dget_offset(m_dset.get());
        if (at == HADDR_UNDEF || at > fileBytes || expected > fileBytes - at)
          Fail(m_name, "dataset data lie beyond the end of the file");
      }
    } else {
      // Deflate, shuffle and checksums keep the ratio bound; other filters (szip, n-bit,
      // scale-offset) are bounded by the memory budget alone.
      bool bounded = true;
      const int nf = H5Pget_nfilters(dcpl);
      for (int i = 0; i < nf; ++i) {
        unsigned flags = 0, config = 0;
        size_t ncd = 0;
        const H5Z_filter_t f = H5Pget_filter2(dcpl, unsigned(i), &flags, &ncd, nullptr, 0, nullptr, &config);
        if (f != H5Z_FILTER_DEFLATE && f != H5Z_FILTER_SHUFFLE && f != H5Z_FILTER_FLETCHER32) bounded = false;
      }
      hsize_t chunk[5] = {0, 0, 0, 0, 0};
      if (H5Pget_chunk(dcpl, rank, chunk) != rank) Fail(m_name, "dataset chunk shape is damaged");
      std::uint64_t chunkBytes = m_fileTypeBytes, chunks = 1;
      for (int i = 0; i < rank; ++i) {
        if (chunk[i] == 0) Fail(m_name, "dataset chunk shape is damaged");
        chunkBytes = SaturatingMul(chunkBytes, chunk[i]);
        chunks = SaturatingMul(chunks, dims[i] / chunk[i] + (dims[i] % chunk[i] != 0));
      }
      const std::uint64_t limit = std::min(SaturatingMul(fileBytes, kDeflateRatio), MemoryBudget());
      if (chunkBytes > limit)
        Fail(m_name, "dataset chunks of " + FormatBytes(chunkBytes) + " are larger than the file can hold");
      hsize_t written = 0;
      Id space(H5Dget_space(m_dset.get()), H5Sclose);
      if (!space.ok() || H5Dget_num_chunks(m_dset.get(), space.get(), &written) < 0 || written > chunks)
        written = chunks;
      unwrittenChunks = chunks - written;
      const std::uint64_t fill = SaturatingMul(chunks - written, chunkBytes);
      maxStored = bounded ? SaturatingAdd(SaturatingMul(storage, kDeflateRatio), fill) : kUnbounded;
    }
    const size_t bpv = VoxelTypeBytes(m_header.type);
    const std::uint64_t maxDelivered =
        maxStored == kUnbounded ? maxStored : SaturatingMul(maxStored / storedVoxel, bpv);
    CheckSize(m_name, m_header.size, bpv, maxDelivered);
    // The library visits every chunk of a read, written or not: those never written, which cost
    // the file nothing, are bounded by its size.
    if (unwrittenChunks > fileBytes)
      Fail(m_name, "dataset has " + std::to_string(unwrittenChunks) + " chunks never written, more than a file of " +
                       FormatBytes(fileBytes) + " can stand for");
  }

  void ReadGeometry(const Source& src) {
    const hid_t ds = m_dset.get();
    float res[3] = {1.f, 1.f, 1.f};
    bool known[3] = {false, false, false};
    UnusableCalibration unusable;
    double v[kMaxNumbers];
    // Stored in (z, y, x) order, or (y, x) for a plane; or one value for each axis of a dataset
    // with more than three, those of the absent axes among them. The index of x's value:
    auto xAt = [this](int n) { return n == m_rank && n > 3 ? m_xAxis : n <= 3 ? n - 1 : -1; };
    int n = ReadNumbers(ds, "element_size_um", v);
    for (int axis = 0; axis < 3 && xAt(n) - axis >= 0; ++axis) {
      const double size = v[xAt(n) - axis];
      if (UsableVoxelSize(size)) {
        res[axis] = float(1.0 / size);
        known[axis] = true;
      } else {
        unusable.Note(std::string(1, "xyz"[axis]) + " voxel size", size, "\xc2\xb5m");
      }
    }
    if (unusable.Any()) std::fill(known, known + 3, false);
    m_header.res = CompleteResolution(res, known);
    n = ReadNumbers(ds, "offset_um", v);
    float off[3] = {0.f, 0.f, 0.f};
    for (int axis = 0; axis < 3 && xAt(n) - axis >= 0; ++axis) {
      const double at = v[xAt(n) - axis];
      if (std::isfinite(at) && std::fabs(at) < 3e38) off[axis] = float(at);
    }
    m_header.offset = {off[0], off[1], off[2]};
    // Older saves wrote the element size of an undefined resolution too, stand-ins included: it
    // gives no axis then, and our keys say which were given.
    double defined[kMaxNumbers];
    if (ReadNumbers(ds, "qub_resolution_defined", defined) == 1 && defined[0] == 0) m_header.res.SetGivenAxes(0);
    std::string text;
    Description keys = std::move(m_header.desc);
    if (ReadText(ds, "qub_description", text)) LinesToDescription(text, EscapeStyle::LetterE, keys);
    H5Eclear2(H5E_DEFAULT);
    if (!KeysToGeometry(keys, m_header)) unusable.Report(src);
    m_header.desc = std::move(keys);
  }

  std::string m_name;
  ImageHeader m_header;
  Id m_file;
  Id m_dset;
  TypeInfo m_type;
  Id m_ownedMemType;
  size_t m_fileTypeBytes = 0;
  int m_rank = 0;   // of the dataset
  int m_xAxis = 0;  // the dataset's axis that is x
};

// ---- the file driver of the writer ----

// The failure record of the write under way on this thread; the driver's files take it.
thread_local WriteFailure* t_writeFailure = nullptr;

struct LatchFile {
  H5FD_t pub;  // first: the library sees only this part
  int fd;
  dev_t device;
  ino_t inode;
  haddr_t eoa;
  haddr_t eof;
  WriteFailure* failure;

  bool Failed() const { return failure->error != 0; }
  void Latch(int error) {
    if (!failure->error) failure->error = error ? error : EIO;
  }
};

LatchFile* AsLatch(H5FD_t* f) { return reinterpret_cast<LatchFile*>(f); }
const LatchFile* AsLatch(const H5FD_t* f) { return reinterpret_cast<const LatchFile*>(f); }

extern "C" H5FD_t* LatchOpen(const char* name, unsigned flags, hid_t, haddr_t maxaddr) {
  if (!t_writeFailure || !name || maxaddr == 0 || maxaddr == HADDR_UNDEF) return nullptr;
  int oflags = (flags & H5F_ACC_RDWR) ? O_RDWR : O_RDONLY;
  if (flags & H5F_ACC_TRUNC) oflags |= O_TRUNC;
  if (flags & H5F_ACC_CREAT) oflags |= O_CREAT;
  if (flags & H5F_ACC_EXCL) oflags |= O_EXCL;
  const int fd = ::open(name, oflags | O_CLOEXEC, 0666);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    // The library first tries to open the file without creating it, to see whether it is open
    // already; that fails on a new path and is no error of the save. The open that creates is.
    if (flags & H5F_ACC_CREAT) t_writeFailure->error = errno;
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  auto* f = new LatchFile{};
  f->fd = fd;
  f->device = st.st_dev;
  f->inode = st.st_ino;
  f->eof = haddr_t(st.st_size);
  f->failure = t_writeFailure;
  return &f->pub;
}

extern "C" herr_t LatchClose(H5FD_t* file) {
  LatchFile* f = AsLatch(file);
  if (::close(f->fd) != 0) f->Latch(errno);
  delete f;
  return 0;
}

extern "C" int LatchCompare(const H5FD_t* a, const H5FD_t* b) {
  const LatchFile *f = AsLatch(a), *g = AsLatch(b);
  if (f->device != g->device) return f->device < g->device ? -1 : 1;
  if (f->inode != g->inode) return f->inode < g->inode ? -1 : 1;
  return 0;
}

extern "C" herr_t LatchQuery(const H5FD_t*, unsigned long* flags) {
  if (flags)
    *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
             H5FD_FEAT_AGGREGATE_SMALLDATA;
  return 0;
}

extern "C" haddr_t LatchGetEoa(const H5FD_t* file, H5FD_mem_t) { return AsLatch(file)->eoa; }
extern "C" herr_t LatchSetEoa(H5FD_t* file, H5FD_mem_t, haddr_t addr) {
  AsLatch(file)->eoa = addr;
  return 0;
}
extern "C" haddr_t LatchGetEof(const H5FD_t* file, H5FD_mem_t) { return AsLatch(file)->eof; }

extern "C" herr_t LatchRead(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t addr, size_t size, void* buffer) {
  LatchFile* f = AsLatch(file);
  auto* out = static_cast<char*>(buffer);
  size_t got = 0;
  if (!f->Failed()) {
    int err = 0;
    got = PreadUpTo(f->fd, out, size, addr, err);
    if (err) f->Latch(err);
  }
  std::memset(out + got, 0, size - got);  // beyond the end of the file, or after a failure
  return 0;
}

extern "C" herr_t LatchWrite(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t addr, size_t size, const void* buffer) {
  LatchFile* f = AsLatch(file);
  auto* in = static_cast<const char*>(buffer);
  while (size > 0 && !f->Failed()) {
    const ssize_t n = ::pwrite(f->fd, in, size, off_t(addr));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f->Latch(n < 0 ? errno : ENOSPC);
      break;
    }
    in += n;
    addr += haddr_t(n);
    size -= size_t(n);
    f->eof = std::max(f->eof, addr);
  }
  return 0;
}

extern "C" herr_t LatchTruncate(H5FD_t* file, hid_t, hbool_t) {
  LatchFile* f = AsLatch(file);
  if (f->Failed() || f->eoa == f->eof) return 0;
  if (::ftruncate(f->fd, off_t(f->eoa)) != 0)
    f->Latch(errno);
  else
    f->eof = f->eoa;
  return 0;
}

}  // namespace

hid_t LatchDriver() {
  static const hid_t id = [] {
    H5FD_class_t c{};
#if H5_VERSION_GE(1, 13, 2)
    c.version = H5FD_CLASS_VERSION;
    c.value = H5FD_class_value_t(600);  // the range for drivers of one program
#endif
    c.name = "qub_write";
    c.maxaddr = haddr_t(std::numeric_limits<off_t>::max());
    c.fc_degree = H5F_CLOSE_STRONG;
    c.open = LatchOpen;
    c.close = LatchClose;
    c.cmp = LatchCompare;
    c.query = LatchQuery;
    c.get_eoa = LatchGetEoa;
    c.set_eoa = LatchSetEoa;
    c.get_eof = LatchGetEof;
    c.read = LatchRead;
    c.write = LatchWrite;
    c.truncate = LatchTruncate;
    const H5FD_mem_t map[] = H5FD_FLMAP_DICHOTOMY;
    std::copy(std::begin(map), std::end(map), c.fl_map);
    return H5FDregister(&c);
  }();
  return id;
}

WriteFailureScope::WriteFailureScope() { t_writeFailure = &failure; }
WriteFailureScope::~WriteFailureScope() { t_writeFailure = nullptr; }

std::string WriteFailureScope::Why() const {
  return failure.error ? " (" + std::string(std::strerror(failure.error)) + ")" : "";
}

namespace {

struct WriteTypes {
  hid_t file = -1, mem = -1;
  bool owned = false;
};

WriteTypes TypesFor(ImgVoxelType t) {
  switch (t) {
    case VT_BINARY:
    case VT_GRAY8:
    case VT_RGB8:
      return {H5T_STD_U8LE, H5T_NATIVE_UINT8};
    case VT_GRAY16:
    case VT_RGB16:
      return {H5T_STD_U16LE, H5T_NATIVE_UINT16};
    case VT_INT32:
      return {H5T_STD_I32LE, H5T_NATIVE_INT32};
    case VT_UINT64:
      return {H5T_STD_U64LE, H5T_NATIVE_UINT64};
    case VT_FLOAT:
      return {H5T_IEEE_F32LE, H5T_NATIVE_FLOAT};
    case VT_DOUBLE:
      return {H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE};
    case VT_COMPLEX_FLOAT:
    case VT_COMPLEX_DOUBLE: {
      const bool single = t == VT_COMPLEX_FLOAT;
      const size_t part = single ? 4 : 8;
      WriteTypes w{H5Tcreate(H5T_COMPOUND, 2 * part), H5Tcreate(H5T_COMPOUND, 2 * part), true};
      H5Tinsert(w.file, "r", 0, single ? H5T_IEEE_F32LE : H5T_IEEE_F64LE);
      H5Tinsert(w.file, "i", part, single ? H5T_IEEE_F32LE : H5T_IEEE_F64LE);
      H5Tinsert(w.mem, "r", 0, single ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE);
      H5Tinsert(w.mem, "i", part, single ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE);
      return w;
    }
    default:
      return {};
  }
}

bool WriteFloats(hid_t obj, const char* name, const float (&v)[3]) {
  const hsize_t n = 3;
  Id space(H5Screate_simple(1, &n, nullptr), H5Sclose);
  Id a(H5Acreate2(obj, name, H5T_IEEE_F32LE, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return a.ok() && H5Awrite(a.get(), H5T_NATIVE_FLOAT, v) >= 0;
}

bool WriteText(hid_t obj, const char* name, const std::string& text) {
  Id space(H5Screate(H5S_SCALAR), H5Sclose);
  Id type(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(type.get(), text.empty() ? 1 : text.size());
  H5Tset_strpad(type.get(), H5T_STR_NULLPAD);
  H5Tset_cset(type.get(), H5T_CSET_UTF8);
  Id a(H5Acreate2(obj, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  const char zero = 0;
  return a.ok() && H5Awrite(a.get(), type.get(), text.empty() ? &zero : text.data()) >= 0;
}

}  // namespace

std::unique_ptr<FormatReader> OpenHdf5(const Source& src) { return std::make_unique<Hdf5Reader>(src); }

void CheckHdf5Writable(const std::string& name, const ImageView& v) {
  if (v.type < VT_BINARY || v.type > VT_UINT64) Fail(name, "HDF5 cannot hold voxels of an unknown type");
  // The reader refuses an image without voxels, so none is written.
  if (v.size.x == 0 || v.size.y == 0 || v.size.z == 0) Fail(name, "HDF5 cannot hold an empty image");
}

void WriteHdf5(const std::string& path, const std::string& name, const ImageView& v) {
  CheckHdf5Writable(name, v);
  QuietErrors quiet;
  // Outlives every identifier below: the file's driver reports into it until it is closed.
  WriteFailureScope io;
  // An I/O error explains a failed step better than the library's stack.
  auto why = [&io] { return io.failed() ? (H5Eclear2(H5E_DEFAULT), io.Why()) : StackText(); };
  const bool rgb = v.type == VT_RGB8 || v.type == VT_RGB16;
  WriteTypes types = TypesFor(v.type);
  Id ownedFile(types.owned ? types.file : -1, H5Tclose), ownedMem(types.owned ? types.mem : -1, H5Tclose);

  // The 1.8 file format or later keeps attributes above 64 KiB (long descriptions) in dense storage.
  Id fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  if (!fapl.ok() || H5Pset_driver(fapl.get(), LatchDriver(), nullptr) < 0)
    Fail(name, "cannot start the HDF5 library" + StackText());
  H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V18, H5F_LIBVER_LATEST);
  H5Pset_fclose_degree(fapl.get(), H5F_CLOSE_STRONG);
  Id file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl.get()), H5Fclose);
  if (!file.ok()) Fail(name, "cannot create HDF5 file" + why());
  const hsize_t dims[4] = {v.size.z, v.size.y, v.size.x, 3};
  Id space(H5Screate_simple(rgb ? 4 : 3, dims, nullptr), H5Sclose);
  Id dset(H5Dcreate2(file.get(), "image", types.file, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
  if (!space.ok() || !dset.ok()) Fail(name, "cannot create the HDF5 dataset" + why());
  const bool hasVoxels = v.size.x && v.size.y && v.size.z;
  if ((hasVoxels && H5Dwrite(dset.get(), types.mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.voxels) < 0) || io.failed())
    Fail(name, "cannot write the HDF5 data" + why());
  bool ok = true;
  // The element size gives every axis: written when all are given. Our keys keep the others.
  const Vector3d<float> r = v.res.GetRes();
  if (v.res.IsValid() && v.res.IsDefined()) {
    const float size[3] = {float(1.0 / r.z), float(1.0 / r.y), float(1.0 / r.x)};
    ok = ok && WriteFloats(dset.get(), "element_size_um", size);
  }
  const float offset[3] = {v.offset.z, v.offset.y, v.offset.x};
  ok = ok && WriteFloats(dset.get(), "offset_um", offset);
  {
    Id scalar(H5Screate(H5S_SCALAR), H5Sclose);
    Id a(H5Acreate2(dset.get(), "qub_resolution_defined", H5T_STD_U8LE, scalar.get(), H5P_DEFAULT, H5P_DEFAULT),
         H5Aclose);
    const unsigned char defined = v.res.IsDefined() ? 1 : 0;
    ok = ok && a.ok() && H5Awrite(a.get(), H5T_NATIVE_UINT8, &defined) >= 0;
  }
  if (v.type == VT_BINARY)
    ok = ok && WriteText(dset.get(), "qub_voxel_type", "binary");
  else if (rgb)
    ok = ok && WriteText(dset.get(), "qub_voxel_type", "rgb");
  else if (v.type == VT_GRAY8 || v.type == VT_GRAY16)
    ok = ok && WriteText(dset.get(), "qub_voxel_type", "gray");
  Description keys = v.desc ? *v.desc : Description();
  for (auto it = keys.begin(); it != keys.end();)
    it = it->first.compare(0, 4, "qub_") == 0 ? keys.erase(it) : std::next(it);
  GeometryToKeys(v.offset, v.res, keys);
  ok = ok && WriteText(dset.get(), "qub_description", DescriptionToLines(keys, EscapeStyle::LetterE));
  if (!ok || io.failed()) Fail(name, "cannot write the HDF5 attributes" + why());
  dset.Reset();
  space.Reset();
  if (!file.Reset() || io.failed()) Fail(name, "cannot finish the HDF5 file" + why());
}

}  // namespace qub::detail
