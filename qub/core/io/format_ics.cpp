// ICS version 1 (.ics + .ids) and 2 (one file), through libics. libics trusts the header's
// sizes, so the data are checked against the file before anything is allocated.
#include "io/description_text.h"
#include "io/io_util.h"

#include <libics.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qub::detail {

namespace {

constexpr size_t kMaxPath = ICS_MAXPATHLEN - 5;  // room for the extension libics may add
constexpr size_t kMaxHistoryValue = 900;         // well inside libics's line length

struct IcsFile {
  ICS* ics = nullptr;
  ~IcsFile() {
    if (ics) IcsClose(ics);
  }
  // Closes and returns libics's verdict (the data of a written file go out here).
  Ics_Error Close() {
    ICS* i = ics;
    ics = nullptr;
    return IcsClose(i);
  }
};

std::string Text(Ics_Error e) { return IcsGetErrorText(e); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// µm per unit; 0 when the unit says nothing.
double MicronsPerUnit(const std::string& unit) {
  const std::string u = Lower(unit);
  if (u == "micrometer" || u == "micrometre" || u == "um" || u == "\xc2\xb5m" || u == "micron" || u == "microns")
    return 1;
  if (u == "nanometer" || u == "nanometre" || u == "nm") return 1e-3;
  if (u == "millimeter" || u == "millimetre" || u == "mm") return 1e3;
  if (u == "meter" || u == "metre" || u == "m") return 1e6;
  return 0;
}

bool IsChannelName(const std::string& n) {
  return n == "ch" || n == "c" || n == "channel" || n == "probe" || n == "lambda" || n == "p";
}

// A history key libics stores as one token.
bool PlainKey(const std::string& k) {
  if (k.empty() || k.size() >= ICS_STRLEN_TOKEN || k.compare(0, 4, "qub_") == 0) return false;
  for (unsigned char c : k)
    if (c <= ' ' || c == '=' || c == '\\' || c >= 0x7f) return false;
  return true;
}

ImgVoxelType TypeOf(Ics_DataType dt, bool rgb, bool binary, std::string& stored, bool& widen) {
  widen = false;
  switch (dt) {
    case Ics_uint8:
      return rgb ? VT_RGB8 : binary ? VT_BINARY : VT_GRAY8;
    case Ics_uint16:
      return rgb ? VT_RGB16 : VT_GRAY16;
    case Ics_sint8:
    case Ics_sint16:
      widen = true;
      return VT_FLOAT;
    case Ics_sint32:
      return VT_INT32;
    case Ics_real32:
      return VT_FLOAT;
    case Ics_real64:
      return VT_DOUBLE;
    case Ics_complex32:
      return VT_COMPLEX_FLOAT;
    case Ics_complex64:
      return VT_COMPLEX_DOUBLE;
    case Ics_uint64:
      return VT_UINT64;
    case Ics_uint32:
      stored = "32-bit unsigned integer";
      return VT_UNKNOWN;
    case Ics_sint64:
      stored = "64-bit signed integer";
      return VT_UNKNOWN;
    default:
      stored = "unknown ICS";
      return VT_UNKNOWN;
  }
}

bool Exists(const std::string& p, std::uint64_t& size) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = std::uint64_t(st.st_size);
  return true;
}

constexpr size_t kMaxHeader = size_t(1) << 20;

std::vector<std::string> Tokens(const std::string& line, char fs) {
  std::vector<std::string> t;
  for (size_t at = 0; at <= line.size();) {
    size_t e = line.find(fs, at);
    if (e == std::string::npos) e = line.size();
    // Empty and blank fields count as missing: libics skips them and finds no value.
    if (e > at && line.find_first_not_of(" \r\n", at) < e) t.push_back(line.substr(at, e - at));
    at = e + 1;
  }
  return t;
}

bool ParseCount(const std::string& s, std::uint64_t& v) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && p == end;
}

