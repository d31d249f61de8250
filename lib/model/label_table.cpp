#include "model/label_table.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

namespace hyx {

namespace {

// What one label has gathered so far; the box as inclusive coordinate bounds.
template <class O>
struct LabelAccumulator {
  size_t volume = 0;
  size_t x0, x1, y0, y1, z0, z1;
  O value;
  bool onBorder;
};

template <class O>
constexpr size_t LabelCount() {
  if constexpr (std::is_same_v<O, bool>)
    return 2;
  else
    return size_t(std::numeric_limits<O>::max()) + 1;
}

bool Edge(size_t c, size_t extent) { return extent > 1 && (c == 0 || c == extent - 1); }

}  // namespace

// The records gather in a table indexed by label and go into the ordered component
// table at the end, so the pass costs no map look-up per voxel. Runs of equal values along a
// row are accounted at once.
template <class L, class O>
void FillLabelsFromValues(const qub::Image3d<O>& source, qub::LabeledImage3d<L, O>& frame) {
  const size_t sx = source.GetSizeX(), sy = source.GetSizeY(), sz = source.GetSizeZ();
  auto& components = frame.GetComponents();
  components.clear();
  if (source.GetNumVoxels() == 0) return;
  // Grown on demand, so its size follows the largest label rather than the label type.
  std::vector<LabelAccumulator<O>> table(std::min<size_t>(LabelCount<O>(), 256));
  const O* src = source.GetFirstVoxelAddr();
  L* dst = frame.GetFirstVoxelAddr();
  const bool inPlace = static_cast<const void*>(src) == static_cast<const void*>(dst);
  for (size_t z = 0; z < sz; ++z) {
    const bool zBorder = Edge(z, sz);
    for (size_t y = 0; y < sy; ++y) {
      const bool rowBorder = zBorder || Edge(y, sy);
      const size_t rowStart = (sy * z + y) * sx;
      const O* row = src + rowStart;
      if (!inPlace) {
        L* out = dst + rowStart;
        for (size_t x = 0; x < sx; ++x) out[x] = static_cast<L>(row[x]);
      }
      size_t x = 0;
      while (x < sx) {
        const O v = row[x];
        const size_t x0 = x;
        do ++x;
        while (x < sx && row[x] == v);
        if (v == O()) continue;
        const size_t label = static_cast<size_t>(v);
        if (label >= table.size()) table.resize(std::min(LabelCount<O>(), std::max(label + 1, 2 * table.size())));
        LabelAccumulator<O>& a = table[label];
        const bool border = rowBorder || (sx > 1 && (x0 == 0 || x == sx));
        if (a.volume == 0) {
          a.x0 = x0;
          a.x1 = x - 1;
          a.y0 = a.y1 = y;
          a.z0 = a.z1 = z;
          a.value = v;
          a.onBorder = border;
        } else {
          if (x0 < a.x0) a.x0 = x0;
          if (x - 1 > a.x1) a.x1 = x - 1;
          if (y < a.y0) a.y0 = y;
          if (y > a.y1) a.y1 = y;
          a.z1 = z;  // z only grows
          a.onBorder = a.onBorder || border;
        }
        a.volume += x - x0;
      }
    }
  }
  for (size_t label = 1; label < table.size(); ++label) {
    const LabelAccumulator<O>& a = table[label];
    if (a.volume == 0) continue;
    qub::ComponentInfo<L, O> info;
    info.boundingBox.offset = qub::Vector3d<size_t>(a.x0, a.y0, a.z0);
    info.boundingBox.size = qub::Vector3d<size_t>(a.x1 - a.x0 + 1, a.y1 - a.y0 + 1, a.z1 - a.z0 + 1);
    info.volume = a.volume;
    info.value = a.value;
    info.onBorder = a.onBorder;
    components.emplace_hint(components.end(), static_cast<L>(label), info);
  }
}

template void FillLabelsFromValues(const qub::Image3d<unsigned char>&,
                                   qub::LabeledImage3d<unsigned short, unsigned char>&);
template void FillLabelsFromValues(const qub::Image3d<unsigned short>&,
                                   qub::LabeledImage3d<unsigned short, unsigned short>&);
template void FillLabelsFromValues(const qub::Image3d<bool>&, qub::LabeledImage3d<unsigned short, bool>&);

}  // namespace hyx
