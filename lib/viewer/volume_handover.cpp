#include "viewer/volume_handover.h"

#include "base/busy_message.h"
#include "controls/keyboard_owner.h"
#include "model/worker_pool.h"
#include "volume/vol3D_frame.h"
#include "volume/vol3D_view_state.h"

#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <unistd.h>

namespace pld {

namespace {

using Pixel = qub::RGB_generic<unsigned char>;
using MapSlice = std::function<void(std::size_t, Buffer2d<Pixel>&)>;

// Opacity of a volume texel from its colour's luminance: black transparent, white opaque.
unsigned char VolumeAlpha(unsigned char r, unsigned char g, unsigned char b) {
  const double l = 0.587 * g + 0.2989 * r + 0.1141 * b;
  return static_cast<unsigned char>(std::trunc(255.0 * std::sin(l / 255.0 * M_PI * 0.5)));
}

// Opacity of each gray level.
const unsigned char* GrayAlpha() {
  static const auto table = [] {
    std::vector<unsigned char> t(256);
    for (int v = 0; v < 256; ++v) t[size_t(v)] = VolumeAlpha(v, v, v);
    return t;
  }();
  return table.data();
}

}  // namespace

pld_VolVisSize pld_CheckVolVisSize(const qub::Vector3d<std::size_t>& n, std::uint64_t memoryBytes) {
  if (n.x == 0 || n.y == 0 || n.z == 0) return pld_VolVisSize::Empty;
  std::uint64_t voxels = 0;
  if (__builtin_mul_overflow(std::uint64_t(n.x), std::uint64_t(n.y), &voxels) ||
      __builtin_mul_overflow(voxels, std::uint64_t(n.z), &voxels) || voxels > std::uint64_t(INT_MAX))
    return pld_VolVisSize::TooBig;
  // Below 2^31 voxels every side is below 2^31 too, so nothing here overflows 64 bits.
  const std::uint64_t texels = std::uint64_t(n.x + 2) * std::uint64_t(n.y + 2) * std::uint64_t(n.z + 2);
  const std::uint64_t bytes = 3 * voxels + 2 * 4 * texels;
  return bytes > memoryBytes ? pld_VolVisSize::TooBig : pld_VolVisSize::Fits;
}

std::uint64_t pld_PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::uint64_t(1) << 32;  // unknown: a modest 4 GiB
  return std::uint64_t(pages) * std::uint64_t(pageSize);
}

namespace {

// Opacities of the colours met so far, keyed by colour: a palette has few colours, and even a
// colour image repeats most of them, so the sine is rarely evaluated.
class AlphaCache {
 public:
  AlphaCache() : gray(GrayAlpha()), entries(kSize, kEmpty) {}
  unsigned char operator()(const Pixel& c) {
    if (c.red == c.green && c.green == c.blue) return gray[c.red];
    const std::uint32_t key = std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
    std::uint32_t& e = entries[(key * 2654435761u) >> (32 - kBits)];
    if ((e >> 8) != key) e = key << 8 | VolumeAlpha(c.red, c.green, c.blue);
    return static_cast<unsigned char>(e);
  }