// libics parses the header into fixed buffers and trusts that every keyword line carries a value
// (a bare "representation s_params" as the last line makes it read through a null pointer). So
// the header text is checked here first, and only well-formed lines ever reach the library.
void CheckHeaderText(const std::string& name, const std::string& header) {
  std::string buf(kMaxHeader, '\0');
  std::FILE* f = std::fopen(header.c_str(), "rb");
  if (!f) Fail(name, std::string("cannot be opened: ") + std::strerror(errno));
  const size_t n = std::fread(&buf[0], 1, buf.size(), f);
  std::fclose(f);
  buf.resize(n);
  if (n < 2) Fail(name, "is too short for an ICS header");
  const char fs = buf[0], ls = buf[1];
  auto plain = [](char c) { return c == 0 || std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
  if (fs == ls || plain(fs) || plain(ls))
    Fail(name, "does not start with the two separator characters of an ICS header");

  std::uint64_t params = 0;
  size_t sizesCount = 0, orderCount = 0;
  std::uint64_t sizes[ICS_MAXDIM + 1] = {};
  int lineNo = 1;
  for (size_t pos = 2; pos < n;) {
    size_t e = buf.find(ls, pos);
    if (e == std::string::npos) {
      if (n == kMaxHeader) Fail(name, "has an ICS header longer than " + FormatBytes(kMaxHeader));
      e = n;
    }
    std::string line = buf.substr(pos, e - pos);
    pos = e + 1;
    // A CR LF file with LF as its line separator leaves the CR on each line.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    while (!line.empty() && (line.front() == '\r' || line.front() == '\n')) line.erase(0, 1);
    const std::string where = "ICS header line " + std::to_string(++lineNo);
    if (line.size() >= ICS_LINE_LENGTH - 1)
      Fail(name, "has an " + where + " longer than " + std::to_string(ICS_LINE_LENGTH - 2) + " bytes");
    if (line.find('\0') != std::string::npos) Fail(name, "has a zero byte in " + where);
    const std::vector<std::string> t = Tokens(line, fs);
    if (t.empty()) continue;
    const std::string& cat = t[0];
    if (cat == "end") break;
    size_t need = 3;
    if (cat == "ics_version" || cat == "filename" || cat == "source" || cat == "history")
      need = 2;
    else if (cat == "sensor" && (t.size() < 2 || t[1] == "parameter" || t[1] == "state"))
      need = 4;
    else if (cat != "layout" && cat != "representation" && cat != "parameter" && cat != "sensor")
      Fail(name, "has an unknown category '" + cat.substr(0, 40) + "' in " + where);
    if (t.size() < need) Fail(name, "has a keyword without a value in " + where + " ('" + line.substr(0, 60) + "')");
    const size_t maxToken = cat == "filename" || cat == "source" ? ICS_MAXPATHLEN - 1
                            : cat == "history"                   ? ICS_LINE_LENGTH
                                                                 : ICS_STRLEN_OTHER - 1;
    for (const std::string& tok : t)
      if (tok.size() > maxToken)
        Fail(name, "has a value longer than " + std::to_string(maxToken) + " bytes in " + where);
    if (cat != "layout") continue;
    if (t[1] == "parameters") {
      if (t.size() != 3 || !ParseCount(t[2], params) || params < 2 || params > ICS_MAXDIM + 1)
        Fail(name, "declares '" + line.substr(0, 60) + "'; 2 to " + std::to_string(ICS_MAXDIM + 1) +
                       " layout parameters expected");
    } else if (t[1] == "sizes" || t[1] == "order") {
      const size_t count = t.size() - 2;
      if (count > ICS_MAXDIM + 1)
        Fail(name, "has " + std::to_string(count) + " layout " + t[1] + "; at most " + std::to_string(ICS_MAXDIM + 1) +
                       " expected");
      if (t[1] == "order") {
        orderCount = count;
        continue;
      }
      sizesCount = count;
      for (size_t i = 0; i < count; ++i)
        if (!ParseCount(t[i + 2], sizes[i]))
          Fail(name, "has a layout size '" + t[i + 2].substr(0, 40) + "' that is not a count");
    }
  }
  if (!params) Fail(name, "has no layout parameters line in its ICS header");
  if (sizesCount != params || orderCount != params)
    Fail(name, "declares " + std::to_string(params) + " layout parameters but " + std::to_string(sizesCount) +
                   " sizes and " + std::to_string(orderCount) + " order names");
  if (sizes[0] == 0 || sizes[0] > 128 || sizes[0] % 8)
    Fail(name, "declares " + std::to_string(sizes[0]) + " bits per element");
  // The product of all sizes in bytes, as libics will compute it, must not wrap.
  std::uint64_t bytes = sizes[0] / 8;
  for (size_t i = 1; i < sizesCount; ++i)
    if (sizes[i] && __builtin_mul_overflow(bytes, sizes[i], &bytes))
      Fail(name, "declares layout sizes whose product cannot be addressed");
}

class IcsReader final : public FormatReader {
 public:
  explicit IcsReader(const Source& src) : m_name(src.name) {
    if (src.InMemory()) Fail(m_name, "ICS images can only be read from files");
    if (m_name.size() > kMaxPath)
      Fail(m_name,
           "has a path of " + std::to_string(m_name.size()) + " bytes; ICS allows at most " + std::to_string(kMaxPath));
    // Given the data file of version 1, libics opens the header beside it.
    std::string header = m_name;
    if (header.size() > 4 && Lower(header.substr(header.size() - 4)) == ".ids")
      header.replace(header.size() - 4, 4, ".ics");
    CheckHeaderText(m_name, header);
    if (Ics_Error e = IcsOpen(&m_file.ics, m_name.c_str(), "r"); e != IcsErr_Ok) {
      m_file.ics = nullptr;
      Fail(m_name, "is not a readable ICS file (" + Text(e) + ")");
    }
    ICS* ics = m_file.ics;
    Ics_DataType dt = Ics_unknown;
    int nd = 0;
    size_t dims[ICS_MAXDIM] = {};
    if (Ics_Error e = IcsGetLayout(ics, &dt, &nd, dims); e != IcsErr_Ok)
      Fail(m_name, "has a damaged layout (" + Text(e) + ")");
    if (nd < 1 || nd > ICS_MAXDIM) Fail(m_name, "has " + std::to_string(nd) + " dimensions");
    m_nd = nd;

    Description history = ReadHistory();
    bool binary = false;
    if (auto it = history.find("qub_voxel_type"); it != history.end()) binary = it->second == "binary";

    // Which file dimension is x, y, z or the channel.
    int axisDim[3] = {-1, -1, -1};
    int channelDim = -1;
    std::vector<int> loose;
    for (int i = 0; i < nd; ++i) {
      const char *order = nullptr, *label = nullptr;
      IcsGetOrderF(ics, i, &order, &label);
      const std::string n = Lower(order ? order : "");
      if (dims[i] == 0) FailNoVoxels(m_name, n.empty() ? "dimension " + std::to_string(i + 1) : n);
      if ((n == "x" || n == "y" || n == "z") && axisDim[n[0] - 'x'] < 0) {
        axisDim[n[0] - 'x'] = i;
      } else if (n == "t" || n == "time") {
        if (dims[i] > 1)
          Fail(m_name, "holds " + std::to_string(dims[i]) + " time points; this program reads one per file");
      } else if (IsChannelName(n) && channelDim < 0) {
        channelDim = i;
      } else {
        loose.push_back(i);
      }
    }
    for (int i : loose) {
      int* free = std::find(axisDim, axisDim + 3, -1);
      if (free != axisDim + 3)
        *free = i;
      else if (dims[i] > 1)
        Fail(m_name, "has more than three spatial dimensions");
    }
    bool rgb = false;
    if (channelDim >= 0 && dims[channelDim] != 1) {
      if (dims[channelDim] == 3 && (dt == Ics_uint8 || dt == Ics_uint16) && !binary)
        rgb = true;
      else
        Fail(m_name, "holds " + std::to_string(dims[channelDim]) +
                         " channels; this program reads one gray or RGB image per file");
    }
    m_h.type = TypeOf(dt, rgb, binary, m_h.storedType, m_widen);
    for (int a = 0; a < 3; ++a) (&m_h.size.x)[a] = axisDim[a] >= 0 ? dims[axisDim[a]] : 1;
    if (m_h.type == VT_UNKNOWN) return;

    // Strides of the destination per file dimension, in stored elements. Every dimension but
    // x, y, z and the channel is 1 here, so the products are bounded by the voxel count, which
    // is overflow-checked first.
    if (VoxelBytes(m_name, m_h.size, rgb ? 3 * IcsGetImelSize(ics) : IcsGetImelSize(ics)) > std::uint64_t(PTRDIFF_MAX))
      Fail(m_name, "claims more voxels than can be addressed");
    const std::ptrdiff_t ch = rgb ? 3 : 1;
    const std::ptrdiff_t sx = std::ptrdiff_t(m_h.size.x), sy = std::ptrdiff_t(m_h.size.y);
    std::ptrdiff_t natural = 1;
    m_natural = true;
    for (int i = 0; i < nd; ++i) {
      std::ptrdiff_t s = 0;
      if (i == channelDim)
        s = 1;
      else if (i == axisDim[0])
        s = ch;
      else if (i == axisDim[1])
        s = ch * sx;
      else if (i == axisDim[2])
        s = ch * sx * sy;
      m_strides[i] = s;
      if (dims[i] > 1 && s != natural) m_natural = false;
      natural *= std::ptrdiff_t(dims[i]);
    }

    // Geometry: calibration per axis, then our exact keys.
    float res[3] = {0, 0, 0};
    bool known[3] = {false, false, false};
    UnusableCalibration unusable;
    for (int a = 0; a < 3; ++a) {
      if (axisDim[a] < 0) continue;
      double origin = 0, scale = 1;
      const char* unit = nullptr;
      if (IcsGetPositionF(ics, axisDim[a], &origin, &scale, &unit) != IcsErr_Ok) continue;
      double f = MicronsPerUnit(unit ? unit : "");
      if (f == 0) {
        if (scale == 1) continue;  // nothing was calibrated
        f = 1;                     // a scale without a unit: assume µm
      }
      if (std::isfinite(origin)) (&m_h.offset.x)[a] = float(origin * f);
      if (UsableVoxelSize(scale * f)) {
        res[a] = float(1.0 / (scale * f));
        known[a] = true;
      } else {
        unusable.Note(std::string(1, "xyz"[a]) + " voxel size", scale, unit ? unit : "");
      }
    }
    if (unusable.Any()) std::fill(known, known + 3, false);
    m_h.res = CompleteResolution(res, known);
    if (!KeysToGeometry(history, m_h)) unusable.Report(src);
    m_h.desc = std::move(history);

    CheckBytesPresent(dt);
  }

  const ImageHeader& Header() const override { return m_h; }

  void ReadVoxels(void* dst, size_t bytes) override {
    const size_t voxels = m_h.size.x * m_h.size.y * m_h.size.z;
    if (bytes != voxels * VoxelTypeBytes(m_h.type))
      throw InternalException(m_name + ": voxel buffer of the wrong size");
    if (!bytes) return;
    ICS* ics = m_file.ics;
    const size_t stored = IcsGetDataSize(ics);
    Ics_Error e = m_natural ? IcsGetData(ics, dst, stored) : IcsGetDataWithStrides(ics, dst, stored, m_strides, m_nd);
    if (e != IcsErr_Ok) Fail(m_name, "has damaged or missing data (" + Text(e) + ")");
    auto* p = static_cast<unsigned char*>(dst);
    if (m_widen) {  // signed 8/16-bit read into the front of the float array: widen back to front
      float* f = static_cast<float*>(dst);
      if (IcsGetImelSize(ics) == 1) {
        const auto* s = reinterpret_cast<const signed char*>(dst);
        for (size_t i = voxels; i-- > 0;) f[i] = float(s[i]);
      } else {
        for (size_t i = voxels; i-- > 0;) {
          std::int16_t v;
          std::memcpy(&v, p + 2 * i, 2);
          f[i] = float(v);
        }
      }
    }
    if (m_h.type == VT_BINARY)
      for (size_t i = 0; i < bytes; ++i) p[i] = p[i] != 0;
  }

 private:
  Description ReadHistory() {
    Description d;
    ICS* ics = m_file.ics;
    Ics_HistoryIterator it;
    if (IcsNewHistoryIterator(ics, &it, nullptr) != IcsErr_Ok) return d;
    std::vector<std::pair<std::string, std::string>> lines;
    bool ours = false;
    for (;;) {
      char key[ICS_STRLEN_TOKEN + 1] = {};
      const char* value = nullptr;
      if (IcsGetHistoryKeyValueIF(ics, &it, key, &value) != IcsErr_Ok) break;
      lines.emplace_back(key, value ? value : "");
      if (std::strncmp(key, "qub_", 4) == 0) ours = true;
    }
    std::string chunked;
    auto flush = [&] {
      if (chunked.empty()) return;
      const size_t eq = KeySeparator(chunked, EscapeStyle::Fields);
      if (eq != std::string::npos)
        d[Unescape(chunked.substr(0, eq), EscapeStyle::Fields)] = Unescape(chunked.substr(eq + 1), EscapeStyle::Fields);
      chunked.clear();
    };
    for (const auto& [key, value] : lines) {
      if (key == "qub_desc") {
        flush();
        chunked = value;
      } else if (key == "qub_desc+") {
        chunked += value;
      } else {
        flush();
        std::string v = ours ? Unescape(value, EscapeStyle::Fields) : value;
        auto [pos, added] = d.emplace(key, v);
        if (!added) pos->second += "\n" + v;  // repeated keys are kept, one per line
      }
    }
    flush();
    return d;
  }

  void CheckBytesPresent(Ics_DataType) {
    ICS* ics = m_file.ics;
    std::string dataFile;
    std::uint64_t offset = 0, fileSize = 0;
    if (ics->version >= 2) {
      dataFile = ics->srcFile[0] ? ics->srcFile : ics->filename;
      offset = ics->srcOffset;
    } else {
      dataFile = ics->filename;
      const size_t dot = dataFile.find_last_of('.');
      if (dot != std::string::npos && dataFile.find('/', dot) == std::string::npos) dataFile.erase(dot);
      dataFile += ".ids";
    }
    if (!Exists(dataFile, fileSize)) {
      std::uint64_t s = 0;
      if (ics->version < 2 && (Exists(dataFile + ".gz", s) || Exists(dataFile + ".Z", s)))
        fileSize = s;
      else
        Fail(m_name, "has its data in '" + dataFile + "', which is missing");
    }
    const std::uint64_t present = fileSize > offset ? fileSize - offset : 0;
    double ratio = 1;
    if (ics->compression == IcsCompr_gzip)
      ratio = 1032;
    else if (ics->compression == IcsCompr_compress)
      ratio = 2731;
    const size_t bpv = VoxelTypeBytes(m_h.type);
    const std::uint64_t out = VoxelBytes(m_name, m_h.size, bpv);
    const size_t imel = IcsGetImelSize(ics);
    // Stored bytes per voxel may differ from delivered ones (signed 16-bit read as float).
    const double perVoxel = double(imel) * (m_h.type == VT_RGB8 || m_h.type == VT_RGB16 ? 3 : 1) / double(bpv);
    const double bound = double(present) * ratio / perVoxel;
    const std::uint64_t maxOut = bound >= double(out) ? out : std::uint64_t(bound);
    CheckSize(m_name, m_h.size, bpv, maxOut);
  }

  std::string m_name;
  IcsFile m_file;
  ImageHeader m_h;
  int m_nd = 0;
  bool m_natural = true;
  bool m_widen = false;
  std::ptrdiff_t m_strides[ICS_MAXDIM] = {};
};

bool IcsType(ImgVoxelType t, Ics_DataType& dt) {
  switch (t) {
    case VT_BINARY:
    case VT_GRAY8:
    case VT_RGB8:
      dt = Ics_uint8;
      return true;
    case VT_GRAY16:
    case VT_RGB16:
      dt = Ics_uint16;
      return true;
    case VT_INT32:
      dt = Ics_sint32;
      return true;
    case VT_FLOAT:
      dt = Ics_real32;
      return true;
    case VT_DOUBLE:
      dt = Ics_real64;
      return true;
    case VT_COMPLEX_FLOAT:
      dt = Ics_complex32;
      return true;
    case VT_COMPLEX_DOUBLE:
      dt = Ics_complex64;
      return true;
    case VT_UINT64:
      dt = Ics_uint64;
      return true;
    case VT_UNKNOWN:
      break;
  }
  return false;
}

// The header names its file on a line of its own: a line break or other control character in
// the name would break the header (the saved file could not be read back).
void CheckHeaderName(const std::string& name, const std::string& path) {
  const std::string base = path.substr(path.find_last_of('/') + 1);
  for (unsigned char c : base)
    if (c < 0x20 || c == 0x7f)
      Fail(name, "cannot be written as ICS: the file name holds a line break, tab or other control character");
}

// Why the written file at path cannot grow, asked of the system: libics reports a failed write
// with a code of its own and promises nothing about errno, so this writes on at the file's end
// with our own calls (the file is a temporary that goes anyway) and returns the first errno;
// 0 when everything goes through now. More than one block of any file system, so that a
// partly used last block cannot hide a full disk.
int WriteFailureCause(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return 0;
  static const char kZeros[64 << 10] = {};
  int err = 0;
  WriteAll(fd, kZeros, sizeof kZeros, err);
  // Some file systems report a full disk only when the data go out.
  if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  return err;
}

}  // namespace

