// The header walk over a TIFF stack of 10,000 pages of 64 x 64 8-bit voxels as our writer saves
// it (page cache warm): every page header is read and its strips checked before any voxel is
// made. Opening the reader is the walk; compare builds with paired, alternating runs.
//
// Refuse_past_budget/<n>: a page of 60000 x 60000 past a 1 GiB budget, then n page headers that
// all point at one pair of 1,000,000-entry strip tables (8 MB): the pages are only counted for
// the message.
#include <qub/image3d.h>

#include "io/backend.h"

#include "io/io_util.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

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

// Little-endian bytes of v at `at`.
void Put(std::vector<unsigned char>& b, size_t at, std::uint32_t v, size_t bytes = 4) {
  for (size_t i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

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
    const std::uint32_t e[9][4] = {{256, 4, 1, w}, {257, 4, 1, h},       {258, 3, 1, 8},
                                   {259, 3, 1, 1}, {262, 3, 1, 1},       {273, 4, strips, at},
                                   {277, 3, 1, 1}, {278, 4, 1, h / strips}, {279, 4, strips, count}};
    Put(b, link, std::uint32_t(b.size()));
    const size_t ifd = b.size();
    b.resize(ifd + 2 + 9 * 12 + 4);
    Put(b, ifd, 9, 2);
    for (size_t i = 0; i < 9; ++i) {
      Put(b, ifd + 2 + 12 * i, e[i][0], 2);
      Put(b, ifd + 4 + 12 * i, e[i][1], 2);
      Put(b, ifd + 6 + 12 * i, e[i][2]);
      Put(b, ifd + 10 + 12 * i, e[i][3]);
    }
    link = b.size() - 4;
  };
  page(60000, 60000, 1, 8, 1);
  for (size_t i = 0; i < headers; ++i) page(1, rows, rows, offsets, counts);
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return name;
}

void BM_Refuse_past_budget(benchmark::State& state) {
  qub::detail::Source src;
  src.name = PastBudget(size_t(state.range(0)));
  qub::detail::SetMemoryBudgetForTest(std::uint64_t(1) << 30);
  for (auto _ : state) {
    try {
      qub::detail::OpenReader(src, qub::FF_AUTO);
      state.SkipWithError("read");
    } catch (const qub::IOException&) {
    }
  }
  qub::detail::SetMemoryBudgetForTest(0);
}

}  // namespace

BENCHMARK(BM_Refuse_past_budget)->Arg(20)->Arg(60)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Walk_10000_pages)->Unit(benchmark::kMillisecond)->UseRealTime();
