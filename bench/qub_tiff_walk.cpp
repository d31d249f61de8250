// The header walk over a TIFF stack of 10,000 pages of 64 x 64 8-bit voxels as our writer saves
// it (page cache warm): every page header is read and its strips checked before any voxel is
// made. Opening the reader is the walk; compare builds with paired, alternating runs.
//
// Refuse_past_budget/<n>: a page of 60000 x 60000 past a 1 GiB budget, then n page headers that
// all point at one pair of 1,000,000-entry strip tables (8 MB): the pages are only counted for
// the message.
//
// Refuse_shared_value/<kind>/<n>: n pages of 4 x 4 whose headers all point at one value stored
// once: kind 0 a private array of 16 MiB, 1 a description of 16 MiB, 2 the colour map of 16-bit
// pages (384 KiB).
//
// Walk_shared_value/<kind>/<n>: the same files read, their headers within what the walk allows:
// n = 43 colour maps of 384 KiB read again come to the floor beside the file's size, the cost of
// that floor against n = 1.
//
// Walk_file/<name>: each TIFF file in the folder that QUB_WALK_FILES names, when it is set (files
// as other programs write them: tools/tiff_writers_check.py leaves them in its scratch folder).
#include <qub/image3d.h>

#include "io/backend.h"

#include "io/io_util.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tiff_bytes.h"

namespace {

constexpr size_t kSide = 64, kPages = 10000;

struct Stack {
  pld::test::TempDir temp;
  std::string name = temp.file("pages.tif");
  Stack() {
    qub::Image3d<unsigned char> im;
    im.MakeRoom(kSide, kSide, kPages);
    unsigned char* p = im.GetFirstVoxelAddr();
    for (size_t i = 0; i < im.GetNumVoxels(); ++i) p[i] = static_cast<unsigned char>(i * 2654435761u >> 11);
    im.SaveImage(name.c_str());
  }
};

const Stack& TheStack() {
  static Stack stack;
  return stack;
}

void BM_Walk_10000_pages(benchmark::State& state) {
  qub::detail::Source src;
  src.name = TheStack().name;
  for (auto _ : state) {
    auto reader = qub::detail::OpenReader(src, qub::FF_AUTO);
    if (reader->Header().size.z != kPages) state.SkipWithError("wrong page count");
    benchmark::DoNotOptimize(reader);
  }
}

using benchtiff::AppendHeader;
using benchtiff::Entries;

std::string PastBudget(size_t headers) {
  static pld::test::TempDir temp;
  static std::map<size_t, std::string> made;
  std::string& name = made[headers];
  if (!name.empty()) return name;
  name = temp.file("past_budget_" + std::to_string(headers) + ".tif");
  constexpr std::uint32_t rows = 1000000, offsets = 8, counts = 8 + 4 * rows;
  std::vector<unsigned char> b(8 + 8 * size_t(rows));
  b[0] = b[1] = 'I';
  b[2] = 42;
  size_t link = 4;
  auto page = [&](std::uint32_t w, std::uint32_t h, std::uint32_t strips, std::uint32_t at, std::uint32_t count) {
    AppendHeader(b, link,
                 {{256, 4, 1, w},
                  {257, 4, 1, h},
                  {258, 3, 1, 8},
                  {259, 3, 1, 1},
                  {262, 3, 1, 1},
                  {273, 4, strips, at},
                  {277, 3, 1, 1},
                  {278, 4, 1, h / strips},
                  {279, 4, strips, count}});
  };
  page(60000, 60000, 1, 8, 1);
  for (size_t i = 0; i < headers; ++i) page(1, rows, rows, offsets, counts);
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return name;
}

std::string SharedValue(int kind, size_t pages) {
  static pld::test::TempDir temp;
  static std::map<std::pair<int, size_t>, std::string> made;
  std::string& name = made[{kind, pages}];
  if (!name.empty()) return name;
  name = temp.file("shared_" + std::to_string(kind) + "_" + std::to_string(pages) + ".tif");
  const std::uint32_t bits = kind == 2 ? 16 : 8, strip = 2 * bits, at = 8 + strip;
  const std::uint32_t count = kind == 0 ? 4 << 20 : kind == 1 ? 16 << 20 : 3 << 16;
  const std::array<std::uint32_t, 4> value[3] = {{65000, 4, count, at}, {270, 2, count, at}, {320, 3, count, at}};
  std::vector<unsigned char> b(at + count * (kind == 0 ? 4 : kind == 1 ? 1 : 2), 'd');
  b[0] = b[1] = 'I';
  b[2] = 42;
  b[3] = 0;
  size_t link = 4;
  Entries e = {{256, 4, 1, 4}, {257, 4, 1, 4}, {258, 3, 1, bits}, {259, 3, 1, 1},    {262, 3, 1, 1},
               {273, 4, 1, 8}, {277, 3, 1, 1}, {278, 4, 1, 4},    {279, 4, 1, strip}};
  e.insert(std::upper_bound(e.begin(), e.end(), value[kind]), value[kind]);  // in tag order
  for (size_t p = 0; p < pages; ++p) AppendHeader(b, link, e);
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return name;
}

void Refuse(benchmark::State& state, const std::string& name) {
  qub::detail::Source src;
  src.name = name;
  for (auto _ : state) {
    try {
      qub::detail::OpenReader(src, qub::FF_AUTO);
      state.SkipWithError("read");
    } catch (const qub::IOException& e) {
      state.SetLabel(e.what());
    }
  }
}

void BM_Refuse_shared_value(benchmark::State& state) {
  Refuse(state, SharedValue(int(state.range(0)), size_t(state.range(1))));
}

// The walk of a file as the viewer opens it: the reader made, no voxel read.
void WalkFile(benchmark::State& state, const std::string& name) {
  qub::detail::Source src;
  src.name = name;
  for (auto _ : state) benchmark::DoNotOptimize(qub::detail::OpenReader(src, qub::FF_AUTO));
}

void BM_Walk_shared_value(benchmark::State& state) {
  WalkFile(state, SharedValue(int(state.range(0)), size_t(state.range(1))));
}

const bool kFilesRegistered = [] {
  const char* folder = std::getenv("QUB_WALK_FILES");
  DIR* d = folder ? opendir(folder) : nullptr;
  if (!d) return false;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tif") == 0) names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    benchmark::RegisterBenchmark(("Walk_file/" + n).c_str(), WalkFile, std::string(folder) + "/" + n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  return true;
}();

void BM_Refuse_past_budget(benchmark::State& state) {
  qub::detail::Source src;
  src.name = PastBudget(size_t(state.range(0)));
  qub::detail::SetMemoryBudgetForTest(std::uint64_t(1) << 30);
  Refuse(state, src.name);
  qub::detail::SetMemoryBudgetForTest(0);
}

}  // namespace

BENCHMARK(BM_Refuse_past_budget)->Arg(20)->Arg(60)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Refuse_shared_value)
    ->Args({0, 100})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({2, 10000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Walk_shared_value)->Args({2, 1})->Args({2, 43})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Walk_10000_pages)->Unit(benchmark::kMillisecond)->UseRealTime();