std::unique_ptr<FormatReader> OpenIcs(const Source& src) { return std::make_unique<IcsReader>(src); }

void CheckIcsWritable(const std::string& name, const ImageView& v) {
  Ics_DataType dt;
  if (!IcsType(v.type, dt)) Fail(name, "cannot store voxels of an unknown type");
  if (v.size.x == 0 || v.size.y == 0 || v.size.z == 0) Fail(name, "ICS cannot hold an empty image");
  std::string target = name;
  if (target.size() < 4 || Lower(target.substr(target.size() - 4)) != ".ics") target += ".ics";
  // The temporary, in a folder beside it, is longer still.
  if (target.size() + 64 > kMaxPath)
    Fail(name, "has a path of " + std::to_string(name.size()) + " bytes; ICS allows at most " +
                   std::to_string(kMaxPath - 64));
  CheckHeaderName(name, target);
  VoxelBytes(name, v.size, VoxelTypeBytes(v.type));
}

void WriteIcs(const std::string& path, const std::string& name, const ImageView& v) {
  CheckIcsWritable(name, v);
  if (path.size() > kMaxPath) Fail(name, "has a path too long for ICS");
  // The file a link led to may have another name.
  CheckHeaderName(name, path);
  Ics_DataType dt = Ics_unknown;
  IcsType(v.type, dt);
  const bool rgb = v.type == VT_RGB8 || v.type == VT_RGB16;
  IcsFile f;
  auto check = [&](Ics_Error e) {
    if (e != IcsErr_Ok) Fail(name, "cannot be written (" + Text(e) + ")");
  };
  if (Ics_Error e = IcsOpen(&f.ics, path.c_str(), "w2"); e != IcsErr_Ok) {
    f.ics = nullptr;
    check(e);
  }
  const int first = rgb ? 1 : 0;  // RGB: a leading channel dimension, so the interleaved array is written as is
  size_t dims[4];
  if (rgb) dims[0] = 3;
  dims[first] = v.size.x;
  dims[first + 1] = v.size.y;
  dims[first + 2] = v.size.z;
  check(IcsSetLayout(f.ics, dt, first + 3, dims));
  if (rgb) check(IcsSetOrder(f.ics, 0, "ch", "channel"));
  static const char* const names[3] = {"x", "y", "z"};
  static const char* const labels[3] = {"x-position", "y-position", "z-position"};
  // Units only on the axes given: the others hold stand-ins, which our keys keep.
  const Vector3d<float> r = v.res.GetRes();
  for (int a = 0; a < 3; ++a) {
    check(IcsSetOrder(f.ics, first + a, names[a], labels[a]));
    const float ra = (&r.x)[a], oa = (&v.offset.x)[a];
    const double origin = std::isfinite(oa) ? oa : 0.0;
    if (std::isfinite(ra) && ra > 0 && (v.res.GivenAxes() & (1u << a)))
      check(IcsSetPosition(f.ics, first + a, origin, 1.0 / ra, "micrometer"));
    else
      check(IcsSetPosition(f.ics, first + a, origin, 1.0, "undefined"));
  }
  check(IcsSetCompression(f.ics, IcsCompr_uncompressed, 0));

  Description keys;
  GeometryToKeys(v.offset, v.res, keys);
  if (v.type == VT_BINARY) keys["qub_voxel_type"] = "binary";
  for (const auto& kv : keys) check(IcsAddHistoryString(f.ics, kv.first.c_str(), kv.second.c_str()));
  if (v.desc) {
    for (const auto& kv : *v.desc) {
      if (kv.first.compare(0, 4, "qub_") == 0) continue;
      const std::string value = Escape(kv.second, false, EscapeStyle::Fields);
      if (PlainKey(kv.first) && value.size() <= kMaxHistoryValue) {
        check(IcsAddHistoryString(f.ics, kv.first.c_str(), value.c_str()));
        continue;
      }
      // Long values and awkward keys go in pieces: "qub_desc" then "qub_desc+" lines.
      const std::string all = Escape(kv.first, true, EscapeStyle::Fields) + "=" + value;
      for (size_t at = 0; at < all.size();) {
        size_t n = std::min(kMaxHistoryValue, all.size() - at);
        if (at + n < all.size()) {
          // Never split an escape sequence.
          size_t slashes = 0;
          while (slashes < n && all[at + n - 1 - slashes] == '\\') ++slashes;
          if (slashes % 2) --n;
        }
        check(IcsAddHistoryString(f.ics, at == 0 ? "qub_desc" : "qub_desc+", all.substr(at, n).c_str()));
        at += n;
      }
    }
  }
  const size_t bytes = size_t(VoxelBytes(name, v.size, VoxelTypeBytes(v.type)));
  check(IcsSetData(f.ics, v.voxels, bytes));
  // The header and the data go out here.
  if (const Ics_Error e = f.Close(); e != IcsErr_Ok) {
    if (const int cause = WriteFailureCause(path))
      Fail(name, std::string("cannot be written: ") + std::strerror(cause));
    check(e);
  }
}

}  // namespace qub::detail
