#include "base/label_overlay.h"

#include <qub/autofocus.h>
#include <qub/copy_to_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "base/label_overlay_rows.h"
#include "model/worker_pool.h"

namespace pld {

template class pld_OverlayBuffer<unsigned short>;

namespace {

// Below this many pixels a picture's rows stay on one thread: handing them out costs more.
constexpr size_t kPixelsPerPart = size_t(1) << 16;

// The marks of one row; up and down are null for an outer row.
template <class L>
void MarkRow(const L* up, const L* row, const L* down, size_t w, unsigned char* out) {
  if constexpr (std::is_same_v<L, unsigned short>) {
    if (overlay_rows::WideActive()) {
      overlay_rows::MarkRowWide(up, row, down, w, out);
      return;
    }
  }
  if (!up || !down || w < 3) {
    for (size_t x = 0; x < w; ++x) out[x] = row[x] != 0;
    return;
  }
  out[0] = row[0] != 0;
  // Branch-free, so that the compiler vectorises it.
  for (size_t x = 1; x + 1 < w; ++x) {
    const L v = row[x];
    out[x] =
        static_cast<unsigned char>((v != 0) & ((row[x - 1] != v) | (row[x + 1] != v) | (up[x] != v) | (down[x] != v)));
  }
  out[w - 1] = row[w - 1] != 0;
}

}  // namespace

template <class L>
void MarkBoundaries(const L* labels, size_t w, size_t h, unsigned char* marks) {
  for (size_t y = 0; y < h; ++y) {
    const L* row = labels + y * w;
    const bool outer = y == 0 || y + 1 == h;
    MarkRow(outer ? nullptr : row - w, row, outer ? nullptr : row + w, w, marks + y * w);
  }
}

template void MarkBoundaries<unsigned short>(const unsigned short*, size_t, size_t, unsigned char*);

namespace {

// Every picture channel p blended with every colour channel c at one transparency, by the very
// sums of BlendColour: one lookup per channel instead of two conversions, two products and a
// truncation.
class MixTable {
 public:
  MixTable(float t, float oneMinusT) : m_t(t), m_mix(256 * 256) {
    for (int c = 0; c < 256; ++c)
      for (int p = 0; p < 256; ++p) m_mix[c * 256 + p] = BlendColour(Rgb8(p, p, p), Rgb8(c, c, c), t, oneMinusT).red;
  }
  // The table of transparency t, built again only when t changes (per thread, as blends of
  // several views may run side by side). Shared, so that a table in use outlives the next call.
  static std::shared_ptr<const MixTable> For(float t) {
    thread_local std::shared_ptr<const MixTable> last;
    if (!last || last->m_t != t) last = std::make_shared<const MixTable>(t, 1.f - t);
    return last;
  }
  // The 256 results of one colour channel value, indexed by the picture's.
  const unsigned char* Row(unsigned char c) const { return m_mix.data() + c * 256; }

 private:
  float m_t;
  std::vector<unsigned char> m_mix;
};

// The colour of a label and its blend rows, kept for the last label: labels come in long runs
// along a row, so the division of the palette lookup is rare.
template <class L>
class LabelInk {
 public:
  LabelInk(const Rgb8* palette, size_t size, const MixTable* mix) : m_palette(palette), m_size(size), m_mix(mix) {
    Take(0);
  }
  void Select(L label) {
    if (label != m_label) Take(label);
  }
  const Rgb8& Colour() const { return m_colour; }
  Rgb8 Over(const Rgb8& p) const { return Rgb8(m_red[p.red], m_green[p.green], m_blue[p.blue]); }
  // The blend rows of the colour's channels, indexed by the picture's.
  const unsigned char* RedRow() const { return m_red; }
  const unsigned char* GreenRow() const { return m_green; }
  const unsigned char* BlueRow() const { return m_blue; }

 private:
  void Take(L label) {
    m_label = label;
    m_colour = m_palette[label % m_size];
    if (m_mix) {
      m_red = m_mix->Row(m_colour.red);
      m_green = m_mix->Row(m_colour.green);
      m_blue = m_mix->Row(m_colour.blue);
    }
  }

