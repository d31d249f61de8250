#include "model/isosurface_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using pld::vol3D_IsosurfaceBuilder;
using pld::vol3D_IsosurfaceMesh;
namespace tables = pld::isosurface_tables;

struct Volume {
  size_t sx, sy, sz;
  std::vector<unsigned short> v;
  Volume(size_t x, size_t y, size_t z) : sx(x), sy(y), sz(z), v(x * y * z, 0) {}
  unsigned short& at(size_t x, size_t y, size_t z) { return v[(z * sy + y) * sx + x]; }
};

std::array<float, 3> Vertex(const vol3D_IsosurfaceMesh& m, size_t i) {
  return {m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]};
}

// Directed edge counts of a mesh: closed and consistently oriented means every undirected edge
// is used once in each direction.
std::map<std::pair<uint32_t, uint32_t>, int> DirectedEdges(const vol3D_IsosurfaceMesh& m) {
  std::map<std::pair<uint32_t, uint32_t>, int> e;
  for (size_t t = 0; t < m.triangleCount; ++t)
    for (int k = 0; k < 3; ++k) ++e[{m.indices[3 * t + k], m.indices[3 * t + (k + 1) % 3]}];
  return e;
}

bool IsClosed(const vol3D_IsosurfaceMesh& m) {
  const auto e = DirectedEdges(m);
  for (const auto& [d, n] : e) {
    auto back = e.find({d.second, d.first});
    if (n != 1 || back == e.end() || back->second != 1) return false;
  }
  return !e.empty();
}

// Signed volume with the builder's winding, in which normals are (P2-P0) x (P1-P0).
double EnclosedVolume(const vol3D_IsosurfaceMesh& m) {
  double vol = 0;
  for (size_t t = 0; t < m.triangleCount; ++t) {
    const auto a = Vertex(m, m.indices[3 * t]), b = Vertex(m, m.indices[3 * t + 1]),
               c = Vertex(m, m.indices[3 * t + 2]);
    vol += a[0] * (b[2] * c[1] - b[1] * c[2]) + a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[1] * c[0] - b[0] * c[1]);
  }
  return vol / 6;
}

// Every pattern: triangles use exactly the crossed edges, each cube face's crossings are joined
// once, inner triangle edges are shared by two triangles with opposite directions, and each
// triangle faces away from the corners outside the pattern (the label's side).
TEST(IsosurfaceTables, EveryPatternTriangulatesTheCrossedEdgesConsistently) {
  const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 9, 4, 8}, {2, 10, 6, 11}, {3, 11, 7, 8}, {1, 10, 5, 9}};
  auto midpoint = [](int e, int axis) {
    return 0.5f * float(tables::kCornerOffset[tables::kEdgeCorners[e][0]][axis] +
                        tables::kCornerOffset[tables::kEdgeCorners[e][1]][axis]);
  };
  EXPECT_EQ(tables::EdgeTable()[1], 0x109);
  EXPECT_EQ(tables::EdgeTable()[0], 0);
  EXPECT_EQ(tables::EdgeTable()[255], 0);
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE("pattern " + std::to_string(c));
    const signed char* tri = tables::TriangleTable()[c];
    const unsigned edges = tables::EdgeTable()[c];
    int n = 0;
    while (n < 16 && tri[n] != -1) ++n;
    ASSERT_EQ(n % 3, 0);
    ASSERT_LE(n, 15);
    unsigned used = 0;
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < n; t += 3) {
      double dot = 0;
      float p[3][3];
      for (int k = 0; k < 3; ++k) {
        const int e = tri[t + k];
        ASSERT_TRUE(edges & (1u << e)) << "edge " << e << " is not crossed";
        used |= 1u << e;
        ++directed[{e, tri[t + (k + 1) % 3]}];
        for (int a = 0; a < 3; ++a) p[k][a] = midpoint(e, a);
      }
      float a[3], b[3], nrm[3];
      for (int i = 0; i < 3; ++i) {
        a[i] = p[2][i] - p[0][i];
        b[i] = p[1][i] - p[0][i];
      }
      nrm[0] = a[1] * b[2] - a[2] * b[1];
      nrm[1] = a[2] * b[0] - a[0] * b[2];
      nrm[2] = a[0] * b[1] - a[1] * b[0];
      for (int k = 0; k < 3; ++k) {
        const int e = tri[t + k];
        int in = tables::kEdgeCorners[e][0], out = tables::kEdgeCorners[e][1];
        if (!((c >> in) & 1)) std::swap(in, out);
        for (int i = 0; i < 3; ++i) dot += nrm[i] * (tables::kCornerOffset[in][i] - tables::kCornerOffset[out][i]);
      }
      EXPECT_GT(dot, 0) << "triangle " << t / 3 << " faces the label's side";
    }
    EXPECT_EQ(used, edges);
    auto faceOf = [&](int e0, int e1) {
      for (int f = 0; f < 6; ++f) {
        bool h0 = false, h1 = false;
        for (int k = 0; k < 4; ++k) {
          h0 |= kFaces[f][k] == e0;
          h1 |= kFaces[f][k] == e1;
        }
        if (h0 && h1) return f;
      }
      return -1;
    };
    int faceJoins[6][12] = {};
    for (const auto& [d, count] : directed) {
      const int back = directed.count({d.second, d.first}) ? directed.at({d.second, d.first}) : 0;
      const int f = faceOf(d.first, d.second);
      if (f < 0) {
        EXPECT_EQ(count, 1) << d.first << "-" << d.second;
        EXPECT_EQ(back, 1) << d.first << "-" << d.second << " inner edge open";
      } else {
        EXPECT_EQ(count + back, 1) << d.first << "-" << d.second << " face edge";
        ++faceJoins[f][d.first];
        ++faceJoins[f][d.second];
      }
    }
    for (int f = 0; f < 6; ++f)
      for (int k = 0; k < 4; ++k) {
        const int e = kFaces[f][k];
        EXPECT_EQ(faceJoins[f][e], (edges >> e) & 1) << "face " << f << " edge " << e;
      }
  }
}

