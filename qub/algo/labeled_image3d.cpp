/*
 * Labels the 6-connected foreground components of a source image and records, per label, a
 * ComponentInfo with the start voxel's value, voxel count, bounding box and whether the component
 * touches the image border. The labels are the voxels of the Image3d<L> base; m_components maps
 * each label to its info. Copying copies both parts. CreateForegroundRegionsFF builds both into
 * locals and swaps them in only at the end.
 */
#include <qub/labeled_image3d.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace qub {

template <class L, class O>
LabeledImage3d<L, O>::LabeledImage3d(const Vector3d<float>* offset, const Resolution* res) : Image3d<L>(offset, res) {}

template <class L, class O>
LabeledImage3d<L, O>::LabeledImage3d(const LabeledImage3d& o) : Image3d<L>(o), m_components(o.m_components) {}

template <class L, class O>
LabeledImage3d<L, O>& LabeledImage3d<L, O>::operator=(const LabeledImage3d& o) {
  if (this != &o) {
    ComponentTable table(o.m_components);  // copied first: nothing changes if this throws
    Image3d<L>::operator=(o);
    // The table is swapped in only after the image assignment has succeeded.
    m_components.swap(table);
  }
  return *this;
}

template <class L, class O>
LabeledImage3d<L, O>::~LabeledImage3d() = default;

template <class L, class O>
void LabeledImage3d<L, O>::CreateForegroundRegionsFF(const Image3d<O>& source, const Neighbourhood& nb) {
  if (nb != nb3D_6)
    throw InternalException("CreateForegroundRegionsFF: neighbourhood " + std::to_string(int(nb)) +
                            " is not supported; only the 6-neighbourhood is");
  // Built aside and swapped in at the end, so a failure leaves this image as it was.
  Image3d<L> labels(&source.GetOffset(), &source.GetResolution());
  labels.SetDescription(source.GetDescription());
  labels.MakeRoom(source.GetSize());
  std::fill(labels.begin(), labels.end(), L(0));  // 0 marks a voxel not yet labelled
  ComponentTable table;

  const Vector3d<size_t> n = source.GetSize();
  const size_t count = source.GetNumVoxels();
  const size_t slice = n.x * n.y;
  const O* in = source.GetFirstVoxelAddr();
  L* lab = labels.GetFirstVoxelAddr();
  std::vector<size_t> queue;
  L next = 0;
  for (size_t start = 0; start < count; ++start) {
    // Any voxel whose value differs from O() is foreground, and neighbours of different foreground
    // values join one component. info.value records only the value of its first voxel.
    if (in[start] == O() || lab[start] != L(0)) continue;
    // Checked before incrementing, so with 16-bit labels at most 65535 components are numbered; 0
    // stays reserved for background.
    if (next == std::numeric_limits<L>::max())
      throw InternalException("CreateForegroundRegionsFF: more than " +
                              std::to_string(size_t(std::numeric_limits<L>::max())) +
                              " components, more than the label type can number");
    ++next;
    ComponentInfo<L, O> info;
    info.value = in[start];
    Vector3d<size_t> lo = labels.GetPos(start), hi = lo;
    // Breadth first with an explicit queue; a voxel is labelled when it is queued, so it is queued once.
    queue.clear();
    queue.push_back(start);
    lab[start] = next;
    auto visit = [&](size_t j) {
      if (in[j] != O() && lab[j] == L(0)) {
        lab[j] = next;
        queue.push_back(j);
      }
    };
    // The queue grows while it is walked and is never popped, so its final size is the component's
    // voxel count.
    for (size_t head = 0; head < queue.size(); ++head) {
      const size_t i = queue[head];
      const Vector3d<size_t> p = labels.GetPos(i);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      // Once a component touches the border, OnBorder is no longer called for it.
      if (!info.onBorder && labels.OnBorder(i)) info.onBorder = true;
      // Each bound check stops an index step from wrapping onto another row or slice: at x = 0, i
      // - 1 would be the last voxel of the previous row.
      if (p.x > 0) visit(i - 1);
      if (p.x + 1 < n.x) visit(i + 1);
      if (p.y > 0) visit(i - n.x);
      if (p.y + 1 < n.y) visit(i + n.x);
      if (p.z > 0) visit(i - slice);
      if (p.z + 1 < n.z) visit(i + slice);
    }
    info.volume = queue.size();
    // A component spanning x 3..5 gets offset 3 and size 3 along x.
    info.boundingBox = VOI<T_pair<size_t, size_t>>(lo, hi - lo + Vector3d<size_t>(1, 1, 1));
    // Labels are created in increasing order, so each entry goes at the end of the table.
    table.emplace_hint(table.end(), next, info);
  }

  Image3d<L>::operator=(std::move(labels));
  m_components.swap(table);
}

#define QUB_INSTANTIATE_LABELED(O)                  \
  template struct ComponentInfo<unsigned short, O>; \
  template class LabeledImage3d<unsigned short, O>;
QUB_FOR_EACH_LABEL_SOURCE_TYPE(QUB_INSTANTIATE_LABELED)
#undef QUB_INSTANTIATE_LABELED

}  // namespace qub
