#pragma once
// Multi-label marching cubes: one closed triangle mesh per label of a 16-bit label volume, for the
// volume view. Vertices sit at edge midpoints (no interpolation), so a surface always passes halfway
// between a voxel of the label and its neighbour without it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

namespace pld {

namespace detail {
// One block that the arrays of a build's meshes are cut from, in order; nothing is returned to it
// before the whole block goes. Large blocks are mapped on huge pages where the kernel offers them,
// so that a first build faults its output in a few times instead of once per small page.
class vol3D_MeshStore {
 public:
  explicit vol3D_MeshStore(size_t bytes);  // throws std::bad_alloc
  ~vol3D_MeshStore();
  vol3D_MeshStore(const vol3D_MeshStore&) = delete;
  vol3D_MeshStore& operator=(const vol3D_MeshStore&) = delete;

  // Room cut at a 64-byte boundary, or null when the block is used up.
  void* Take(size_t bytes) noexcept {
    const size_t rounded = RoundUp(bytes);
    if (rounded < bytes || capacity - used < rounded) return nullptr;
    void* p = base + used;
    used += rounded;
    return p;
  }
  bool Owns(const void* p) const noexcept {
    return static_cast<const char*>(p) >= base && static_cast<const char*>(p) < base + capacity;
  }
  size_t Capacity() const { return capacity; }
  void Reset() { used = 0; }
  static size_t RoundUp(size_t bytes) { return (bytes + 63) & ~size_t(63); }

 private:
  char* base = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  size_t mapped = 0;  // bytes mapped, 0 when the block came from the heap
};
}  // namespace detail

// Hands out room from the builder's block; a mesh array grown past it, or made without one (a
// copy, a mesh put together by hand), lives on the heap.
template <class T>
class vol3D_MeshAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  vol3D_MeshAllocator() noexcept = default;
  explicit vol3D_MeshAllocator(std::shared_ptr<detail::vol3D_MeshStore> s) noexcept : store(std::move(s)) {}
  template <class U>
  vol3D_MeshAllocator(const vol3D_MeshAllocator<U>& other) noexcept : store(other.store) {}

  T* allocate(size_t n) {
    if (store && n <= size_t(-1) / sizeof(T))
      if (void* p = store->Take(n * sizeof(T))) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (!store || !store->Owns(p)) std::allocator<T>().deallocate(p, n);
  }
  // A copy does not keep the builder's block alive.
  vol3D_MeshAllocator select_on_container_copy_construction() const { return {}; }
  friend bool operator==(const vol3D_MeshAllocator& a, const vol3D_MeshAllocator& b) { return a.store == b.store; }
  friend bool operator!=(const vol3D_MeshAllocator& a, const vol3D_MeshAllocator& b) { return a.store != b.store; }

  std::shared_ptr<detail::vol3D_MeshStore> store;
};

// One label's mesh. Flat, tightly packed arrays, ready for buffer uploads.
struct vol3D_IsosurfaceMesh {
  using Floats = std::vector<float, vol3D_MeshAllocator<float>>;
  using Indices = std::vector<uint32_t, vol3D_MeshAllocator<uint32_t>>;

  uint64_t cubeIndex = 255;  // corner pattern of the cube being classified
  size_t vertexCount = 0;
  size_t triangleCount = 0;
  // Vertices are numbered by their edge: memory index of the edge's lower scan end, then axis x,
  // y, z; triangles come in scan order.
  Floats vertices;  // 3 per vertex
  Indices indices;  // 3 per triangle
  Floats normals;   // 3 per vertex, unit length (0 where undefined)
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
  template <class Visit>
  void ForEachEdgeVoxel(size_t z, Visit&& visit) const;
  template <class Visit>
  void ForEachSurfaceCube(size_t z, const uint32_t* meshOf, Visit&& visit);
  static void AddVertex(vol3D_IsosurfaceMesh& mesh, float x, float y, float z, uint32_t& slot);
  static void ComputeNormals(vol3D_IsosurfaceMesh& mesh);

  std::vector<vol3D_IsosurfaceMesh> meshes;
  std::shared_ptr<detail::vol3D_MeshStore> store;  // the meshes' arrays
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
