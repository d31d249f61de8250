// Slice images of a 1600 x 1000 window from a 1024 x 1024 x 128 16-bit frame.
#include <qub/copy_to_image.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

using V3f = qub::Vector3d<float>;

const qub::Image3d<unsigned short>& Frame() {
  static const qub::Image3d<unsigned short> frame = [] {
    const qub::Resolution res(V3f(1.f, 1.f, 1.f));
    qub::Image3d<unsigned short> f(nullptr, &res);
    f.MakeRoom(1024, 1024, 128);
    std::uint32_t s = 12345;
    for (unsigned short& v : f) v = static_cast<unsigned short>((s = s * 1664525u + 1013904223u) >> 16);
    return f;
  }();
  return frame;
}

// args: view (0 XY, 1 XZ, 2 YZ), zoom level (scale 2^zoom pixels per voxel), moving cut (0: the same
// slice every time, its source voxels stay in the cache; 1: the cut moves on every call, as when the
// cursor is dragged, so the source voxels come from memory)
void BM_CopyToImage(benchmark::State& state) {
  const auto& frame = Frame();
  const int view = int(state.range(0));
  const float scale = std::ldexp(1.f, int(state.range(1)));
  const bool moving = state.range(2) != 0;
  // Visible box origin panned off the frame corner by a fraction of a voxel; the cut in the middle.
  const V3f origin(37.25f, 11.5f, 3.75f), cut(512.5f, 512.5f, 64.5f);
  qub::Image3d<unsigned short> slice;
  switch (view) {
    case 0:
      slice.MakeRoom(1600, 1000, 1);
      slice.SetOffset({origin.x, origin.y, cut.z});
      break;
    case 1:
      slice.MakeRoom(1600, 1, 1000);
      slice.SetOffset({origin.x, cut.y, origin.z});
      break;
    default:
      slice.MakeRoom(1, 1000, 1600);
      slice.SetOffset({cut.x, origin.y, origin.z});
      break;
  }
  slice.SetResolution(qub::Resolution(V3f(scale, scale, scale)));
  const V3f start = slice.GetOffset();
  unsigned step = 0;
  for (auto _ : state) {
    if (moving) {
      const float d = float(++step * 37 % 128);
      slice.SetOffset(view == 0   ? V3f(start.x, start.y, d + 0.5f)
                      : view == 1 ? V3f(start.x, d * 8 + 0.5f, start.z)
                                  : V3f(d * 8 + 0.5f, start.y, start.z));
    }
    qub::CopyToImage(frame, slice);
    benchmark::DoNotOptimize(slice.GetFirstVoxelAddr());
    benchmark::ClobberMemory();
  }
  state.SetLabel(view == 0 ? "XY" : view == 1 ? "XZ" : "YZ");
}
BENCHMARK(BM_CopyToImage)
    ->ArgNames({"view", "zoom", "moving"})
    ->ArgsProduct({{0, 1, 2}, {-2, 0, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// YZ slices through the canvas's kept plane, same args; compare with BM_CopyToImage view 2.
// Moving 0: the plane is reused and the slice is cut from contiguous voxels. 1: every column is
// new and cut from the frame, as without the plane. 2: a new column painted twice, the second
// time taking its plane (the cost of stopping at a column).
void BM_YzPlaneCache(benchmark::State& state) {
  const auto& frame = Frame();
  const float scale = std::ldexp(1.f, int(state.range(0)));
  const int moving = int(state.range(1));
  qub::Image3d<unsigned short> slice;
  slice.MakeRoom(1, 1000, 1600);
  slice.SetOffset({512.5f, 11.5f, 3.75f});
  slice.SetResolution(qub::Resolution(V3f(scale, scale, scale)));
  qub::YzPlaneCache<unsigned short> cache;
  unsigned step = 0;
  for (auto _ : state) {
    if (moving) slice.SetOffset(V3f(float(++step * 37 % 128) * 8 + 0.5f, 11.5f, 3.75f));
    cache.CopyToImage(frame, slice);
    if (moving == 2) cache.CopyToImage(frame, slice);
    benchmark::DoNotOptimize(slice.GetFirstVoxelAddr());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_YzPlaneCache)
    ->ArgNames({"zoom", "moving"})
    ->ArgsProduct({{-2, 0, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
