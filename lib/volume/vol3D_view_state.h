#pragma once
// The volume view's camera, clipping plane and slice settings, and the interaction that changes
// them: plain numbers, no GL and no wx GUI, so that the geometry can be checked without a display.
// Matrices are 4 x 4, column-major, as OpenGL takes them.
#include <cstddef>

#include <qub/vector3d.h>

namespace pld {

// A unit vector on the virtual trackball for window point (x, y) in a w x h viewport.
void vol3D_TrackballVector(int x, int y, int w, int h, float out[3]);
// The matrix of a rotation by angle degrees about axis (normalised here), as glRotatef builds it;
// identity for a zero axis.
void vol3D_RotationMatrix(float angle, const float axis[3], float out[16]);
// out = a * b (out may alias neither).
void vol3D_MultiplyMatrix(const float a[16], const float b[16], float out[16]);
// Perspective of 40 degrees vertical field of view, near 0.1, far 50, for a w x h client area.
void vol3D_ProjectionMatrix(int w, int h, double out[16]);
// The 8 x 8 vertex grid of one curved, camera-facing slice: vertex 8i + j.
void vol3D_SliceGrid(float grid[64][3]);

// Texture scale for an RGBA volume of (n + 2) texels per axis (one-texel border) of a frame of
// n voxels with resolution res (voxels per micron): maps the box [-1, 1]^3 onto the interior
// texels with the frame's physical proportions.
qub::Vector3d<float> vol3D_VolumeAspect(const qub::Vector3d<size_t>& n, const qub::Vector3d<float>& res);
// Texture coordinate of model point p for a volume drawn with texture scale aspect.
qub::Vector3d<float> vol3D_TextureCoordinate(const qub::Vector3d<float>& aspect, const qub::Vector3d<float>& p);

// Where label meshes of a frame of n voxels with resolution res go in the volume view: the voxel
// lengths to build them with and the translation to hand over with them. The translation puts
// each voxel centre onto the centre of its texel in the volume drawn from the same frame.
struct vol3D_SurfacePlacement {
  float voxel[3];
  qub::Vector3d<float> translation;
};
vol3D_SurfacePlacement vol3D_PlaceSurfaces(const qub::Vector3d<size_t>& n, const qub::Vector3d<float>& res);

struct vol3D_ViewState {
  enum class Key { Escape, Space, Plus, Minus, Up, Down, Left, Right, Other };

  int numSlices;
  float intensity;
  float threshold;
  bool showBox;
  bool showPlane;
  float background[3];
  bool leftDragging;
  bool rightDragging;
  float lastTrackball[3] = {0, 0, 1};
  float lastY = 0;
  float modelAngle;
  float modelAxis[3];
  float planeAngle;
  float planeAxis[3];
  int pendingRotation;  // 0 none, 1 model, 2 plane
  float eyeZ;
  double clipPlane[4];  // a, b, c recomputed every frame; d is the clip distance
  bool planeMode;
  float modelMatrix[16];
  float planeMatrix[16];
  int viewportWidth = 0;
  int viewportHeight = 0;

  vol3D_ViewState() { ResetView(); }
  void ResetView();

  // Returns whether the key was handled (then the view wants a repaint). Escape is the window's.
  bool OnKey(Key key);
  void LeftDown(int x, int y);
  void LeftUp();
  void RightDown(int y);
  void RightUp();
  // Returns whether a repaint is wanted.
  bool Motion(int x, int y);
  void Leave();
  void SetViewDirection(float eye, const float dir[3], const float up[3]);

  // What one frame draws with. PrepareFrame applies the pending rotation (every frame while it
  // is pending, as the drag protocol expects) and derives the rest.
  struct Frame {
    float modelview[16];  // translate(0, 0, eyeZ) * modelMatrix
    float inverse[16];    // rotation part transposed, translation dropped: eye back to model
    float corners[4][3];  // clipping-plane section in model space
  };
  Frame PrepareFrame();
};

}  // namespace pld
