// make_sample [--] <dir>: writes a synthetic 4D sample, a 16-bit time series of fluorescent-looking
// blobs that drift and change brightness (blobs_t00.tif ...), and the matching 16-bit label
// series with one label per blob (labels_t00.tif ...). Deterministic: the same bytes every run.
#include <qub/image3d.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t kSx = 200, kSy = 160, kSz = 40;
constexpr int kFrames = 12;
constexpr int kBlobs = 10;
// Voxels per µm: 0.4 µm in the plane, 2 µm between slices.
const qub::Vector3d<float> kRes(2.5f, 2.5f, 0.5f);

// splitmix64: small, fast and the same on every platform.
struct Random {
  std::uint64_t s;
  std::uint64_t Next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double Between(double a, double b) { return a + (b - a) * Uniform(); }
  double Gauss() {  // Box-Muller
    const double u = 1.0 - Uniform(), v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

struct Blob {
  double x0, y0, z0;  // centre at t = 0, µm
  double vx, vy, vz;  // drift per frame, µm
  double wobble;      // amplitude of a slow sideways swing, µm
  double phase;
  double sigma;  // radius in the plane, µm (z is 1.6 times longer, like a real PSF)
  double peak;   // brightness above background
  double pulse;  // relative brightness change over the series
};

std::vector<Blob> MakeBlobs(Random& r) {
  std::vector<Blob> blobs;
  const double ex = kSx / kRes.x, ey = kSy / kRes.y, ez = kSz / kRes.z;  // extent in µm
  // One blob per cell of a jittered 4 x 3 grid (a few cells stay empty), so they rarely merge.
  const int across = 4, down = 3;
  const double cw = ex / across, ch = ey / down;
  for (int cell = 0; cell < across * down && int(blobs.size()) < kBlobs; ++cell) {
    if (r.Uniform() < 0.2) continue;
    Blob b;
    b.sigma = r.Between(1.2, 2.4);
    const double cx = (cell % across + 0.5) * cw, cy = (cell / across + 0.5) * ch;
    b.x0 = cx + r.Between(-0.25, 0.25) * cw;
    b.y0 = cy + r.Between(-0.25, 0.25) * ch;
    b.z0 = r.Between(0.25, 0.75) * ez;
    b.vx = r.Between(-0.6, 0.6);
    b.vy = r.Between(-0.6, 0.6);
    b.vz = r.Between(-0.8, 0.8);
    b.wobble = r.Between(0.5, 2.0);
    b.phase = r.Between(0, 6.283185307179586);
    b.peak = r.Between(12000, 30000);  // bright enough to see without a stretch
    b.pulse = r.Between(0.2, 0.6);
    blobs.push_back(b);
  }
  return blobs;
}

// Position and brightness of a blob at frame t, clamped into the volume.
void At(const Blob& b, int t, double& x, double& y, double& z, double& peak) {
  const double s = std::sin(0.5 * t + b.phase);
  const double ex = kSx / kRes.x, ey = kSy / kRes.y, ez = kSz / kRes.z;
  const double m = 3.0 * b.sigma;
  x = std::clamp(b.x0 + b.vx * t + b.wobble * s, m, ex - m);
  y = std::clamp(b.y0 + b.vy * t + b.wobble * std::cos(0.4 * t + b.phase), m, ey - m);
  z = std::clamp(b.z0 + b.vz * t, 1.6 * m, ez - 1.6 * m);
  peak = b.peak * (1.0 + b.pulse * s);
}

// One axis of a separable gaussian: values over [first, first + n) voxels.
struct Profile {
  long first = 0;
  std::vector<float> w;
};
Profile Axis(double centreMicrons, double sigmaMicrons, double res, size_t size) {
  const double c = centreMicrons * res - 0.5;  // voxel coordinates of the centre
  const double s = sigmaMicrons * res;
  Profile p;
  p.first = std::max(0L, long(std::floor(c - 4 * s)));
  const long last = std::min(long(size) - 1, long(std::ceil(c + 4 * s)));
  for (long i = p.first; i <= last; ++i) {
    const double d = (double(i) - c) / s;
    p.w.push_back(float(std::exp(-0.5 * d * d)));
  }
  return p;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates dir and any missing parents, like mkdir -p.
bool MakeDirectories(const std::string& dir) {
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    const std::string parent = dir.substr(0, slash);
    if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
  if (IsDirectory(dir)) return true;
  errno = ENOTDIR;
  return false;
}

const char kUsage[] =
    "Usage: make_sample [--] DIRECTORY\n"
    "Writes a synthetic time series of 16-bit fluorescent blobs (blobs_t00.tif ... blobs_t11.tif)\n"
    "and their 16-bit labels (labels_t00.tif ...) into DIRECTORY, creating it and any missing\n"
    "parent folders. The output is the same on every run.\n"
    "  -h, --help   show this text\n"
    "  --           end of options: a DIRECTORY that begins with '-' follows\n";

// The output directory from the arguments; exits on --help or a usage error.
std::string DirectoryArgument(int argc, char** argv) {
  std::vector<std::string> operands;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "make_sample: unknown option '%s'\n%s", arg.c_str(), kUsage);
      std::exit(2);
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.size() != 1 || operands[0].empty()) {
    std::fprintf(stderr, "make_sample: expected one output directory\n%s", kUsage);
    std::exit(2);
  }
  return operands[0];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = DirectoryArgument(argc, argv);
  if (!MakeDirectories(dir)) {
    std::fprintf(stderr, "%s: cannot create the directory: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  Random r{20240611};
  const std::vector<Blob> blobs = MakeBlobs(r);
  // Noise from a table of normal deviates: as good as fresh ones for a picture, and fast.
  std::vector<float> normal(1 << 16);
  for (float& v : normal) v = float(r.Gauss());
  const qub::Resolution res(kRes);
  const size_t n = kSx * kSy * kSz;
  std::vector<float> signal(n), best(n);
  try {
    for (int t = 0; t < kFrames; ++t) {
      qub::Image3d<unsigned short> image(nullptr, &res), labels(nullptr, &res);
      image.MakeRoom(kSx, kSy, kSz);
      labels.MakeRoom(kSx, kSy, kSz);
      std::fill(labels.begin(), labels.end(), 0);  // background: no blob owns it
      image.SetDescription({{"sample", "synthetic fluorescent blobs"}, {"time point", std::to_string(t)}});
      labels.SetDescription({{"sample", "labels of the synthetic blobs"}, {"time point", std::to_string(t)}});
      std::fill(signal.begin(), signal.end(), 0.f);
      std::fill(best.begin(), best.end(), 0.f);
      unsigned short* lab = labels.GetFirstVoxelAddr();
      for (size_t k = 0; k < blobs.size(); ++k) {
        double x, y, z, peak;
        At(blobs[k], t, x, y, z, peak);
        const double sigma = blobs[k].sigma;
        const Profile px = Axis(x, sigma, kRes.x, kSx), py = Axis(y, sigma, kRes.y, kSy),
                      pz = Axis(z, 1.6 * sigma, kRes.z, kSz);
        for (size_t c = 0; c < pz.w.size(); ++c)
          for (size_t b = 0; b < py.w.size(); ++b) {
            const float wzy = pz.w[c] * py.w[b];
            const size_t row = ((size_t(pz.first) + c) * kSy + size_t(py.first) + b) * kSx + size_t(px.first);
            for (size_t a = 0; a < px.w.size(); ++a) {
              const float w = wzy * px.w[a];
              signal[row + a] += float(peak) * w;
              // A blob owns the voxels within about 2 sigma where it is the strongest.
              if (w > 0.135f && w > best[row + a]) {
                best[row + a] = w;
                lab[row + a] = static_cast<unsigned short>(k + 1);
              }
            }
          }
      }
      // Background, shot noise and camera noise.
      unsigned short* out = image.GetFirstVoxelAddr();
      for (size_t i = 0; i < n; ++i) {
        const std::uint64_t bits = r.Next();
        const float mean = 800.f + signal[i];
        const float v = mean + std::sqrt(mean) * normal[bits & 0xffff] + 4.f * normal[(bits >> 16) & 0xffff];
        out[i] = static_cast<unsigned short>(std::clamp(v + 0.5f, 0.f, 65535.f));
      }
      char name[32];
      std::snprintf(name, sizeof name, "/blobs_t%02d.tif", t);
      image.SaveImage((dir + name).c_str());
      std::snprintf(name, sizeof name, "/labels_t%02d.tif", t);
      labels.SaveImage((dir + name).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
  std::printf("Wrote %d time points of %zu x %zu x %zu voxels (16-bit) and their labels to %s\n", kFrames, kSx, kSy,
              kSz, dir.c_str());
  return 0;
}