 private:
  static constexpr int kBits = 14;
  static constexpr std::size_t kSize = std::size_t(1) << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // no colour has this key
  const unsigned char* gray;
  std::vector<std::uint32_t> entries;
};

// One bordered RGBA slice from its nx x ny colours; whether every colour was a gray.
bool FillSlice(const Pixel* rgb, std::size_t nx, std::size_t ny, unsigned char* out, AlphaCache& alpha) {
  const std::size_t row = 4 * (nx + 2);
  unsigned char* p = out;
  std::memset(p, 0, row);
  p += row;
  bool gray = true;
  for (std::size_t j = 1; j <= ny; ++j) {
    const Pixel* src = rgb + (ny - j) * nx;
    std::memset(p, 0, 4);
    p += 4;
    for (std::size_t x = 0; x < nx; ++x, p += 4) {
      const Pixel c = src[x];
      gray = gray && c.red == c.green && c.green == c.blue;
      p[0] = c.red;
      p[1] = c.green;
      p[2] = c.blue;
      p[3] = alpha(c);
    }
    std::memset(p, 0, 4);
    p += 4;
  }
  std::memset(p, 0, row);
  return gray;
}

// The same slice as gray level and opacity; false, with the slice unfinished, at the first
// colour that is not a gray.
bool FillGraySlice(const Pixel* rgb, std::size_t nx, std::size_t ny, unsigned char* out) {
  const unsigned char* alpha = GrayAlpha();
  const std::size_t row = 2 * (nx + 2);
  unsigned char* p = out;
  std::memset(p, 0, row);
  p += row;
  for (std::size_t j = 1; j <= ny; ++j) {
    const Pixel* src = rgb + (ny - j) * nx;
    p[0] = p[1] = 0;
    p += 2;
    for (std::size_t x = 0; x < nx; ++x, p += 2) {
      const Pixel c = src[x];
      if (c.red != c.green || c.green != c.blue) return false;
      p[0] = c.red;
      p[1] = alpha[c.red];
    }
    p[0] = p[1] = 0;
    p += 2;
  }
  std::memset(p, 0, row);
  return true;
}

// Timer ticks that come while a hand-over lets the windows paint are held back and given to their
// timers' owners once it is over (one per timer): the toolkit runs timers even when asked for its
// own events only, and a tick (playback's, say) may change what the hand-over is reading.
class TimerHold : public wxEventFilter {
 public:
  TimerHold() { wxEvtHandler::AddFilter(this); }
  ~TimerHold() override {
    wxEvtHandler::RemoveFilter(this);
    for (const Held& h : held) {
      wxTimer* timer = h.timer;
      if (timer && (h.owed || timer->IsRunning()) && timer->GetOwner())
        timer->GetOwner()->QueueEvent(new wxTimerEvent(*timer));
    }
  }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_TIMER) return Event_Skip;
    auto* timer = dynamic_cast<wxTimer*>(event.GetEventObject());
    if (!timer) return Event_Skip;
    const auto same = [&](const Held& h) { return h.timer.get() == timer; };
    if (std::find_if(held.begin(), held.end(), same) == held.end()) held.push_back({timer, timer->IsOneShot()});
    return Event_Ignore;
  }

 private:
  struct Held {
    wxWeakRef<wxTimer> timer;
    bool owed;  // a one-shot timer has stopped, yet its tick is still to come
  };
  std::vector<Held> held;
};

// Lets the windows paint and the window manager's answers in while a long hand-over runs: only
// the toolkit's own events, no input and no timers, so no command starts in between.
class Pacer {
 public:
  static constexpr std::chrono::milliseconds kInterval{30};

  void YieldIfDue() {
    if (Clock::now() - last >= kInterval) Yield();
  }
  void Yield() {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      if (!timers) timers = std::make_unique<TimerHold>();
      loop->YieldFor(wxEVT_CATEGORY_UI);
    }
    last = Clock::now();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  std::unique_ptr<TimerHold> timers;
};

// The hand-overs under way, innermost last (a hand-over lets events run, and one of them may start
// a hand-over to another view). GUI thread only.
struct Running {
  const vol3D_VolVisFrame* view;
  bool superseded = false;
};
std::vector<Running*>& RunningHandOvers() {
  static std::vector<Running*> list;
  return list;
}

class Registration {
 public:
  explicit Registration(Running& r) : running(r) { RunningHandOvers().push_back(&running); }
  ~Registration() {
    auto& list = RunningHandOvers();
    list.erase(std::find(list.begin(), list.end(), &running));
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  Running& running;
};

Running* RunningFor(const vol3D_VolVisFrame& view) {
  for (Running* r : RunningHandOvers())
    if (r->view == &view) return r;
  return nullptr;
}

// Builds the bordered volume one slab of z-slices at a time, in the layout the view holds, and
// uploads each slab before the next is built: besides the texture only one slab and one slice
// of colours per part are held. The slices of a slab are mapped and filled side by side.
class SlabBuilder {
 public:
  enum class Outcome { Done, NotGray, Superseded, Refused };

