#pragma once
// Helpers of the file-format tests: listing a scratch directory, raw file access, a hand-made TIFF
// writer (independent of the layer's own) and CRC-32.
#include "temp_dir.h"

#include <qub/image3d.h>
#include <qub/read_warning.h>

#include <gtest/gtest.h>

#include <charconv>
#include <dirent.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qubtest {

using Bytes = std::vector<unsigned char>;

// Every entry of the directory but . and ..
inline std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.insert(e->d_name);
    closedir(d);
  }
  return out;
}
inline std::set<std::string> Entries(const pld::test::TempDir& dir) { return Entries(dir.path()); }

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
inline void WriteBytes(const std::string& path, const std::string& s) { WriteBytes(path, Bytes(s.begin(), s.end())); }

inline bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::uint32_t Crc32(const unsigned char* p, size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

template <class U>
void PutLE(Bytes& b, size_t at, U v) {
  for (size_t i = 0; i < sizeof(U); ++i) b[at + i] = static_cast<unsigned char>(std::uint64_t(v) >> (8 * i));
}
template <class U>
U GetLE(const Bytes& b, size_t at) {
  std::uint64_t v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v |= std::uint64_t(b[at + i]) << (8 * i);
  return U(v);
}

// A little-endian classic TIFF made by hand: one uncompressed strip per page.
struct TinyPage {
  std::uint32_t w = 1, h = 1;
  std::uint16_t bps = 8, spp = 1, sampleFormat = 1, photometric = 1;
  std::uint32_t subfile = 0;
  std::vector<std::uint16_t> extraSamples;
  std::vector<std::uint16_t> colorMap;  // 3 * 2^bps entries for palette pages
  std::string description;
  std::uint16_t resolutionUnit = 0;  // 0: tag absent
  double xres = 0, yres = 0;         // 0: tag absent
  bool floatRes = false;             // both tags as FLOAT, whatever their value (0, NaN, negative)
  bool doubleRes = false;            // both tags as DOUBLE, whatever their value
  long long resDenominator = -1;     // from 0: both tags as RATIONAL xres / this and yres / this
  Bytes data;                        // the strip
  bool dataLast = false;             // strip after the page header, at the end of the file
  // Corruptions: replace the stored strip offset or byte count.
  long long stripOffsetOverride = -1, stripCountOverride = -1;
};

inline Bytes MakeTiff(const std::vector<TinyPage>& pages) {
  Bytes out(8, 0);
  out[0] = 'I';
  out[1] = 'I';
  PutLE<std::uint16_t>(out, 2, 42);
  size_t linkAt = 4;  // where the next IFD offset goes
  auto align = [&] {
    if (out.size() & 1) out.push_back(0);
  };
  auto append = [&](const Bytes& b) {
    align();
    const size_t at = out.size();
    out.insert(out.end(), b.begin(), b.end());
    return std::uint32_t(at);
  };
  for (const TinyPage& p : pages) {
    std::uint32_t dataAt = p.dataLast ? 0 : append(p.data);
    struct Entry {
      std::uint16_t tag, type;
      std::uint32_t count;
      Bytes value;
    };
    std::vector<Entry> entries;
    auto shorts = [](std::initializer_list<std::uint16_t> v) {
      Bytes b;
      for (auto s : v) b.push_back(static_cast<unsigned char>(s)), b.push_back(static_cast<unsigned char>(s >> 8));
      return b;
    };
    auto shortVec = [](const std::vector<std::uint16_t>& v) {
      Bytes b;
      for (auto s : v) b.push_back(static_cast<unsigned char>(s)), b.push_back(static_cast<unsigned char>(s >> 8));
      return b;
    };
    auto longv = [](std::uint32_t v) {
      Bytes b(4);
      PutLE(b, 0, v);
      return b;
    };
    auto rational = [](double v) {
      Bytes b(8);
      PutLE<std::uint32_t>(b, 0, std::uint32_t(v * 10000 + 0.5));
      PutLE<std::uint32_t>(b, 4, 10000);
      return b;
    };
    if (p.subfile) entries.push_back({254, 4, 1, longv(p.subfile)});
    entries.push_back({256, 4, 1, longv(p.w)});
    entries.push_back({257, 4, 1, longv(p.h)});
    entries.push_back({258, 3, p.spp, shortVec(std::vector<std::uint16_t>(p.spp, p.bps))});
    entries.push_back({259, 3, 1, shorts({1})});
    entries.push_back({262, 3, 1, shorts({p.photometric})});
    if (!p.description.empty()) {
      Bytes d(p.description.begin(), p.description.end());
      d.push_back(0);
      entries.push_back({270, 2, std::uint32_t(d.size()), d});
    }
    entries.push_back({273, 4, 1, longv(p.stripOffsetOverride >= 0 ? std::uint32_t(p.stripOffsetOverride) : dataAt)});
    entries.push_back({277, 3, 1, shorts({p.spp})});
    entries.push_back({278, 4, 1, longv(p.h)});
    entries.push_back(
        {279, 4, 1,
         longv(p.stripCountOverride >= 0 ? std::uint32_t(p.stripCountOverride) : std::uint32_t(p.data.size()))});
    auto single = [](double v) {
      const float f = float(v);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Bytes b(4);
      PutLE(b, 0, bits);
      return b;
    };
    auto twice = [](double v) {
      std::uint64_t bits;
      std::memcpy(&bits, &v, 8);
      Bytes b(8);
      PutLE(b, 0, bits);
      return b;
    };
    if (p.floatRes) {
      entries.push_back({282, 11, 1, single(p.xres)});
      entries.push_back({283, 11, 1, single(p.yres)});
    } else if (p.doubleRes) {
      entries.push_back({282, 12, 1, twice(p.xres)});
      entries.push_back({283, 12, 1, twice(p.yres)});
    } else if (p.resDenominator >= 0) {
      for (const auto& [tag, v] : {std::pair<std::uint16_t, double>{282, p.xres}, {283, p.yres}}) {
        Bytes b(8);
        PutLE(b, 0, std::uint32_t(v));
        PutLE(b, 4, std::uint32_t(p.resDenominator));
        entries.push_back({tag, 5, 1, b});
      }
    } else {
      if (p.xres > 0) entries.push_back({282, 5, 1, rational(p.xres)});
      if (p.yres > 0) entries.push_back({283, 5, 1, rational(p.yres)});
    }
    entries.push_back({284, 3, 1, shorts({1})});
    if (p.resolutionUnit) entries.push_back({296, 3, 1, shorts({p.resolutionUnit})});
    if (!p.colorMap.empty()) entries.push_back({320, 3, std::uint32_t(p.colorMap.size()), shortVec(p.colorMap)});
    if (!p.extraSamples.empty())
      entries.push_back({338, 3, std::uint32_t(p.extraSamples.size()), shortVec(p.extraSamples)});
    entries.push_back({339, 3, p.spp, shortVec(std::vector<std::uint16_t>(p.spp, p.sampleFormat))});
    // Values longer than 4 bytes live outside the IFD.
    std::vector<std::uint32_t> valueAt(entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].value.size() > 4) valueAt[i] = append(entries[i].value);
    align();
    const std::uint32_t ifdAt = std::uint32_t(out.size());
    PutLE<std::uint32_t>(out, linkAt, ifdAt);
    Bytes ifd(2 + 12 * entries.size() + 4, 0);
    if (p.dataLast) {
      dataAt = ifdAt + std::uint32_t(ifd.size());
      for (Entry& e : entries)
        if (e.tag == 273 && p.stripOffsetOverride < 0) e.value = longv(dataAt);
    }
    PutLE<std::uint16_t>(ifd, 0, std::uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t e = 2 + 12 * i;
      PutLE(ifd, e, entries[i].tag);
      PutLE(ifd, e + 2, entries[i].type);
      PutLE(ifd, e + 4, entries[i].count);
      if (entries[i].value.size() > 4)
        PutLE(ifd, e + 8, valueAt[i]);
      else
        std::copy(entries[i].value.begin(), entries[i].value.end(), ifd.begin() + long(e + 8));
    }
    out.insert(out.end(), ifd.begin(), ifd.end());
    linkAt = out.size() - 4;
    if (p.dataLast) out.insert(out.end(), p.data.begin(), p.data.end());
  }
  return out;
}

