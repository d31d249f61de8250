/*
 * Checks CreateForegroundRegionsFF, which gives every face-connected group of non-zero source
 * voxels its own label. Labels are numbered 1, 2, … in the storage order of each group's first
 * voxel. It also fills a table keyed by label with the bounding box, volume, first-voxel value and
 * a border flag. Fixed volumes pin down the joining, numbering and border rules, and Label, a
 * union-find reference, checks random volumes of two voxel types. Further tests cover taking the
 * source's geometry, an empty source, more components than unsigned short can number, an
 * unsupported neighbourhood, and copies.
 */
#include <qub/labeled_image3d.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using qub::Image3d;
using qub::LabeledImage3d;
using V3f = qub::Vector3d<float>;
using V3s = qub::Vector3d<size_t>;

// Converts each int to O, so for bool any non-zero value becomes true; values run x fastest.
template <class O>
Image3d<O> MakeSource(V3s size, const std::vector<int>& values) {
  Image3d<O> img;
  img.MakeRoom(size);
  for (size_t i = 0; i < values.size(); ++i) img.SetVoxel(i, O(values[i]));
  return img;
}

template <class O>
std::vector<unsigned short> Labels(const LabeledImage3d<unsigned short, O>& img) {
  return std::vector<unsigned short>(img.begin(), img.end());
}

TEST(FloodFill, OnlyFaceContactJoinsAndNumberingFollowsStorageOrder) {
  // z = 0 and z = 1 of a 4 x 3 x 2 volume. Voxels that touch only along an edge stay apart;
  // component 2 reaches into z = 1 through a face and holds a voxel of another value.
  const std::vector<int> v = {
      1, 0, 0, 1,  //
      0, 1, 0, 1,  //
      0, 0, 1, 1,  //
      0, 0, 0, 0,  //
      1, 0, 0, 0,  //
      0, 0, 3, 0,
  };
  // (1, 1, 0) meets (0, 0, 0) only along an edge, so it gets its own label, 3. Its index 5 comes
  // after index 3 of (3, 0, 0), which took 2. (0, 1, 1) has 0 on every face and becomes 4.
  const std::vector<unsigned short> expected = {
      1, 0, 0, 2,  //
      0, 3, 0, 2,  //
      0, 0, 2, 2,  //
      0, 0, 0, 0,  //
      4, 0, 0, 0,  //
      0, 0, 2, 0,
  };
  LabeledImage3d<unsigned short, unsigned char> labels;
  labels.CreateForegroundRegionsFF(MakeSource<unsigned char>({4, 3, 2}, v), qub::nb3D_6);
  EXPECT_EQ(Labels(labels), expected);

  const auto& table = labels.GetComponents();
  ASSERT_EQ(table.size(), 4u);
  // Component 2 is (3, 0..2, 0), (2, 2, 0) and the 3 at (2, 2, 1): five voxels spanning x 2..3, y
  // 0..2, z 0..1. Joining ignores how non-zero values differ.
  const auto& c2 = table.at(2);
  EXPECT_EQ(c2.boundingBox.offset, V3s(2, 0, 0));
  EXPECT_EQ(c2.boundingBox.size, V3s(2, 3, 2));
  EXPECT_EQ(c2.volume, 5u);
  EXPECT_EQ(c2.value, 1);  // the first voxel's value, although the component also holds a 3
  EXPECT_TRUE(c2.onBorder);
  EXPECT_EQ(table.at(3).volume, 1u);
  EXPECT_EQ(table.at(3).boundingBox.offset, V3s(1, 1, 0));
  EXPECT_EQ(table.at(3).boundingBox.size, V3s(1, 1, 1));
  EXPECT_TRUE(table.at(3).onBorder);  // z = 0 is a border: the volume has two slices
}

TEST(FloodFill, InteriorComponentIsNotOnBorderAndPlaneAxisIsSkipped) {
  // A 2D image: the z axis has extent 1 and does not count as border.
  std::vector<int> v(5 * 4, 0);
  // The 7s at (2, 1) and (2, 2) sit off every edge of the 5 x 4 plane, while the 1 at (4, 3) lies
  // in a corner. Index 7 comes before 19, so the 7s are label 1.
  v[1 * 5 + 2] = 7;
  v[2 * 5 + 2] = 7;
  v[3 * 5 + 4] = 1;
  LabeledImage3d<unsigned short, unsigned short> labels;
  labels.CreateForegroundRegionsFF(MakeSource<unsigned short>({5, 4, 1}, v), qub::nb3D_6);
  const auto& table = labels.GetComponents();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_FALSE(table.at(1).onBorder);
  EXPECT_EQ(table.at(1).value, 7);
  EXPECT_EQ(table.at(1).volume, 2u);
  EXPECT_TRUE(table.at(2).onBorder);
}

