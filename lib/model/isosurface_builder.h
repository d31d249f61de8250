#pragma once
// Multi-label marching cubes: one closed triangle mesh per label of a 16-bit label volume, for the
// volume view. Vertices sit at edge midpoints (no interpolation), so a surface always passes halfway
// between a voxel of the label and its neighbour without it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace pld {

// One label's mesh. Flat, tightly packed arrays, ready for buffer uploads.
struct vol3D_IsosurfaceMesh {
  uint64_t cubeIndex = 255;  // corner pattern of the cube being classified
  size_t vertexCount = 0;
  size_t triangleCount = 0;
  // Vertices are numbered by their edge: memory index of the edge's lower scan end, then axis x,
  // y, z; triangles come in scan order.
  std::vector<float> vertices;    // 3 per vertex
  std::vector<uint32_t> indices;  // 3 per triangle
  std::vector<float> normals;     // 3 per vertex, unit length (0 where undefined)
  size_t label = 0;

  size_t GetVertexCount() const { return vertexCount; }
  size_t GetTriangleCount() const { return triangleCount; }
  // Null when the mesh has no vertices (or triangles).
  const float* GetVertices() const { return vertices.empty() ? nullptr : vertices.data(); }
  const uint32_t* GetIndices() const { return indices.empty() ? nullptr : indices.data(); }
  const float* GetNormals() const { return normals.empty() ? nullptr : normals.data(); }
  size_t GetLabel() const { return label; }
};

class vol3D_IsosurfaceBuilder {
 public:
  using LabelIndex = std::map<unsigned short, size_t>;

  vol3D_IsosurfaceBuilder() = default;
  ~vol3D_IsosurfaceBuilder() { Clear(); }
  vol3D_IsosurfaceBuilder(const vol3D_IsosurfaceBuilder&) = delete;
  vol3D_IsosurfaceBuilder& operator=(const vol3D_IsosurfaceBuilder&) = delete;

  // labels: sizeX * sizeY * sizeZ voxels, x fastest, then y, then z. labelIndex maps every non-zero
  // label to its mesh number 0 .. n-1; labels missing from it are treated as background. Rows are
  // scanned from the last to the first, so the mesh is mirrored in y against memory order: memory
  // row r lies at y = (sizeY - 1 - r) * voxelY. A table whose numbers are not 0 .. n-1, or a null
  // volume with voxels, throws std::invalid_argument and leaves the builder empty.
  void Build(const unsigned short* labels, const LabelIndex& labelIndex, size_t sizeX, size_t sizeY, size_t sizeZ,
             float voxelX, float voxelY, float voxelZ);
  bool IsBuilt() const { return built; }
  const std::vector<vol3D_IsosurfaceMesh>& GetMeshes() const { return meshes; }
  void Clear();

 private:
  void NumberPlaneVertices(size_t z, const uint32_t* meshOf, uint32_t* entryOf, std::vector<uint32_t>& slots);
  static void AddVertex(vol3D_IsosurfaceMesh& mesh, float x, float y, float z, uint32_t& slot);
  static void ComputeNormals(vol3D_IsosurfaceMesh& mesh);

  std::vector<vol3D_IsosurfaceMesh> meshes;
  size_t sizeX = 0, sizeY = 0, sizeZ = 0;
  float voxelX = 0, voxelY = 0, voxelZ = 0;
  const unsigned short* labels = nullptr;
  size_t sliceStride = 0;
  size_t rowStride = 0;
  bool built = false;
};

// The standard marching-cubes tables for the corner and edge numbering above (exposed for tests).
namespace isosurface_tables {
// Bit e set when edge e joins a corner in the pattern to one outside it.
const uint16_t* EdgeTable();
// Up to five triangles per pattern as triples of edge numbers, ended by -1.
const signed char (*TriangleTable())[16];
// Corner positions (x, y, z offsets 0/1) and the two corners of each edge.
extern const int kCornerOffset[8][3];
extern const int kEdgeCorners[12][2];
}  // namespace isosurface_tables

}  // namespace pld