TEST(IsosurfaceBuilder, SingleVoxelGivesAnOctahedronWithOutwardNormals) {
  Volume vol(3, 3, 3);
  vol.at(1, 1, 1) = 5;
  vol3D_IsosurfaceBuilder b;
  b.Build(vol.v.data(), {{5, 0}}, 3, 3, 3, 1, 1, 1);
  ASSERT_TRUE(b.IsBuilt());
  ASSERT_EQ(b.GetMeshes().size(), 1u);
  const auto& m = b.GetMeshes()[0];
  EXPECT_EQ(m.GetLabel(), 5u);
  ASSERT_EQ(m.GetVertexCount(), 6u);
  EXPECT_EQ(m.GetTriangleCount(), 8u);
  EXPECT_TRUE(IsClosed(m));
  for (size_t i = 0; i < 6; ++i) {
    const auto p = Vertex(m, i);
    const float off[3] = {p[0] - 1, p[1] - 1, p[2] - 1};
    int axes = 0;
    for (int a = 0; a < 3; ++a) {
      if (off[a] == 0) continue;
      ++axes;
      EXPECT_FLOAT_EQ(std::fabs(off[a]), 0.5f);
      EXPECT_FLOAT_EQ(m.normals[3 * i + a], off[a] > 0 ? 1.f : -1.f) << "vertex " << i;
    }
    EXPECT_EQ(axes, 1) << "vertex " << i << " is an edge midpoint around the centre";
  }
  EXPECT_NEAR(EnclosedVolume(m), 1.0 / 6, 1e-6);
  // Vertices are numbered in ascending edge-key order (3 x memory index of the lower end + axis):
  // z below (key 14), x left (36), x right (39), scan y above (40), z above (41), scan y below (49).
  const std::array<float, 3> order[6] = {{1, 1, 0.5f}, {0.5f, 1, 1}, {1.5f, 1, 1},
                                         {1, 1.5f, 1}, {1, 1, 1.5f}, {1, 0.5f, 1}};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Vertex(m, i), order[i]) << "vertex " << i;
}

