// Opening OME-TIFF files as the viewer does: the voxel type (ReadImageType), then the image
// (ReadImage), page cache warm. Each file is 4 x 4 16-bit pages whose first page holds an OME-XML
// description of one TiffData and one Plane element per page, as microscope converters write it.
//
// Open/<file>: the type, then the image, of two files of the same layout in turn (a description
// read for one file is never the other's). Type/<file> and Read/<file>: each alone, in the same
// turns. <file>: Planes_1000 and Planes_10000 (one image), Set_part_1000 (the second file of a set
// of two, each of 1,000 planes: the description lists both images).
//
// Refuse_large/<kind>: two files in turn, each with a description of 16 MiB in the first page of
// two: 0 an OME-XML document that says the file holds 2 time points; 1 plain text and 2 an
// OME-XML document, both named by the second page's header too (refused by the page walk). Time
// them with the CPU time.
//
// Instruction counts (repeatable under load): run under valgrind --tool=callgrind
// --toggle-collect='*OpenPair*' with --benchmark_filter=Open/ (or Type/), or
// --toggle-collect='*Refuse*' with --benchmark_filter=Refuse, and divide by the calls.
#include <qub/image3d.h>
#include <qub/voxel_type.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tiff_bytes.h"

namespace {

constexpr std::uint32_t kSide = 4;

// A classic little-endian TIFF of `pages` pages of 4 x 4 16-bit voxels; the first page's header
// holds `description`, and, when shareOnPage2, the second's names the same bytes.
std::vector<unsigned char> Tiff(size_t pages, const std::string& description, bool shareOnPage2 = false) {
  constexpr std::uint32_t strip = kSide * kSide * 2;
  std::vector<unsigned char> b = {'I', 'I', 42, 0, 0, 0, 0, 0};
  b.reserve(b.size() + description.size() + 2 + pages * (strip + 2 + 12 * 10 + 4));
  const std::uint32_t text = std::uint32_t(b.size());
  b.insert(b.end(), description.begin(), description.end());
  b.push_back(0);
  if (b.size() & 1) b.push_back(0);
  size_t link = 4;
  for (size_t p = 0; p < pages; ++p) {
    const std::uint32_t data = std::uint32_t(b.size());
    for (std::uint32_t i = 0; i < strip; ++i) b.push_back(static_cast<unsigned char>(p * 7 + i));
    benchtiff::Entries e = {{256, 4, 1, kSide}, {257, 4, 1, kSide}, {258, 3, 1, 16}, {259, 3, 1, 1}, {262, 3, 1, 1}};
    if (p == 0 || (p == 1 && shareOnPage2)) e.push_back({270, 2, std::uint32_t(description.size() + 1), text});
    for (const auto& x : benchtiff::Entries{{273, 4, 1, data}, {277, 3, 1, 1}, {278, 4, 1, kSide}, {279, 4, 1, strip}})
      e.push_back(x);
    benchtiff::AppendHeader(b, link, e);
  }
  return b;
}

std::string Uuid(int file, int variant) {
  char text[64];
  std::snprintf(text, sizeof text, "urn:uuid:3d1c%04d-5b7e-4f21-8a6c-%012d", file, variant);
  return text;
}

// An image of `planes` z planes in the file of the given UUID, one TiffData and one Plane each.
std::string Image(int index, size_t planes, const std::string& uuid, const std::string& file, long sizeT = 1) {
  std::string x = "<Image ID=\"Image:" + std::to_string(index) + "\" Name=\"stack " + std::to_string(index) +
                  "\"><Pixels ID=\"Pixels:" + std::to_string(index) +
                  "\" DimensionOrder=\"XYZCT\" Type=\"uint16\" SizeX=\"4\" SizeY=\"4\" SizeZ=\"" +
                  std::to_string(planes) + "\" SizeC=\"1\" SizeT=\"" + std::to_string(sizeT) +
                  "\" PhysicalSizeX=\"0.25\" PhysicalSizeY=\"0.25\" PhysicalSizeZ=\"1.5\">"
                  "<Channel ID=\"Channel:" +
                  std::to_string(index) + ":0\" Name=\"DAPI\" SamplesPerPixel=\"1\"/>";
  for (size_t z = 0; z < planes; ++z)
    x += "<TiffData IFD=\"" + std::to_string(z) + "\" FirstZ=\"" + std::to_string(z) +
         "\" FirstC=\"0\" FirstT=\"0\" PlaneCount=\"1\"><UUID FileName=\"" + file + "\">" + uuid + "</UUID></TiffData>";
  for (size_t z = 0; z < planes; ++z)
    x += "<Plane TheZ=\"" + std::to_string(z) +
         "\" TheC=\"0\" TheT=\"0\" DeltaT=\"0.125\" DeltaTUnit=\"s\" ExposureTime=\"20\" ExposureTimeUnit=\"ms\" "
         "PositionX=\"1204.5\" PositionY=\"-331.25\" PositionZ=\"" +
         std::to_string(1.5 * double(z)) + "\"/>";
  return x + "</Pixels></Image>";
}

std::string Document(const std::string& uuid, const std::string& images) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" "
         "UUID=\"" +
         uuid + "\" Creator=\"bench\">" + images + "</OME>";
}

