// Reading a 1024 x 1024 x 100 16-bit stack (200 MiB, page cache warm) from TIFF, ICS and QUB,
// against a baseline that allocates the same bytes and reads them with fread. Each read goes
// into fresh memory, as a viewer loading a file does; compare the bytes/s of each format with
// the baseline's.
#include <qub/image3d.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "temp_dir.h"

namespace {

constexpr size_t kX = 1024, kY = 1024, kZ = 100;
constexpr size_t kBytes = kX * kY * kZ * 2;

// Writes the files once and removes them at exit.
struct Files {
  pld::test::TempDir dir;
  std::string raw = dir.file("stack.raw"), tif = dir.file("stack.tif"), ics = dir.file("stack.ics"),
              qub = dir.file("stack.qub");
  Files() {
    const qub::Resolution res(qub::Vector3d<float>(5.f, 5.f, 1.f));
    qub::Image3d<unsigned short> im(nullptr, &res);
    im.MakeRoom(kX, kY, kZ);
    unsigned short* p = im.GetFirstVoxelAddr();
    for (size_t i = 0; i < im.GetNumVoxels(); ++i) p[i] = static_cast<unsigned short>(i * 2654435761u >> 7);
    im.SaveImage(tif.c_str());
    im.SaveImage(ics.c_str());
    im.SaveImage(qub.c_str());
    FILE* f = std::fopen(raw.c_str(), "wb");
    if (!f || std::fwrite(p, 1, kBytes, f) != kBytes || std::fclose(f) != 0) std::abort();
  }
};

const Files& TheFiles() {
  static Files files;
  return files;
}

void BM_Baseline_fread(benchmark::State& state) {
  const Files& f = TheFiles();
  for (auto _ : state) {
    std::unique_ptr<char[]> buf(new char[kBytes]);
    FILE* fp = std::fopen(f.raw.c_str(), "rb");
    if (!fp || std::fread(buf.get(), 1, kBytes, fp) != kBytes) state.SkipWithError("fread failed");
    if (fp) std::fclose(fp);
    benchmark::DoNotOptimize(buf.get());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

void ReadFormat(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    benchmark::DoNotOptimize(im.GetFirstVoxelAddr());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

void BM_Read_TIFF(benchmark::State& state) { ReadFormat(state, TheFiles().tif); }
void BM_Read_ICS(benchmark::State& state) { ReadFormat(state, TheFiles().ics); }
void BM_Read_QUB(benchmark::State& state) { ReadFormat(state, TheFiles().qub); }

// Header only: the program asks for every file's type before reading it.
void BM_ReadImageType_TIFF(benchmark::State& state) {
  const std::string& name = TheFiles().tif;
  for (auto _ : state) benchmark::DoNotOptimize(qub::ReadImageType(name.c_str()));
}

}  // namespace

BENCHMARK(BM_Baseline_fread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_TIFF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_ICS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_QUB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadImageType_TIFF)->Unit(benchmark::kMicrosecond);