// Independent reference: union-find over face neighbours, then numbering by first voxel.
struct Reference {
  // Label per voxel in storage order, with 0 for background.
  std::vector<unsigned short> labels;
  // Voxel indices per label, in increasing order because they are gathered in one forward pass.
  std::map<unsigned short, std::vector<size_t>> members;
};

template <class O>
Reference Label(const Image3d<O>& src) {
  const V3s n = src.GetSize();
  const size_t count = src.GetNumVoxels();
  std::vector<size_t> parent(count);
  std::iota(parent.begin(), parent.end(), size_t(0));
  // Finds a root by path halving, pointing each visited node at its grandparent.
  auto find = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  auto join = [&](size_t a, size_t b) {
    // Any two non-zero neighbours join whatever their values, the same rule the fixed test shows.
    if (src.GetVoxel(a) != O() && src.GetVoxel(b) != O()) parent[find(a)] = find(b);
  };
  // Looking only at the +1 neighbour on each axis visits every face-sharing pair exactly once.
  for (size_t z = 0; z < n.z; ++z)
    for (size_t y = 0; y < n.y; ++y)
      for (size_t x = 0; x < n.x; ++x) {
        const size_t i = src.Index(x, y, z);
        if (x + 1 < n.x) join(i, src.Index(x + 1, y, z));
        if (y + 1 < n.y) join(i, src.Index(x, y + 1, z));
        if (z + 1 < n.z) join(i, src.Index(x, y, z + 1));
      }
  Reference ref;
  ref.labels.assign(count, 0);
  std::map<size_t, unsigned short> rootLabel;
  for (size_t i = 0; i < count; ++i) {
    if (src.GetVoxel(i) == O()) continue;
    // rootLabel.size() + 1 is evaluated before the insertion, and emplace leaves an existing
    // root's number alone. So numbers follow each component's first voxel in storage order.
    auto it = rootLabel.emplace(find(i), (unsigned short)(rootLabel.size() + 1)).first;
    ref.labels[i] = it->second;
    ref.members[it->second].push_back(i);
  }
  return ref;
}

template <class O>
void CheckAgainstReference(const Image3d<O>& src) {
  LabeledImage3d<unsigned short, O> labels;
  labels.CreateForegroundRegionsFF(src, qub::nb3D_6);
  const Reference ref = Label(src);
  ASSERT_EQ(Labels(labels), ref.labels);
  const auto& table = labels.GetComponents();
  ASSERT_EQ(table.size(), ref.members.size());
  const V3s n = src.GetSize();
  // A coordinate is on the border only at the first or last position of an axis longer than 1, so
  // a single-slice z never counts.
  auto edge = [](size_t c, size_t e) { return e > 1 && (c == 0 || c + 1 == e); };
  for (const auto& [label, voxels] : ref.members) {
    SCOPED_TRACE("label " + std::to_string(label));
    // The box starts at the first member and widens over all of them; the size checked below is
    // inclusive, hi - lo + 1.
    V3s lo = src.GetPos(voxels[0]), hi = lo;
    bool border = false;
    for (size_t i : voxels) {
      const V3s p = src.GetPos(i);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      border = border || edge(p.x, n.x) || edge(p.y, n.y) || edge(p.z, n.z);
    }
    const auto& info = table.at(label);
    EXPECT_EQ(info.volume, voxels.size());
    EXPECT_EQ(info.boundingBox.offset, lo);
    EXPECT_EQ(info.boundingBox.size, hi - lo + V3s(1, 1, 1));
    // value is taken from the component's lowest index.
    EXPECT_EQ(info.value, src.GetVoxel(voxels[0]));
    EXPECT_EQ(info.onBorder, border);
  }
}