TEST(IsosurfaceBuilder, VoxelLengthsScaleVertexPositions) {
  Volume vol(3, 3, 3);
  vol.at(1, 1, 1) = 5;
  vol3D_IsosurfaceBuilder b;
  b.Build(vol.v.data(), {{5, 0}}, 3, 3, 3, 0.5f, 0.5f, 1.f);
  const auto& m = b.GetMeshes()[0];
  std::set<std::array<float, 3>> got, want = {{0.25f, 0.5f, 1}, {0.75f, 0.5f, 1},   {0.5f, 0.25f, 1},
                                              {0.5f, 0.75f, 1}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.5f}};
  for (size_t i = 0; i < m.vertexCount; ++i) got.insert(Vertex(m, i));
  EXPECT_EQ(got, want);
}

TEST(IsosurfaceBuilder, InteriorBlockIsClosedAndBorderBlockIsOpen) {
  // An L-shaped, asymmetric object inside the volume, and a block touching the border.
  Volume vol(8, 7, 6);
  for (size_t z = 1; z < 5; ++z)
    for (size_t y = 1; y < 5; ++y)
      for (size_t x = 1; x < 3; ++x) vol.at(x, y, z) = 2;
  for (size_t z = 1; z < 3; ++z)
    for (size_t y = 1; y < 3; ++y) vol.at(3, y, z) = 2;
  for (size_t z = 0; z < 3; ++z)
    for (size_t y = 4; y < 7; ++y)
      for (size_t x = 5; x < 8; ++x) vol.at(x, y, z) = 9;
  vol3D_IsosurfaceBuilder b;
  b.Build(vol.v.data(), {{2, 0}, {9, 1}}, 8, 7, 6, 1, 1, 1);
  const auto& inner = b.GetMeshes()[0];
  const auto& border = b.GetMeshes()[1];
  EXPECT_TRUE(IsClosed(inner));
  // The midpoint surface cuts a corner off every voxel: 36 voxels minus chamfers, but positive.
  const double v = EnclosedVolume(inner);
  EXPECT_GT(v, 20);
  EXPECT_LT(v, 36);
  EXPECT_FALSE(IsClosed(border));
  EXPECT_GT(border.triangleCount, 0u);
  for (size_t i = 0; i < inner.vertexCount; ++i) {
    const float len = std::hypot(inner.normals[3 * i], inner.normals[3 * i + 1], inner.normals[3 * i + 2]);
    EXPECT_NEAR(len, 1.f, 1e-5f);
  }
}

// The midpoint surface of a box of a x b x c voxels encloses, per cell of eight voxel centres:
// 1 inside, 1/2 on a face, 1/8 on an edge and 1/48 at a corner. For 3 x 2 x 4 voxels:
// 6 + 11 + 3 + 1/6 = 121/6 voxel volumes, scaled by the voxel lengths.
TEST(IsosurfaceBuilder, BoxOfVoxelsEnclosesItsExactVolume) {
  Volume vol(6, 5, 7);
  for (size_t z = 1; z < 5; ++z)
    for (size_t y = 1; y < 3; ++y)
      for (size_t x = 1; x < 4; ++x) vol.at(x, y, z) = 3;
  const struct {
    float vx, vy, vz;
    double volume;
  } cases[] = {{1, 1, 1, 121.0 / 6}, {0.5f, 1.5f, 2, 30.25}, {1, 1, 0.25f, 121.0 / 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vx << " x " << c.vy << " x " << c.vz);
    vol3D_IsosurfaceBuilder b;
    b.Build(vol.v.data(), {{3, 0}}, 6, 5, 7, c.vx, c.vy, c.vz);
    const auto& m = b.GetMeshes()[0];
    EXPECT_TRUE(IsClosed(m));
    EXPECT_NEAR(EnclosedVolume(m), c.volume, 1e-5);
  }
}