  SlabBuilder(const qub::Vector3d<std::size_t>& n, const MapSlice& map)
      : n(n), map(map), size(n.x + 2, n.y + 2, n.z + 2) {
    // Frames too small to share out are built on this thread alone, with one slab.
    const std::size_t sliceTexels = size.x * size.y;
    const bool share = n.x * n.y * n.z >= kShareVoxels;
    parts = share ? std::min(WorkerPool::Shared().Width(), n.z) : 1;
    depth = share ? std::clamp<std::size_t>(kSlabBytes / (4 * sliceTexels), parts, size.z) : size.z;
    colours.reserve(parts);
    for (std::size_t p = 0; p < parts; ++p) colours.push_back(std::make_unique<Buffer2d<Pixel>>(int(n.x), int(n.y)));
    alpha.resize(parts);
  }

  // Whether the last volume built had gray colours only.
  bool AllGray() const { return allGray; }

  Outcome Run(vol3D_VolVisFrame& view, vol3D_TexelLayout layout, const qub::Vector3d<float>& aspect, Pacer& pacer,
              const Running& running) {
    const std::size_t slice = std::size_t(vol3D_TexelBytes(layout)) * size.x * size.y;
    const std::size_t slabs = (size.z + depth - 1) / depth;
    for (std::size_t b = 0; b < std::min<std::size_t>(2, slabs); ++b) {
      staging[b].resize(slice * depth);
      staging[b].shrink_to_fit();
    }
    // The driver may take a while to set the storage up: let the busy message show first.
    if (slabs > 1) pacer.Yield();
    if (running.superseded) return Outcome::Superseded;
    const auto fill = [&](std::size_t s) {
      const std::size_t z0 = s * depth;
      return FillSlab(z0, std::min(depth, size.z - z0), layout, slice, staging[s % 2].data());
    };
    // The first slab before the view sets its storage up: a colour there needs the other layout.
    bool gray = fill(0);
    if (!gray && layout == vol3D_TexelLayout::LuminanceAlpha) return Outcome::NotGray;
    if (!view.BeginVolume(size, aspect, layout)) return Outcome::Refused;
    allGray = true;
    try {
      for (std::size_t s = 0; s < slabs; ++s) {
        allGray = allGray && gray;
        if (!gray && layout == vol3D_TexelLayout::LuminanceAlpha) return Outcome::NotGray;
        // The next slab is built while this one goes to the view: both only read what they share.
        // Events run only between the two, while nothing is read.
        std::future<bool> next;
        if (s + 1 < slabs) next = std::async(std::launch::async, fill, s + 1);
        const std::size_t z0 = s * depth;
        view.UploadSlab(z0, std::min(depth, size.z - z0), staging[s % 2].data());
        if (next.valid()) gray = next.get();
        pacer.YieldIfDue();
        if (running.superseded) {
          view.AbortVolume();
          return Outcome::Superseded;
        }
      }
    } catch (...) {
      view.AbortVolume();  // part of the texture may be new
      throw;
    }
    staging[0] = {};  // the staging memory goes before the view draws
    staging[1] = {};
    return view.EndVolume() ? Outcome::Done : Outcome::Refused;
  }

 private:
  static constexpr std::size_t kShareVoxels = std::size_t(1) << 20;
  static constexpr std::size_t kSlabBytes = std::size_t(8) << 20;