  const Rgb8* m_palette;
  size_t m_size;
  const MixTable* m_mix;
  L m_label = 0;
  Rgb8 m_colour;
  const unsigned char* m_red = nullptr;
  const unsigned char* m_green = nullptr;
  const unsigned char* m_blue = nullptr;
};

// Cuts the w x h plane of a one-voxel-thick slice layer out of the frame, as CopyToImage does,
// and marks its boundaries in the same pass: each row is marked as soon as the row below it is
// cut, while all three are still in cache.
template <class L>
void CutAndMark(const qub::Image3d<L>& frame, pld_OverlayWindowType type, qub::Image3d<L>& layer, size_t w, size_t h,
                unsigned char* marks) {
  L* const dst = layer.GetFirstVoxelAddr();
  const L* const src = frame.GetFirstVoxelAddr();
  if (!src || !frame.GetResolution().IsValid() || !layer.GetResolution().IsValid()) {
    std::fill_n(dst, w * h, L(0));
    std::fill_n(marks, w * h, static_cast<unsigned char>(0));
    return;
  }
  const qub::Vector3d<size_t> ts = layer.GetSize(), ss = frame.GetSize();
  const qub::Vector3d<float> to = layer.GetOffset(), so = frame.GetOffset();
  const qub::Vector3d<float> tres = layer.GetResolution().GetRes(), sres = frame.GetResolution().GetRes();
  thread_local std::vector<std::ptrdiff_t> xi, yi, zi;
  qub::ResampleAxis(xi, ts.x, to.x, tres.x, so.x, sres.x, ss.x);
  qub::ResampleAxis(yi, ts.y, to.y, tres.y, so.y, sres.y, ss.y);
  qub::ResampleAxis(zi, ts.z, to.z, tres.z, so.z, sres.z, ss.z);

  // Columns run along x (along y in YZ), rows along y in XY and along z otherwise.
  const bool xy = type == pld_OW_XY_SLICE, yz = type == pld_OW_YZ_SLICE;
  const std::vector<std::ptrdiff_t>& cols = yz ? yi : xi;
  const std::vector<std::ptrdiff_t>& rows = xy ? yi : zi;
  const std::ptrdiff_t fixed = xy ? zi[0] : yz ? xi[0] : yi[0];
  const size_t stride = yz ? ss.x : 1;
  // The table is monotone, so the columns over the source are one range [c0, c1).
  size_t c0 = 0;
  while (c0 < w && cols[c0] < 0) ++c0;
  size_t c1 = c0;
  while (c1 < w && cols[c1] >= 0) ++c1;
  bool contiguous = stride == 1;
  for (size_t i = c0 + 1; i < c1 && contiguous; ++i) contiguous = cols[i] == cols[i - 1] + 1;

  // Bands of rows on the worker pool: first every band is cut, then every band is marked, since
  // the marks of a band's edge rows need the rows of the next band. The parts reach the caller's
  // row table through a reference: the thread_local's own name would mean each worker's copy.
  thread_local std::vector<const L*> sourceTable;
  std::vector<const L*>& sources = sourceTable;
  sources.assign(h, nullptr);
  WorkerPool& pool = WorkerPool::Shared();
  const size_t parts = std::min({pool.Width(), std::max<size_t>(1, w * h / kPixelsPerPart), h});
  const size_t per = (h + parts - 1) / parts;
  pool.Run(parts, [&](size_t k) {
    const size_t r1 = std::min(h, (k + 1) * per);
    const L* last = nullptr;
    for (size_t r = k * per; r < r1; ++r) {
      L* const out = dst + r * w;
      const L* row = nullptr;
      if (fixed >= 0 && rows[r] >= 0 && c0 < c1) {
        const size_t f = size_t(fixed), v = size_t(rows[r]);
        row = xy ? src + (f * ss.y + v) * ss.x : yz ? src + v * ss.y * ss.x + f : src + (v * ss.y + f) * ss.x;
      }
      sources[r] = row;
      if (!row) {
        std::fill_n(out, w, L(0));
      } else if (row == last) {  // zoomed in: several rows show one source row
        std::memcpy(static_cast<void*>(out), out - w, w * sizeof(L));
      } else {
        std::fill_n(out, c0, L(0));
        if (contiguous) {
          std::memcpy(static_cast<void*>(out + c0), row + cols[c0], (c1 - c0) * sizeof(L));
        } else if (stride == 1) {
          for (size_t i = c0; i < c1; ++i) out[i] = row[cols[i]];
        } else {
          // One voxel per source row: every read misses the cache, so the reads far ahead are
          // started early, into the second level (the first holds few lines of one stride).
          constexpr size_t kAhead = 64;
          size_t i = c0;
          for (; i + kAhead < c1; ++i) {
            __builtin_prefetch(row + size_t(cols[i + kAhead]) * stride, 0, 2);
            out[i] = row[size_t(cols[i]) * stride];
          }
          for (; i < c1; ++i) out[i] = row[size_t(cols[i]) * stride];
        }
        std::fill_n(out + c1, w - c1, L(0));
      }
      last = row;
    }
  });
  pool.Run(parts, [&](size_t k) {
    const size_t r0 = k * per, r1 = std::min(h, (k + 1) * per);
    for (size_t r = r0; r < r1; ++r) {
      unsigned char* const m = marks + r * w;
      const L* const row = dst + r * w;
      if (r == 0 || r + 1 == h) {
        MarkRow<L>(nullptr, row, nullptr, w, m);
      } else if (r >= r0 + 1 && r >= 2 && sources[r] && sources[r - 2] == sources[r] && sources[r - 1] == sources[r] &&
                 sources[r + 1] == sources[r]) {
        // Rows r - 2 to r + 1 are one source row: row r has the marks of the row above.
        std::memcpy(m, m - w, w);
      } else {
        MarkRow(row - w, row, row + w, w, m);
      }
    }
  });
}

template <class L>
void Clear(qub::Image3d<L>& layer) {
  if (L* v = layer.GetFirstVoxelAddr()) std::fill(v, v + layer.GetNumVoxels(), L(0));
}

// The end of the run of c[i] in c[i, n): eight bytes of labels compared at a time while they last.
template <class L>
size_t RunEnd(const L* c, size_t i, size_t n) {
  const L v = c[i];
  size_t end = i + 1;
  constexpr size_t kStep = sizeof(std::uint64_t) / sizeof(L);
  if constexpr (kStep > 1 && sizeof(std::uint64_t) % sizeof(L) == 0) {
    L same[kStep];
    std::fill(same, same + kStep, v);
    std::uint64_t pattern;
    std::memcpy(&pattern, same, sizeof pattern);
    for (std::uint64_t word; end + kStep <= n; end += kStep) {
      std::memcpy(&word, c + end, sizeof word);
      if (word != pattern) break;
    }
  }
  while (end < n && c[end] == v) ++end;
  return end;
}

// px[0, n) = colour, sixteen pixels per copy of a prepared block.
inline void FillRun(Rgb8* px, size_t n, const Rgb8& colour) {
  constexpr size_t kBlock = 16;
  if (n >= kBlock) {
    Rgb8 block[kBlock];
    std::fill(block, block + kBlock, colour);
    for (; n >= kBlock; n -= kBlock, px += kBlock) std::memcpy(static_cast<void*>(px), block, sizeof block);
  }
  std::fill(px, px + n, colour);
}

// Slices: boundary pixels opaque; interiors opaque at 0, untouched at 1, blended between. Walks
// runs of one label, so that the label's ink is chosen once per run and background runs are
// skipped whole.
template <class L>
void BlendSlice(const L* c, const unsigned char* mark, size_t n, float t, LabelInk<L>& ink, Rgb8* px) {
  size_t i = 0;
  while (i < n) {
    const L v = c[i];
    const size_t end = RunEnd(c, i, n);
    if (v != 0) {
      ink.Select(v);
      const Rgb8 colour = ink.Colour();
      if (t == 0.f) {
        FillRun(px + i, end - i, colour);
      } else if (t == 1.f) {
        for (size_t k = i; k < end; ++k)
          if (mark[k]) px[k] = colour;
      } else {
        // The rows in locals: stores of bytes could otherwise alias them and force reloads.
        const unsigned char* const red = ink.RedRow();
        const unsigned char* const green = ink.GreenRow();
        const unsigned char* const blue = ink.BlueRow();
        for (size_t k = i; k < end; ++k) {
          const Rgb8 p = px[k];
          px[k] = mark[k] ? colour : Rgb8(red[p.red], green[p.green], blue[p.blue]);
        }
      }
    }
    i = end;
  }
}

// Projections: the boundary label's colour first, then the component's over it.
template <class L>
void BlendProjection(const L* c, const L* b, size_t n, float t, LabelInk<L>& ink, LabelInk<L>& boundaryInk, Rgb8* px) {
  for (size_t i = 0; i < n; ++i) {
    if (c[i] == 0) continue;
    if (b[i] != 0 && t != 0.f) {
      boundaryInk.Select(b[i]);
      px[i] = boundaryInk.Colour();
    }
    if (t == 1.f) continue;
    ink.Select(c[i]);
    px[i] = t == 0.f ? ink.Colour() : ink.Over(px[i]);
  }
}

}  // namespace

template <class L>
void BlendOverlay(const pld_OverlayBuffer<L>& buffer, const Rgb8* palette, size_t paletteSize, float transparency,
                  Buffer2d<Rgb8>& picture) {
  if (!palette || paletteSize == 0 || picture.IsEmpty()) return;
  const size_t n = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (buffer.GetLayer(0).GetNumVoxels() != n) return;
  const size_t layers = buffer.GetLayersCount();
  if (layers == 1 && buffer.GetMarks().size() != n) return;
  if (layers == 2 && buffer.GetLayer(1).GetNumVoxels() != n) return;
  if (layers != 1 && layers != 2) return;
  const float t = std::isnan(transparency) ? 0.f : std::clamp(transparency, 0.f, 1.f);
  const L* c = buffer.GetLayer(0).GetFirstVoxelAddr();
  const std::shared_ptr<const MixTable> mixTable = t > 0.f && t < 1.f ? MixTable::For(t) : nullptr;
  const MixTable* mix = mixTable.get();
  // Every pixel's blend stands alone, so large pictures are shared out in pieces of whole
  // vectors of the wide loop.
  WorkerPool& pool = WorkerPool::Shared();
  const size_t parts = std::min(pool.Width(), std::max<size_t>(1, n / kPixelsPerPart));
  const size_t per = (n / parts + 63) / 64 * 64;
  pool.Run(parts, [&](size_t k) {
    const size_t b = std::min(n, k * per), e = k + 1 == parts ? n : std::min(n, b + per);
    if (b == e) return;
    if constexpr (std::is_same_v<L, unsigned short>) {
      if (layers == 1 && overlay_rows::WideActive()) {
        overlay_rows::BlendSliceWide(c + b, buffer.GetMarks().data() + b, e - b, t, mix ? mix->Row(0) : nullptr,
                                     palette, paletteSize, picture.pixels + b);
        return;
      }
    }
    LabelInk<L> ink(palette, paletteSize, mix);
    if (layers == 1) {
      BlendSlice(c + b, buffer.GetMarks().data() + b, e - b, t, ink, picture.pixels + b);
    } else {
      LabelInk<L> boundaryInk(palette, paletteSize, nullptr);
      BlendProjection(c + b, buffer.GetLayer(1).GetFirstVoxelAddr() + b, e - b, t, ink, boundaryInk,
                      picture.pixels + b);
    }
  });
}

template void BlendOverlay<unsigned short>(const pld_OverlayBuffer<unsigned short>&, const Rgb8*, size_t, float,
                                           Buffer2d<Rgb8>&);

template <class L, class O>
LabelOverlay<L, O>::LabelOverlay(Labels* labels, bool own) : m_labels(labels), m_ownLabels(own) {
  const size_t n = labels ? labels->GetNumFrames() : 0;
  for (auto& axis : m_projections) axis.resize(n);
}

template <class L, class O>
LabelOverlay<L, O>::~LabelOverlay() {
  if (m_ownLabels) delete m_labels;
}

template <class L, class O>
const typename LabelOverlay<L, O>::Frame* LabelOverlay<L, O>::GetFrame(size_t t) const {
  return m_labels && t < m_labels->GetNumFrames() ? m_labels->GetImage(t) : nullptr;
}

template <class L, class O>
bool LabelOverlay<L, O>::IsEmpty(size_t t) const {
  const Frame* frame = GetFrame(t);
  return !frame || frame->GetNumVoxels() == 0;
}

template <class L, class O>
size_t LabelOverlay<L, O>::CreateBuffer(pld_OverlayWindowType type) {
  m_buffers.push_back(std::make_unique<pld_OverlayBuffer<L>>(type));
  return m_buffers.size() - 1;
}

template <class L, class O>
void LabelOverlay<L, O>::SetDim(size_t id, const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& offset,
                                const qub::Vector3d<float>& resolution) {
  if (id >= m_buffers.size()) return;
  pld_OverlayBuffer<L>& buffer = *m_buffers[id];
  for (size_t i = 0; i < 2; ++i) {
    qub::Image3d<L>& layer = buffer.GetLayer(i);
    // Fresh storage holds no labels yet; kept storage holds those of a render, which no one
    // draws or reads (no layers in use) until the next render writes every voxel.
    const bool resized = layer.GetSize() != size;
    layer.MakeRoom(size);
    if (resized) std::fill(layer.begin(), layer.end(), L(0));
    layer.SetOffset(offset);
    layer.SetResolution(qub::Resolution(resolution));
  }
  buffer.SetLayersCount(0);  // no label until the next render
}

template <class L, class O>
const typename LabelOverlay<L, O>::Projection& LabelOverlay<L, O>::ProjectionOf(pld_OverlayWindowType type, size_t t) {
  const int axis = type - pld_OW_XY_PROJECTION;
  Projection& p = m_projections[axis][t];
  if (!p.ready) {
    const Frame& frame = *m_labels->GetImage(t);
    switch (axis) {
      case 0:
        qub::Get_Labeled_AF_XY(frame, p.components, nullptr, false);
        qub::Get_Labeled_AF_XY(frame, p.boundaries, nullptr, true);
        break;
      case 1:
        qub::Get_Labeled_AF_XZ(frame, p.components, nullptr, false);
        qub::Get_Labeled_AF_XZ(frame, p.boundaries, nullptr, true);
        break;
      default:
        qub::Get_Labeled_AF_YZ(frame, p.components, nullptr, false);
        qub::Get_Labeled_AF_YZ(frame, p.boundaries, nullptr, true);
        break;
    }
    p.ready = true;
    ++m_projectionCount;
  }
  return p;
}

template <class L, class O>
void LabelOverlay<L, O>::Render(size_t id, size_t t) {
  if (id >= m_buffers.size()) return;
  pld_OverlayBuffer<L>& buffer = *m_buffers[id];
  qub::Image3d<L>& first = buffer.GetLayer(0);
  qub::Image3d<L>& second = buffer.GetLayer(1);
  const pld_OverlayWindowType type = buffer.GetWindowType();
  const bool slice = type >= pld_OW_XY_SLICE && type <= pld_OW_YZ_SLICE;
  buffer.SetLayersCount(slice ? 1 : type <= pld_OW_YZ_PROJECTION ? 2 : 0);
  // A layer keeps its storage from one render to the next, so nothing of an earlier frame may
  // stay in it. The copies below write every voxel of their layer (zero where the labels do not
  // reach); without a frame the layers are cleared instead.
  const Frame* frame = GetFrame(t);
  if (!frame) {
    Clear(first);
    Clear(second);
    buffer.GetMarks().assign(slice ? first.GetNumVoxels() : 0, 0);
    return;
  }
  switch (type) {
    case pld_OW_LABELS:
      first = *frame;
      second = *frame;
      break;
    case pld_OW_XY_SLICE:
    case pld_OW_XZ_SLICE:
    case pld_OW_YZ_SLICE:
      if (buffer.GetWidth() * buffer.GetHeight() == first.GetNumVoxels() && first.GetNumVoxels() > 0) {
        buffer.GetMarks().resize(first.GetNumVoxels());
        CutAndMark(*frame, type, first, buffer.GetWidth(), buffer.GetHeight(), buffer.GetMarks().data());
      } else {
        qub::CopyToImage<L>(*frame, first);
        ComputeBoundary(buffer);
      }
      break;
    case pld_OW_XY_PROJECTION:
    case pld_OW_XZ_PROJECTION:
    case pld_OW_YZ_PROJECTION: {
      const Projection& p = ProjectionOf(type, t);
      qub::CopyToImage<L>(p.components, first);
      qub::CopyToImage<L>(p.boundaries, second);
      break;
    }
    default:
      break;
  }
  if (!slice) buffer.GetMarks().clear();
}

template <class L, class O>
void LabelOverlay<L, O>::ComputeBoundary(pld_OverlayBuffer<L>& buffer) {
  const qub::Image3d<L>& layer = buffer.GetLayer(0);
  const size_t w = buffer.GetWidth(), h = buffer.GetHeight();
  std::vector<unsigned char>& marks = buffer.GetMarks();
  // MarkBoundaries writes every mark of a plane; a layer thicker than one voxel keeps none.
  if (w * h == layer.GetNumVoxels()) {
    marks.resize(w * h);
    MarkBoundaries(layer.GetFirstVoxelAddr(), w, h, marks.data());
  } else {
    marks.assign(layer.GetNumVoxels(), 0);
  }
}

template <class L, class O>
void LabelOverlay<L, O>::Blend(size_t id, const Rgb8* palette, size_t paletteSize, float transparency,
                               Buffer2d<Rgb8>& picture) const {
  if (id < m_buffers.size()) BlendOverlay(*m_buffers[id], palette, paletteSize, transparency, picture);
}

template <class L, class O>
L LabelOverlay<L, O>::GetValue(size_t id, const qub::Vector3d<size_t>& p) const {
  if (id >= m_buffers.size() || m_buffers[id]->GetLayersCount() == 0) return 0;  // nothing rendered
  const qub::Image3d<L>& layer = m_buffers[id]->GetLayer(0);
  const qub::Vector3d<size_t> n = layer.GetSize();
  if (p.x >= n.x || p.y >= n.y || p.z >= n.z) return 0;
  return layer.GetVoxel(p.x, p.y, p.z);
}

template class LabelOverlay<unsigned short, unsigned char>;
template class LabelOverlay<unsigned short, unsigned short>;
template class LabelOverlay<unsigned short, bool>;

}  // namespace pld
