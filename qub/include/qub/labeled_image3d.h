#pragma once
// Label images with their table of components.
#include <qub/image3d.h>
#include <map>

namespace qub {

template <class L, class O>
struct QUB_EXPORT ComponentInfo {
  VOI<T_pair<size_t, size_t>> boundingBox;
  size_t volume = 0;
  O value{};
  bool onBorder = false;
};

// A fixed underlying type, so that any other value is a valid object the fill can refuse.
enum Neighbourhood : int { nb3D_6 = 6 };

template <class L, class O>
class QUB_EXPORT LabeledImage3d : public Image3d<L> {
 public:
  using ComponentTable = std::map<L, ComponentInfo<L, O>>;  // ordered by label

  explicit LabeledImage3d(const Vector3d<float>* offset = nullptr, const Resolution* res = nullptr);
  LabeledImage3d(const LabeledImage3d& o);
  LabeledImage3d& operator=(const LabeledImage3d& o);
  ~LabeledImage3d() override;

  ComponentTable& GetComponents() { return m_components; }
  const ComponentTable& GetComponents() const { return m_components; }

  // Labels the 6-connected components of the foreground (voxels != O()) 1, 2, ... in storage
  // order of each component's first voxel; takes the source's size and geometry.
  // InternalException for another neighbourhood or more components than L holds; the image and
  // its table are then unchanged.
  void CreateForegroundRegionsFF(const Image3d<O>& source, const Neighbourhood& nb);

 private:
  ComponentTable m_components;
};

#define QUB_EXTERN_LABELED(O)                              \
  extern template struct ComponentInfo<unsigned short, O>; \
  extern template class LabeledImage3d<unsigned short, O>;
QUB_FOR_EACH_LABEL_SOURCE_TYPE(QUB_EXTERN_LABELED)
#undef QUB_EXTERN_LABELED

}  // namespace qub
