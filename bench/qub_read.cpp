// Reading a 1024 x 1024 x 100 16-bit stack (200 MiB, page cache warm) from TIFF, ICS, QUB and
// HDF5, against a baseline that allocates the same bytes and reads them with fread. Each read
// goes into fresh memory, as a viewer loading a file does; compare the bytes/s of each format
// with the baseline's. BM_Fresh_* time the fresh memory alone: allocating and first touching
// voxel storage must not cost more than a plain allocation does.
//
// QUB_READ_FILES names other programs' files (paths separated by ':'): each is read in the type
// it delivers (signed 16-bit as float, a palette as RGB) as Read_File/<name>, beside the limit
// of its bytes: one pread of the whole file into memory that is already mapped
// (Limit_mapped/<name>) and into fresh huge pages (Limit_huge/<name>).
#include <qub/image3d.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "temp_dir.h"

namespace {

constexpr size_t kX = 1024, kY = 1024, kZ = 100;
constexpr size_t kBytes = kX * kY * kZ * 2;

// Writes the files once and removes them at exit; with QUB_READ_DIR set they are written there
// and kept, so that other readers can be timed on the same bytes.
struct Files {
  pld::test::TempDir temp;
  std::string dir = std::getenv("QUB_READ_DIR") ? std::getenv("QUB_READ_DIR") : temp.path();
  std::string raw = dir + "/stack.raw", tif = dir + "/stack.tif", ics = dir + "/stack.ics", qub = dir + "/stack.qub",
              h5 = dir + "/stack.h5";
  Files() {
    const qub::Resolution res(qub::Vector3d<float>(5.f, 5.f, 1.f));
    qub::Image3d<unsigned short> im(nullptr, &res);
    im.MakeRoom(kX, kY, kZ);
    unsigned short* p = im.GetFirstVoxelAddr();
    for (size_t i = 0; i < im.GetNumVoxels(); ++i) p[i] = static_cast<unsigned short>(i * 2654435761u >> 7);
    im.SaveImage(tif.c_str());
    im.SaveImage(ics.c_str());
    im.SaveImage(qub.c_str());
    im.SaveImage(h5.c_str());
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
void BM_Read_HDF5(benchmark::State& state) { ReadFormat(state, TheFiles().h5); }

void BM_Fresh_plain(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<char[]> buf(new char[kBytes]);
    std::memset(buf.get(), 1, kBytes);
    benchmark::DoNotOptimize(buf.get());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

void BM_Fresh_voxels(benchmark::State& state) {
  for (auto _ : state) {
    qub::Image3d<unsigned short> im;
    im.MakeRoom(kX, kY, kZ);
    std::memset(im.GetFirstVoxelAddr(), 1, kBytes);
    benchmark::DoNotOptimize(im.GetFirstVoxelAddr());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

// The allocation without any touch: no fill, no fault, whatever advice it carries.
void BM_Fresh_voxels_untouched(benchmark::State& state) {
  for (auto _ : state) {
    qub::Image3d<unsigned short> im;
    im.MakeRoom(kX, kY, kZ);
    benchmark::DoNotOptimize(im.GetFirstVoxelAddr());
  }
}

// Header only: the program asks for every file's type before reading it.
void BM_ReadImageType_TIFF(benchmark::State& state) {
  const std::string& name = TheFiles().tif;
  for (auto _ : state) benchmark::DoNotOptimize(qub::ReadImageType(name.c_str()));
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

size_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

bool PreadWhole(const std::string& path, void* dst, size_t bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes) {
    const ssize_t r = ::pread(fd, static_cast<char*>(dst) + done, bytes - done, off_t(done));
    if (r <= 0) break;
    done += size_t(r);
  }
  ::close(fd);
  return done == bytes;
}

template <class T>
void ReadFileAs(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    qub::Image3d<T> im(path.c_str(), nullptr, false, -1, nullptr, nullptr);
    benchmark::DoNotOptimize(im.GetFirstVoxelAddr());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(FileSize(path)));
}

void ReadFile(benchmark::State& state, const std::string& path) {
  switch (qub::ReadImageType(path.c_str())) {
    case qub::VT_GRAY8:
      return ReadFileAs<unsigned char>(state, path);
    case qub::VT_GRAY16:
      return ReadFileAs<unsigned short>(state, path);
    case qub::VT_FLOAT:
      return ReadFileAs<float>(state, path);
    case qub::VT_RGB8:
      return ReadFileAs<qub::RGB_generic<unsigned char>>(state, path);
    case qub::VT_RGB16:
      return ReadFileAs<qub::RGB_generic<unsigned short>>(state, path);
    default:
      state.SkipWithError("a voxel type this benchmark does not read");
  }
}

void LimitMapped(benchmark::State& state, const std::string& path) {
  const size_t bytes = FileSize(path);
  std::vector<char> buf(bytes, 1);  // every page mapped before the clock starts
  if (!PreadWhole(path, buf.data(), bytes)) state.SkipWithError("read failed");  // and written once
  for (auto _ : state)
    if (!PreadWhole(path, buf.data(), bytes)) state.SkipWithError("read failed");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void LimitHuge(benchmark::State& state, const std::string& path) {
  const size_t bytes = FileSize(path);
  for (auto _ : state) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    ::madvise(p, bytes, MADV_HUGEPAGE);
    if (!PreadWhole(path, p, bytes)) state.SkipWithError("read failed");
    ::munmap(p, bytes);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

const bool kFilesRegistered = [] {
  const char* list = std::getenv("QUB_READ_FILES");
  std::string rest = list ? list : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string path = rest.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    if (path.empty()) continue;
    const std::string name = BaseName(path);
    benchmark::RegisterBenchmark(("Read_File/" + name).c_str(), ReadFile, path)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()  // the reading threads' too
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Limit_mapped/" + name).c_str(), LimitMapped, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Limit_huge/" + name).c_str(), LimitHuge, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

BENCHMARK(BM_Baseline_fread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_TIFF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_ICS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_QUB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read_HDF5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fresh_plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fresh_voxels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fresh_voxels_untouched)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadImageType_TIFF)->Unit(benchmark::kMicrosecond);