TEST(IsosurfaceBuilder, NeighbouringLabelsShareTheMidpointBetweenThem) {
  Volume vol(4, 3, 3);
  vol.at(1, 1, 1) = 3;
  vol.at(2, 1, 1) = 7;
  vol3D_IsosurfaceBuilder b;
  b.Build(vol.v.data(), {{3, 0}, {7, 1}}, 4, 3, 3, 1, 1, 1);
  ASSERT_EQ(b.GetMeshes().size(), 2u);
  auto has = [](const vol3D_IsosurfaceMesh& m, std::array<float, 3> p) {
    for (size_t i = 0; i < m.vertexCount; ++i)
      if (Vertex(m, i) == p) return true;
    return false;
  };
  for (const auto& m : b.GetMeshes()) {
    EXPECT_TRUE(IsClosed(m)) << "label " << m.label;
    EXPECT_EQ(m.vertexCount, 6u);
    EXPECT_TRUE(has(m, {1.5f, 1, 1}));
  }
  EXPECT_EQ(b.GetMeshes()[0].label, 3u);
  EXPECT_EQ(b.GetMeshes()[1].label, 7u);
}

TEST(IsosurfaceBuilder, RowsAreMirroredInY) {
  Volume vol(3, 4, 3);
  vol.at(1, 0, 1) = 1;  // memory row 0
  vol.at(1, 3, 1) = 2;  // memory row 3
  vol3D_IsosurfaceBuilder b;
  b.Build(vol.v.data(), {{1, 0}, {2, 1}}, 3, 4, 3, 1, 2, 1);
  auto rangeY = [](const vol3D_IsosurfaceMesh& m) {
    std::pair<float, float> r{1e9f, -1e9f};
    for (size_t i = 0; i < m.vertexCount; ++i) {
      r.first = std::min(r.first, m.vertices[3 * i + 1]);
      r.second = std::max(r.second, m.vertices[3 * i + 1]);
    }
    return r;
  };
  // Row 0 lies at y = 3 * voxelY, row 3 at y = 0; both touch the border, so half a voxel inwards.
  EXPECT_EQ(rangeY(b.GetMeshes()[0]), std::make_pair(2.5f * 2, 3.f * 2));
  EXPECT_EQ(rangeY(b.GetMeshes()[1]), std::make_pair(0.f, 0.5f * 2));
}

// An independent mesh of one label: every cube's triangles straight from the tables, vertices at
// edge midpoints, numbered by edge key (3 x memory index of the edge's lower scan end + axis).
struct ReferenceMesh {
  vol3D_IsosurfaceMesh::Floats vertices;
  vol3D_IsosurfaceMesh::Indices indices;
};

ReferenceMesh Reference(const Volume& vol, const vol3D_IsosurfaceBuilder::LabelIndex& table, unsigned short label,
                        float vx, float vy, float vz) {
  auto in = [&](size_t x, size_t y, size_t z) {  // scan coordinates: memory row sy - 1 - y
    const unsigned short l = vol.v[(z * vol.sy + vol.sy - 1 - y) * vol.sx + x];
    return l == label && table.count(l);
  };
  std::map<uint64_t, std::array<float, 3>> points;
  std::vector<uint64_t> keys;
  for (size_t z = 0; z + 1 < vol.sz; ++z)
    for (size_t y = 0; y + 1 < vol.sy; ++y)
      for (size_t x = 0; x + 1 < vol.sx; ++x) {
        unsigned c = 0;
        for (int k = 0; k < 8; ++k) {
          const int* o = tables::kCornerOffset[k];
          if (!in(x + o[0], y + o[1], z + o[2])) c |= 1u << k;
        }
        const signed char* tri = tables::TriangleTable()[c];
        for (int t = 0; tri[t] != -1; ++t) {
          const int* a = tables::kCornerOffset[tables::kEdgeCorners[tri[t]][0]];
          const int* b = tables::kCornerOffset[tables::kEdgeCorners[tri[t]][1]];
          const size_t p[2][3] = {{x + a[0], y + a[1], z + a[2]}, {x + b[0], y + b[1], z + b[2]}};
          int axis = 0;
          while (p[0][axis] == p[1][axis]) ++axis;
          const size_t* low = p[0][axis] < p[1][axis] ? p[0] : p[1];
          const uint64_t key = 3 * ((low[2] * vol.sy + vol.sy - 1 - low[1]) * vol.sx + low[0]) + uint64_t(axis);
          points[key] = {(float(p[0][0]) * vx + float(p[1][0]) * vx) * 0.5f,
                         (float(p[0][1]) * vy + float(p[1][1]) * vy) * 0.5f,
                         (float(p[0][2]) * vz + float(p[1][2]) * vz) * 0.5f};
          keys.push_back(key);
        }
      }
  ReferenceMesh m;
  std::map<uint64_t, uint32_t> number;
  for (const auto& [key, p] : points) {
    number[key] = uint32_t(number.size());
    m.vertices.insert(m.vertices.end(), p.begin(), p.end());
  }
  for (uint64_t key : keys) m.indices.push_back(number[key]);
  return m;
}

