// Reading DICOM files of JPEG-LS frames coded by GDCM (as its converter codes them): 100 frames of
// 1024 x 1024 16-bit samples (200 MiB of voxels) against the same voxels as lossless JPEG, and
// one constant 65535 x 2000 8-bit frame of about 10 KB, whose peak memory growth is reported
// (peak_MiB, against its 125 MiB of voxels). Each read goes into fresh memory; the frames decode
// side by side, so give the load average with the times and pair runs back to back.
#include <qub/image3d.h>

#include <benchmark/benchmark.h>

#include <gdcmImage.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmSequenceOfFragments.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dicom_bytes.h"
#include "lossless_jpeg_encoder.h"
#include "peak_memory.h"
#include "temp_dir.h"

namespace {

using dicomtest::Bytes;

constexpr unsigned kW = 1024, kH = 1024, kFrames = 100;
constexpr unsigned kFlatW = 65535, kFlatH = 2000;

void Write(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
}

// The frames of `samples` (bytes, or 16-bit words in host order) coded by GDCM as JPEG-LS.
std::vector<Bytes> GdcmJpegLs(const std::vector<char>& samples, unsigned w, unsigned h, unsigned frames,
                              unsigned short bits) {
  gdcm::SmartPointer<gdcm::Image> image = new gdcm::Image;
  image->SetNumberOfDimensions(3);
  image->SetDimension(0, w);
  image->SetDimension(1, h);
  image->SetDimension(2, frames);
  image->SetPixelFormat(gdcm::PixelFormat(1, bits, bits, static_cast<unsigned short>(bits - 1), 0));
  image->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  image->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  gdcm::DataElement element(gdcm::Tag(0x7fe0, 0x0010));
  element.SetByteValue(samples.data(), gdcm::VL(std::uint32_t(samples.size())));
  image->SetDataElement(element);
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax::JPEGLSLossless);
  change.SetInput(*image);
  if (!change.Change()) std::abort();
  const gdcm::SequenceOfFragments* fragments = change.GetOutput().GetDataElement().GetSequenceOfFragments();
  std::vector<Bytes> out;
  for (unsigned i = 0; fragments && i < fragments->GetNumberOfFragments(); ++i) {
    const gdcm::ByteValue* bv = fragments->GetFragment(i).GetByteValue();
    out.emplace_back(bv->GetPointer(), bv->GetPointer() + bv->GetLength());
  }
  if (out.size() != frames) std::abort();
  return out;
}

// A smooth field with a little noise, as a microscope's 12-bit camera gives in 16-bit samples.
struct Files {
  pld::test::TempDir temp;
  std::string jpegLs = temp.file("jpeg-ls.dcm"), lossless = temp.file("lossless.dcm");
  size_t jpegLsBytes = 0;
  Files() {
    std::vector<char> raw;
    std::vector<Bytes> losslessFrames;
    std::uint32_t noise = 1;
    std::vector<std::uint16_t> frame(size_t(kW) * kH);
    for (unsigned f = 0; f < kFrames; ++f) {
      for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const double v = 1500 + 900 * std::sin(x / 23.0 + f * 0.1) * std::cos(y / 31.0) + (noise >> 26);
          frame[size_t(y) * kW + x] = static_cast<std::uint16_t>(v);
        }
      const char* p = reinterpret_cast<const char*>(frame.data());
      raw.insert(raw.end(), p, p + frame.size() * 2);
      losslessFrames.push_back(losslesstest::Encode(frame, kW, kH, 1, losslesstest::Options()));
    }
    const std::vector<Bytes> jpegLsFrames = GdcmJpegLs(raw, kW, kH, kFrames, 16);
    for (const Bytes& b : jpegLsFrames) jpegLsBytes += b.size();
    Write(jpegLs, dicomtest::DicomBytes("1.2.840.10008.1.2.4.80", false)
                      .Image(kH, kW, kFrames, 1, 16, 16, "MONOCHROME2")
                      .Encapsulated(jpegLsFrames)
                      .File());
    Write(lossless, dicomtest::DicomBytes("1.2.840.10008.1.2.4.70", false)
                        .Image(kH, kW, kFrames, 1, 16, 16, "MONOCHROME2")
                        .Encapsulated(losslessFrames)
                        .File());
  }
};

// Made apart from the others, whose freed memory the allocator would hand to its voxels.
struct FlatFile {
  pld::test::TempDir temp;
  std::string flat = temp.file("flat.dcm");
  FlatFile() {
    Write(flat, dicomtest::DicomBytes("1.2.840.10008.1.2.4.80", false)
                    .Image(kFlatH, kFlatW, 1, 1, 8, 8, "MONOCHROME2")
                    .Encapsulated(GdcmJpegLs(std::vector<char>(size_t(kFlatW) * kFlatH, 77), kFlatW, kFlatH, 1, 8))
                    .File());
  }
};

const Files& TheFiles() {
  static Files files;
  return files;
}
const FlatFile& TheFlatFile() {
  static FlatFile file;
  return file;
}

// The resident memory counted page by page: the process's own counters lag behind faults of
// huge pages, which the voxels take.
long long ResidentBytes() {
  std::ifstream in("/proc/self/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Rss:", 0) == 0) return std::atoll(line.c_str() + 4) * 1024;
  return -1;
}

// Reads name as T; the largest rise of the resident memory over one read, in MiB: the peak
// (from the kernel's counters) or what is resident with the image read (counted page by page).
// Memory freed by an earlier read may be handed out again, so the first read tells most.
template <class T>
void Read(benchmark::State& state, const std::string& name, size_t voxelBytes) {
  long long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pld::test::ResetPeak();
    const long long before = ResidentBytes();
    state.ResumeTiming();
    long long alive = 0;
    {
      qub::Image3d<T> im(name.c_str(), nullptr, false, -1, nullptr, nullptr);
      benchmark::DoNotOptimize(im.GetFirstVoxelAddr());
      alive = ResidentBytes();
      if (im.GetNumVoxels() * sizeof(T) != voxelBytes) std::abort();
    }
    peak = std::max({peak, pld::test::StatusBytes("VmHWM") - before, alive - before});
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(voxelBytes));
  state.counters["peak_MiB"] = double(peak) / (1 << 20);
}

void BM_Dicom_jpeg_ls_100_frames(benchmark::State& state) {
  Read<unsigned short>(state, TheFiles().jpegLs, size_t(kW) * kH * kFrames * 2);
  state.counters["stored_MiB"] = double(TheFiles().jpegLsBytes) / (1 << 20);
}
void BM_Dicom_lossless_jpeg_100_frames(benchmark::State& state) {
  Read<unsigned short>(state, TheFiles().lossless, size_t(kW) * kH * kFrames * 2);
}
void BM_Dicom_jpeg_ls_constant_65535x2000(benchmark::State& state) {
  Read<unsigned char>(state, TheFlatFile().flat, size_t(kFlatW) * kFlatH);
}

}  // namespace

// The constant frame first, before the other files have been made.
BENCHMARK(BM_Dicom_jpeg_ls_constant_65535x2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dicom_jpeg_ls_100_frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dicom_lossless_jpeg_100_frames)->Unit(benchmark::kMillisecond)->UseRealTime();