void Write(const std::string& name, const std::vector<unsigned char>& b) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

pld::test::TempDir& Temp() {
  static pld::test::TempDir temp;
  return temp;
}

// Two files of one layout, descriptions apart by their UUIDs. kind 0: one image of `planes`
// planes; 1: the second file of a set of two images of `planes` planes each.
const std::array<std::string, 2>& Files(int kind, size_t planes) {
  static std::map<std::pair<int, size_t>, std::array<std::string, 2>> made;
  std::array<std::string, 2>& names = made[{kind, planes}];
  if (!names[0].empty()) return names;
  for (int variant = 0; variant < 2; ++variant) {
    const std::string file = "v" + std::to_string(variant) + "_" + std::to_string(kind) + "_" +
                             std::to_string(planes) + ".ome.tif";
    const std::string own = Uuid(1, variant), other = Uuid(0, variant);
    const std::string xml = kind == 0 ? Document(own, Image(0, planes, own, file))
                                      : Document(own, Image(0, planes, other, "first.ome.tif") +
                                                          Image(1, planes, own, file));
    names[size_t(variant)] = Temp().file(file);
    Write(names[size_t(variant)], Tiff(planes, xml));
  }
  return names;
}

// What the viewer does with each file it opens, for both files of a pair.
__attribute__((noinline)) void OpenPair(const std::array<std::string, 2>& names, bool type, bool read) {
  for (const std::string& name : names) {
    if (type && qub::ReadImageType(name.c_str()) != qub::VT_GRAY16) std::abort();
    if (read) {
      const qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
      benchmark::DoNotOptimize(im.GetFirstVoxelAddr());
    }
  }
}

void Run(benchmark::State& state, bool type, bool read) {
  const auto& names = Files(int(state.range(0)), size_t(state.range(1)));
  for (auto _ : state) OpenPair(names, type, read);
  state.SetItemsProcessed(state.iterations() * 2);
}

void BM_Open(benchmark::State& state) { Run(state, true, true); }
void BM_Type(benchmark::State& state) { Run(state, true, false); }
void BM_Read(benchmark::State& state) { Run(state, false, true); }

// Refuses a file: the image read as the viewer reads it fails.
__attribute__((noinline)) std::string Refuse(const std::string& name) {
  try {
    const qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
  } catch (const qub::IOException& e) {
    return e.what();
  }
  return "";
}

// Refusals of two files in turn whose descriptions take 16 MiB (apart by their UUIDs, so that
// neither is the document read before).
void BM_Refuse_large(benchmark::State& state) {
  static std::map<int, std::array<std::string, 2>> made;
  const int kind = int(state.range(0));
  std::array<std::string, 2>& names = made[kind];
  if (names[0].empty()) {
    for (int variant = 0; variant < 2; ++variant) {
      names[size_t(variant)] = Temp().file("large_" + std::to_string(kind) + "_" + std::to_string(variant) + ".tif");
      std::string text;
      if (kind == 1) {
        text.assign(size_t(16) << 20, char('d' + variant));
      } else {
        text = Document(Uuid(1, variant), Image(0, 0, "", "", kind == 0 ? 2 : 1));
        const std::string pixels = "<Plane TheZ=\"0\" TheC=\"0\" TheT=\"0\" DeltaT=\"0.125\" ExposureTime=\"20\"/>";
        std::string planes;
        while (text.size() + planes.size() < (size_t(16) << 20)) planes += pixels;
        text.insert(text.find("</Pixels>"), planes);
      }
      Write(names[size_t(variant)], Tiff(2, text, kind != 0));
    }
  }
  for (auto _ : state) {
    for (const std::string& name : names) {
      const std::string refusal = Refuse(name);
      if (refusal.empty()) state.SkipWithError("read");
      state.SetLabel(refusal.substr(refusal.find(':')));
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

}  // namespace

BENCHMARK(BM_Open)->Args({0, 1000})->Args({0, 10000})->Args({1, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type)->Args({0, 1000})->Args({0, 10000})->Args({1, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Args({0, 1000})->Args({0, 10000})->Args({1, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refuse_large)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