// Several labels meeting in every arrangement, labels missing from the table, objects on the
// border, volumes of two voxels along an axis: each mesh equals the reference exactly, also when
// one builder is rebuilt with more or fewer meshes than before.
TEST(IsosurfaceBuilder, MeshesEqualTheCubeByCubeReference) {
  std::mt19937 rng(11);
  vol3D_IsosurfaceBuilder b;
  const struct {
    size_t sx, sy, sz;
    int labels;
    int fill;  // percent of labelled voxels
  } cases[] = {{2, 2, 2, 2, 100}, {7, 5, 4, 3, 70},  {6, 9, 3, 5, 40},  {13, 2, 6, 2, 50}, {5, 6, 7, 8, 100},
               {9, 8, 5, 1, 30},  {41, 5, 4, 1, 40}, {35, 6, 5, 3, 85}, {17, 3, 3, 2, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << " x " << c.sy << " x " << c.sz);
    Volume vol(c.sx, c.sy, c.sz);
    for (auto& v : vol.v)
      if (int(rng() % 100) < c.fill) v = static_cast<unsigned short>(1 + rng() % unsigned(c.labels));
    vol.at(0, 0, 0) = 65535;
    // Label 2 is left out of the table: it counts as background.
    vol3D_IsosurfaceBuilder::LabelIndex table{{65535, 0}};
    for (int l = 1; l <= c.labels; ++l)
      if (l != 2) table.emplace(static_cast<unsigned short>(l), table.size());
    const float vx = 0.3f, vy = 1.7f, vz = 0.25f;
    b.Build(vol.v.data(), table, c.sx, c.sy, c.sz, vx, vy, vz);
    for (const auto& [label, index] : table) {
      const auto& m = b.GetMeshes()[index];
      const ReferenceMesh want = Reference(vol, table, label, vx, vy, vz);
      EXPECT_EQ(m.vertices, want.vertices) << "label " << label;
      EXPECT_EQ(m.indices, want.indices) << "label " << label;
      EXPECT_EQ(m.vertexCount, want.vertices.size() / 3);
      EXPECT_EQ(m.triangleCount, want.indices.size() / 3);
      EXPECT_EQ(m.normals.size(), want.vertices.size());
    }
  }
}

// A large build's arrays share one block: copies of its meshes are whole after the builder has
// rebuilt into that block and after the builder is gone, and rebuilds give what fresh builds give.
TEST(IsosurfaceBuilder, CopiedMeshesOutliveTheBuilderAndRebuildsMatchFreshBuilds) {
  Volume big(64, 64, 16), small(5, 4, 3);
  for (size_t z = 0; z < big.sz; ++z)
    for (size_t y = 0; y < big.sy; ++y)
      for (size_t x = 0; x < big.sx; ++x) big.at(x, y, z) = static_cast<unsigned short>((x + y + z) % 3);
  small.at(2, 1, 1) = 2;
  const vol3D_IsosurfaceBuilder::LabelIndex table{{1, 0}, {2, 1}};
  auto b = std::make_unique<vol3D_IsosurfaceBuilder>();
  b->Build(big.v.data(), table, big.sx, big.sy, big.sz, 1, 1, 1);
  const std::vector<vol3D_IsosurfaceMesh> copy = b->GetMeshes();
  ASSERT_GT(copy[0].triangleCount, 100000u);  // megabytes of arrays
  b->Build(small.v.data(), table, small.sx, small.sy, small.sz, 1, 1, 1);
  EXPECT_EQ(b->GetMeshes()[1].vertexCount, 6u);
  b->Build(big.v.data(), table, big.sx, big.sy, big.sz, 1, 1, 1);
  for (size_t i = 0; i < copy.size(); ++i) {
    EXPECT_EQ(b->GetMeshes()[i].vertices, copy[i].vertices);
    EXPECT_EQ(b->GetMeshes()[i].indices, copy[i].indices);
    EXPECT_EQ(b->GetMeshes()[i].normals, copy[i].normals);
  }
  b.reset();
  vol3D_IsosurfaceBuilder fresh;
  fresh.Build(big.v.data(), table, big.sx, big.sy, big.sz, 1, 1, 1);
  for (size_t i = 0; i < copy.size(); ++i) {
    EXPECT_EQ(fresh.GetMeshes()[i].vertices, copy[i].vertices);
    EXPECT_EQ(fresh.GetMeshes()[i].indices, copy[i].indices);
  }
}