// Runs f and returns the IOException message ("" and a test failure when none is thrown).
template <class F>
std::string IOError(F&& f) {
  try {
    f();
  } catch (const qub::IOException& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an IOException: " << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no exception";
  return "";
}

// Collects the read warnings while it lives.
class WarningRecorder {
 public:
  WarningRecorder()
      : m_previous(qub::SetReadWarningHandler([this](const std::string& text) { texts.push_back(text); })) {}
  ~WarningRecorder() { qub::SetReadWarningHandler(m_previous); }
  WarningRecorder(const WarningRecorder&) = delete;
  WarningRecorder& operator=(const WarningRecorder&) = delete;
  std::vector<std::string> texts;

 private:
  qub::ReadWarningHandler m_previous;
};

// Voxel sizes a file may give, in the file's own unit, as every format's test writes them.
struct VoxelSizeCase {
  const char* what;
  double value;
  const char* text;  // how the warning names the value; null: usable
};
inline const VoxelSizeCase kVoxelSizes[] = {
    {"not a number", std::numeric_limits<double>::quiet_NaN(), "nan"},
    {"zero", 0, "0"},
    {"negative", -1, "-1"},
    {"infinite", std::numeric_limits<double>::infinity(), "inf"},
    {"too small", 1e-40, "1e-40"},
    {"too large", 1e40, "1e+40"},
    {"normal", 0.25, nullptr},
};

// v in shortest round-trip form, as a file's text would hold it ("nan", "1e+40", "0.25").
inline std::string NumberText(double v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Reads path, whose voxel size on axis is c.value in units of micronsPerUnit µm and 0.5 µm on the
// other axes. A usable size is kept, without a word. Any other leaves the whole resolution unknown
// and gives one warning "<path>: its <what> of <value><unit> cannot be used: the resolution is taken as
// unknown", and none while only the type is read.
template <class T>
void ExpectVoxelSizeRecord(const std::string& path, const VoxelSizeCase& c, int axis, double micronsPerUnit,
                           const std::string& what, const std::string& unit) {
  WarningRecorder warnings;
  qub::ReadImageType(path.c_str());
  EXPECT_TRUE(warnings.texts.empty()) << warnings.texts[0];
  const qub::Image3d<T> im(path.c_str(), nullptr, false, -1, nullptr, nullptr);
  EXPECT_GT(im.GetNumVoxels(), 0u);
  qub::Vector3d<float> res(2.f, 2.f, 2.f);
  if (c.text) {
    res = {1.f, 1.f, 1.f};
    ASSERT_EQ(warnings.texts.size(), 1u);
    EXPECT_EQ(warnings.texts[0],
              path + ": its " + what + " of " + c.text + unit + " cannot be used: the resolution is taken as unknown");
  } else {
    (&res.x)[axis] = float(1.0 / (c.value * micronsPerUnit));
    EXPECT_TRUE(warnings.texts.empty()) << warnings.texts[0];
  }
  const qub::Vector3d<float> got = im.GetResolution().GetRes();
  for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ((&got.x)[a], (&res.x)[a]) << "axis " << a;
  EXPECT_EQ(im.GetResolution().IsDefined(), c.text == nullptr);
}

}  // namespace qubtest
