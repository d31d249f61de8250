// The 65536-bin histogram and the three maximum projections of one 16-bit stack, as the viewer
// computes them on opening. bench/peers/peers.py hands in the stack its peers see
// (PLD_PEER_STACK: raw 16-bit voxels, native order, rows of 1024, slices of 1024 rows); without
// it a stack of 1024 x 1024 x 100 is made here.
#include <benchmark/benchmark.h>
#include <qub/autofocus.h>
#include <qub/image3d.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/busy_message.h"
#include "base/histogram_set.h"

namespace {

constexpr size_t kSide = 1024;

qub::Image3d<unsigned short> Load(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) throw std::runtime_error(std::string("cannot open ") + path);
  std::fseek(f, 0, SEEK_END);
  const long bytes = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  const size_t slice = kSide * kSide * sizeof(unsigned short);
  if (bytes <= 0 || size_t(bytes) % slice != 0) {
    std::fclose(f);
    throw std::runtime_error(std::string(path) + " is not a whole number of 1024 x 1024 16-bit slices");
  }
  qub::Image3d<unsigned short> image;
  image.MakeRoom(kSide, kSide, size_t(bytes) / slice);
  const size_t read = std::fread(image.GetFirstVoxelAddr(), 1, size_t(bytes), f);
  std::fclose(f);
  if (read != size_t(bytes)) throw std::runtime_error(std::string("short read from ") + path);
  return image;
}

// 12-bit noise with saturated squares, as peers.py makes it (another generator, the same mix).
qub::Image3d<unsigned short> Make() {
  qub::Image3d<unsigned short> image;
  image.MakeRoom(kSide, kSide, 100);
  std::uint32_t s = 1;
  unsigned short* p = image.GetFirstVoxelAddr();
  for (size_t z = 0; z < 100; ++z)
    for (size_t y = 0; y < kSide; ++y)
      for (size_t x = 0; x < kSide; ++x, ++p) {
        s = s * 1664525u + 1013904223u;
        *p = (x / 128) % 2 == 0 && (y / 128) % 2 == 0 ? 65535 : (unsigned short)(s >> 20);
      }
  return image;
}

const qub::Image3d<unsigned short>& Stack() {
  static const qub::Image3d<unsigned short> stack = [] {
    const char* path = std::getenv("PLD_PEER_STACK");
    return path && *path ? Load(path) : Make();
  }();
  return stack;
}

void BM_PeerHistogram16(benchmark::State& state) {
  pld::SetBusyFactory(nullptr);  // no window to show
  const auto& stack = Stack();
  for (auto _ : state) {
    pld::HistogramSet<unsigned short> set;
    set.Init(0, 65535, 65536);
    set.AddImage(stack);
    benchmark::DoNotOptimize(set.Get()[100]);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(stack.GetNumVoxels()));
}
BENCHMARK(BM_PeerHistogram16)->Unit(benchmark::kMillisecond);

// Axis 0: along z (the XY plane), 1: along y (XZ), 2: along x (YZ).
void BM_PeerProjection16(benchmark::State& state) {
  const auto& stack = Stack();
  qub::Image3d<unsigned short> out;
  const int axis = int(state.range(0));
  for (auto _ : state) {
    if (axis == 0)
      qub::Get_AF_XY(stack, out);
    else if (axis == 1)
      qub::Get_AF_XZ(stack, out);
    else
      qub::Get_AF_YZ(stack, out);
    benchmark::DoNotOptimize(out.GetFirstVoxelAddr());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(stack.GetNumVoxels() * sizeof(unsigned short)));
}
BENCHMARK(BM_PeerProjection16)->ArgName("axis")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
