// Reading 100 DICOM frames of 512 x 512 16-bit samples coded as lossless JPEG (first-order
// prediction, one fragment per frame), against the same voxels stored uncompressed in the same
// kind of file. Each read goes into fresh memory. The decoder runs the frames side by side, so
// compare the two times on an idle machine and give the load average with them.
#include <qub/image3d.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/jpeg_lossless.h"

#include "dicom_bytes.h"
#include "lossless_jpeg_encoder.h"
#include "temp_dir.h"

namespace {

constexpr unsigned kW = 512, kH = 512, kFrames = 100;
constexpr size_t kBytes = size_t(kW) * kH * kFrames * 2;

void Write(const std::string& path, const dicomtest::Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
}

// A smooth field with a little noise, as a microscope's 12-bit camera gives in 16-bit samples.
struct Files {
  pld::test::TempDir temp;
  std::string native = temp.file("native.dcm"), lossless = temp.file("lossless.dcm");
  size_t compressed = 0;
  dicomtest::Bytes firstFrame;
  Files() {
    dicomtest::Bytes raw;
    std::vector<dicomtest::Bytes> frames;
    std::uint32_t noise = 1;
    for (unsigned f = 0; f < kFrames; ++f) {
      std::vector<std::uint16_t> frame(size_t(kW) * kH);
      for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const double v = 1500 + 900 * std::sin(x / 23.0 + f * 0.1) * std::cos(y / 31.0) + (noise >> 26);
          frame[size_t(y) * kW + x] = static_cast<std::uint16_t>(v);
        }
      for (std::uint16_t s : frame) {
        raw.push_back(static_cast<unsigned char>(s));
        raw.push_back(static_cast<unsigned char>(s >> 8));
      }
      frames.push_back(losslesstest::Encode(frame, kW, kH, 1, losslesstest::Options()));
      compressed += frames.back().size();
      if (f == 0) firstFrame = frames.back();
    }
    Write(native, dicomtest::DicomBytes("1.2.840.10008.1.2.1", false)
                      .Image(kH, kW, kFrames, 1, 16, 16, "MONOCHROME2")
                      .Native("OW", raw)
                      .File());
    Write(lossless, dicomtest::DicomBytes("1.2.840.10008.1.2.4.70", false)
                        .Image(kH, kW, kFrames, 1, 16, 16, "MONOCHROME2")
                        .Encapsulated(frames)
                        .File());
  }
};

const Files& TheFiles() {
  static Files files;
  return files;
}

void Read(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    qub::Image3d<unsigned short> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
    benchmark::DoNotOptimize(im.GetFirstVoxelAddr());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

void BM_Dicom_uncompressed(benchmark::State& state) { Read(state, TheFiles().native); }
void BM_Dicom_lossless_jpeg(benchmark::State& state) {
  Read(state, TheFiles().lossless);
  state.counters["stored_ratio"] = double(TheFiles().compressed) / double(kBytes);
}

// One frame on one thread, into memory that is already touched: the decoder alone.
void BM_Decode_one_frame(benchmark::State& state) {
  const dicomtest::Bytes& stream = TheFiles().firstFrame;
  std::vector<std::uint16_t> out(size_t(kW) * kH);
  for (auto _ : state) {
    qub::detail::DecodeLosslessJpeg("bench", "frame 1", stream.data(), stream.size(), kW, kH, 1, 2, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size() * 2));
}

}  // namespace

BENCHMARK(BM_Decode_one_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dicom_uncompressed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dicom_lossless_jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