TEST(FloodFill, MatchesUnionFindOnRandomVolumes) {
  std::mt19937 rng(5);
  for (int c = 0; c < 30; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    const V3s n(rng() % 12 + 1, rng() % 12 + 1, rng() % 6 + 1);
    const unsigned density = 30 + rng() % 40;  // percent, around the percolation threshold
    Image3d<unsigned char> u8;
    Image3d<bool> binary;
    u8.MakeRoom(n);
    binary.MakeRoom(n);
    for (size_t i = 0; i < u8.GetNumVoxels(); ++i) {
      const bool on = rng() % 100 < density;
      // On-voxels get 1 to 255 and never 0. binary gets the same pattern, so both types are held
      // to the same labels.
      u8.SetVoxel(i, on ? (unsigned char)(rng() % 255 + 1) : 0);
      binary.SetVoxel(i, on);
    }
    CheckAgainstReference(u8);
    CheckAgainstReference(binary);
  }
}

// src is never sized, so it holds no voxels. The second call must drop the earlier two-voxel
// result and take src's offset, resolution and description.
TEST(FloodFill, TakesSourceGeometryAndEmptySourceGivesEmptyTable) {
  const V3f offset(1, 2, 3);
  const qub::Resolution res(V3f(0.5f, 0.5f, 2.f));
  Image3d<bool> src(&offset, &res);
  src.SetDescription({{"k", "v"}});
  LabeledImage3d<unsigned short, bool> labels;
  labels.CreateForegroundRegionsFF(MakeSource<bool>({2, 1, 1}, {1, 1}), qub::nb3D_6);
  labels.CreateForegroundRegionsFF(src, qub::nb3D_6);  // replaces labels and table
  EXPECT_EQ(labels.GetNumVoxels(), 0u);
  EXPECT_TRUE(labels.GetComponents().empty());
  EXPECT_EQ(labels.GetOffset(), offset);
  EXPECT_EQ(labels.GetResolution().GetRes(), res.GetRes());
  EXPECT_EQ(labels.GetDescription(), src.GetDescription());
}

TEST(FloodFill, TooManyComponentsOrOtherNeighbourhoodThrowsAndKeepsImage) {
  // Isolated voxels on a line: 65535 components still fit, 65536 do not.
  auto line = [](size_t components) {
    Image3d<unsigned char> img;
    img.MakeRoom(2 * components - 1, 1, 1);
    std::fill(img.begin(), img.end(), 0);
    for (size_t i = 0; i < components; ++i) img.SetVoxel(2 * i, 1);
    return img;
  };
  LabeledImage3d<unsigned short, unsigned char> labels;
  labels.CreateForegroundRegionsFF(line(65535), qub::nb3D_6);
  EXPECT_EQ(labels.GetComponents().size(), 65535u);
  // The last of 65535 components sits at index 2 * 65534 and takes the largest unsigned short
  // value as its label.
  EXPECT_EQ(labels.GetVoxel(2 * 65534), 65535);

  const auto before = Labels(labels);
  // Neither failure may change the labels or the table left by the 65535 run.
  EXPECT_THROW(labels.CreateForegroundRegionsFF(line(65536), qub::nb3D_6), qub::InternalException);
  EXPECT_THROW(labels.CreateForegroundRegionsFF(line(3), static_cast<qub::Neighbourhood>(26)), qub::InternalException);
  EXPECT_EQ(Labels(labels), before);
  EXPECT_EQ(labels.GetComponents().size(), 65535u);
}

// Changes to a afterwards must not reach b or c. Labels 4, 0, 6 become 1, 0, 2, and component 2
// keeps value 6.
TEST(LabeledImage3d, CopiesDuplicateLabelsAndTable) {
  LabeledImage3d<unsigned short, unsigned short> a;
  a.CreateForegroundRegionsFF(MakeSource<unsigned short>({3, 1, 1}, {4, 0, 6}), qub::nb3D_6);
  LabeledImage3d<unsigned short, unsigned short> b(a);
  LabeledImage3d<unsigned short, unsigned short> c;
  c = a;
  a.GetComponents().clear();
  a.SetVoxel(0, 9);
  for (const auto* copy : {&b, &c}) {
    EXPECT_EQ(Labels(*copy), (std::vector<unsigned short>{1, 0, 2}));
    ASSERT_EQ(copy->GetComponents().size(), 2u);
    EXPECT_EQ(copy->GetComponents().at(2).value, 6);
  }
}

}  // namespace