  // Slices z0 .. z0 + d - 1 of the bordered volume into the slab; whether all were gray (in the
  // gray layout: false as soon as one colour is not).
  bool FillSlab(std::size_t z0, std::size_t d, vol3D_TexelLayout layout, std::size_t slice, unsigned char* slab) {
    const std::size_t k = std::min(parts, d);
    std::vector<char> gray(k, 1);
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto part = [&](std::size_t p) {
      try {
        for (std::size_t i = p * d / k; i < (p + 1) * d / k; ++i) {
          const std::size_t z = z0 + i;
          unsigned char* out = slab + i * slice;
          if (z == 0 || z == size.z - 1) {
            std::memset(out, 0, slice);
            continue;
          }
          Buffer2d<Pixel>& c = *colours[p];
          map(z - 1, c);
          const bool g = layout == vol3D_TexelLayout::RGBA ? FillSlice(c.pixels, n.x, n.y, out, alpha[p])
                                                           : FillGraySlice(c.pixels, n.x, n.y, out);
          if (!g) {
            gray[p] = 0;
            if (layout == vol3D_TexelLayout::LuminanceAlpha) return;
          }
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    };
    if (k == 1) {
      part(0);
    } else {
      WorkerPool::Shared().Run(k, part);
    }
    if (failure) std::rethrow_exception(failure);
    return std::all_of(gray.begin(), gray.end(), [](char g) { return g != 0; });
  }

  const qub::Vector3d<std::size_t> n;
  const MapSlice& map;
  const qub::Vector3d<std::size_t> size;  // with the border
  std::size_t parts = 1;
  std::size_t depth = 1;                                  // slices per slab
  std::vector<std::unique_ptr<Buffer2d<Pixel>>> colours;  // one slice per part
  std::vector<AlphaCache> alpha;
  std::vector<unsigned char> staging[2];  // the slab uploaded and the one built meanwhile
  bool allGray = true;
};

}  // namespace

void pld_FillVolume(const Pixel* rgb, const qub::Vector3d<std::size_t>& n, unsigned char* out) {
  AlphaCache alpha;
  const std::size_t slice = 4 * (n.x + 2) * (n.y + 2);
  std::memset(out, 0, slice);
  for (std::size_t z = 0; z < n.z; ++z) FillSlice(rgb + z * n.x * n.y, n.x, n.y, out + (z + 1) * slice, alpha);
  std::memset(out + (n.z + 1) * slice, 0, slice);
}

pld_VolVisResult pld_HandOverVolume(vol3D_VolVisFrame& view, const qub::Vector3d<std::size_t>& n,
                                    const qub::Vector3d<float>& res, const MapSlice& mapSlice,
                                    std::uint64_t memoryBytes) {
  // An empty frame hands nothing over; one too big for the RGB row or for memory is refused
  // before anything is allocated.
  const pld_VolVisSize fit = pld_CheckVolVisSize(n, memoryBytes);
  if (fit == pld_VolVisSize::Empty) return pld_VolVisResult::Nothing;
  if (fit == pld_VolVisSize::TooBig) return pld_VolVisResult::OutOfMemory;
  // Asked for by an event that ran while a hand-over to this view let the windows paint: that
  // one's data may be stale now, so it starts again.
  if (Running* outer = RunningFor(view)) {
    outer->superseded = true;
    return pld_VolVisResult::Queued;
  }
  Running running{&view};
  Registration registration(running);
  KeyboardOwner::BusySection keys;  // outlives the disabler and the busy window
  wxWindowDisabler disabler;
  BusyMessage busy("Updating 3D data...", &view);
  Pacer pacer;
  try {
    SlabBuilder builder(n, mapSlice);
    const qub::Vector3d<float> aspect = vol3D_VolumeAspect(n, res);
    // Gray colours take half the texture; a colour that is no gray, met on the way, starts the
    // volume again with full colour.
    vol3D_TexelLayout layout = view.GetLayoutHint();
    SlabBuilder::Outcome outcome = builder.Run(view, layout, aspect, pacer, running);
    if (outcome == SlabBuilder::Outcome::NotGray) {
      layout = vol3D_TexelLayout::RGBA;
      outcome = builder.Run(view, layout, aspect, pacer, running);
    }
    switch (outcome) {
      case SlabBuilder::Outcome::Done:
        view.SetLayoutHint(builder.AllGray() ? vol3D_TexelLayout::LuminanceAlpha : vol3D_TexelLayout::RGBA);
        return pld_VolVisResult::Done;
      case SlabBuilder::Outcome::Superseded:
        return pld_VolVisResult::Superseded;
      default:
        return pld_VolVisResult::Refused;
    }
  } catch (const std::bad_alloc&) {
    return pld_VolVisResult::OutOfMemory;
  }
}

}  // namespace pld