TEST(IsosurfaceBuilder, DegenerateInputsGiveEmptyMeshes) {
  Volume flat(3, 3, 1);
  flat.at(1, 1, 0) = 4;
  Volume absent(3, 3, 3);
  absent.at(1, 1, 1) = 4;
  struct Case {
    const char* name;
    const Volume* vol;
    vol3D_IsosurfaceBuilder::LabelIndex table;
    size_t meshes;
  } cases[] = {
      {"single slice", &flat, {{4, 0}}, 1},
      {"label not in the volume", &absent, {{4, 0}, {6, 1}}, 2},
      {"empty table", &absent, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vol3D_IsosurfaceBuilder b;
    b.Build(c.vol->v.data(), c.table, c.vol->sx, c.vol->sy, c.vol->sz, 1, 1, 1);
    EXPECT_TRUE(b.IsBuilt());
    ASSERT_EQ(b.GetMeshes().size(), c.meshes);
    for (const auto& m : b.GetMeshes()) {
      if (m.label == 4 && c.vol == &absent) continue;
      EXPECT_EQ(m.vertexCount, 0u);
      EXPECT_EQ(m.triangleCount, 0u);
      EXPECT_EQ(m.GetVertices(), nullptr);
    }
  }
  vol3D_IsosurfaceBuilder b;
  b.Build(nullptr, {{1, 0}}, 0, 5, 5, 1, 1, 1);  // no voxels
  EXPECT_TRUE(b.IsBuilt());
  EXPECT_EQ(b.GetMeshes()[0].vertexCount, 0u);
}

TEST(IsosurfaceBuilder, RebuildReplacesAndBadTablesAreRefused) {
  Volume vol(3, 3, 3);
  vol.at(1, 1, 1) = 5;
  Volume two(4, 3, 3);
  two.at(1, 1, 1) = 1;
  two.at(2, 1, 1) = 1;
  vol3D_IsosurfaceBuilder b;
  b.Build(vol.v.data(), {{5, 0}}, 3, 3, 3, 1, 1, 1);
  b.Build(two.v.data(), {{1, 0}}, 4, 3, 3, 1, 1, 1);
  ASSERT_EQ(b.GetMeshes().size(), 1u);
  EXPECT_EQ(b.GetMeshes()[0].label, 1u);
  EXPECT_EQ(b.GetMeshes()[0].vertexCount, 10u);
  EXPECT_TRUE(IsClosed(b.GetMeshes()[0]));

  const vol3D_IsosurfaceBuilder::LabelIndex bad[] = {{{5, 1}}, {{5, 0}, {6, 0}}, {{0, 0}}};
  for (const auto& table : bad) {
    EXPECT_THROW(b.Build(vol.v.data(), table, 3, 3, 3, 1, 1, 1), std::invalid_argument);
    EXPECT_FALSE(b.IsBuilt());
    EXPECT_TRUE(b.GetMeshes().empty());
  }
  EXPECT_THROW(b.Build(nullptr, {{5, 0}}, 3, 3, 3, 1, 1, 1), std::invalid_argument);
  b.Clear();
  EXPECT_FALSE(b.IsBuilt());
}

}  // namespace
