/*
 * Geometry helpers for the volume view and its interaction state. The free functions build
 * trackball vectors, column-major rotation, product and projection matrices, the curved slice
 * grid, the texture scale and the placement of label meshes. Mouse and key handlers on
 * vol3D_ViewState only record drag flags, offsets and a pending rotation axis and angle.
 * PrepareFrame, run once per drawn frame, folds a pending rotation into the model or plane matrix
 * and derives the modelview, its inverse and the clipping-plane section. LeftUp and Leave clear
 * the pending rotation so that later frames stop applying it.
 */
#include "volume/vol3D_view_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pld {
namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr double kPi = 3.14159265358979323846;

// out is written while a and b are still read, so it must not alias either.
void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

void vol3D_TrackballVector(int x, int y, int w, int h, float out[3]) {
  if (w <= 0 || h <= 0) {  // no viewport known yet: the centre of the ball
    out[0] = 0;
    out[1] = 0;
    out[2] = 1;
    return;
  }
  // Maps the point to [-1, 1] with y pointing up. Outside the unit disc, m stops at 1 and pz
  // becomes cos(pi/2) = 0. Example: the centre gives (0, 0, 1); a corner gives d ≈ 1.41 and pz =
  // 0, normalised to (±0.707, ±0.707, 0).
  const float px = float((2.0 * x - w) / w);
  const float py = float((h - 2.0 * y) / double(h));
  const float d = std::sqrt(px * px + py * py);
  const float m = d < 1 ? d : 1;
  const float pz = float(std::cos(m * kPi / 2));
  const float n = float(1.0 / std::sqrt(px * px + py * py + pz * pz));
  out[0] = px * n;
  out[1] = py * n;
  out[2] = pz * n;
}

void vol3D_RotationMatrix(float angle, const float axis[3], float out[16]) {
  // A zero or non-finite axis length, including one from NaN components, or a zero angle leaves
  // the identity.
  std::memcpy(out, kIdentity, sizeof kIdentity);
  const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (len == 0 || angle == 0 || !std::isfinite(len)) return;
  const float x = axis[0] / len, y = axis[1] / len, z = axis[2] / len;
  const float rad = float(angle * kPi / 180.0);
  const float c = std::cos(rad), s = std::sin(rad), k = 1 - c;
  // Rodrigues' formula in column-major order: out[4] is row 0 of column 1.
  out[0] = x * x * k + c;
  out[4] = x * y * k - z * s;
  out[8] = x * z * k + y * s;
  out[1] = y * x * k + z * s;
  out[5] = y * y * k + c;
  out[9] = y * z * k - x * s;
  out[2] = x * z * k - y * s;
  out[6] = y * z * k + x * s;
  out[10] = z * z * k + c;
}

void vol3D_MultiplyMatrix(const float a[16], const float b[16], float out[16]) {
  // Element (row, col) is stored at col * 4 + row.
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
      out[col * 4 + row] = s;
    }
}

void vol3D_ProjectionMatrix(int w, int h, double out[16]) {
  std::fill(out, out + 16, 0.0);
  // cot(20°) gives the 40° vertical field. Example: 800 x 600 gives out[0] = f / 1.333.
  const double f = 1.0 / std::tan(20.0 * kPi / 180.0);
  const double aspect = (w > 0 && h > 0) ? double(w) / double(h) : 1.0;  // empty window: square
  out[0] = f / aspect;
  out[5] = f;
  out[10] = (50 + 0.1) / (0.1 - 50);
  out[11] = -1;
  out[14] = 2 * 50 * 0.1 / (0.1 - 50);
}

void vol3D_SliceGrid(float grid[64][3]) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // Each vertex takes the unit direction through (b, a, 0.5), doubles its x and y, and uses 1
      // minus its z. Example: i = j = 0 gives r = 0.866 and v = (-1.155, -1.155, 0.423).
      const float a = float(i) / 7 - 0.5f, b = float(j) / 7 - 0.5f;
      const float r = std::sqrt(b * b + a * a + 0.25f);
      float* v = grid[8 * i + j];
      v[0] = b * (1 / r) * 2;
      v[1] = a * (1 / r) * 2;
      v[2] = 1 - (1 / r) * 0.5f;
    }
}

qub::Vector3d<float> vol3D_VolumeAspect(const qub::Vector3d<size_t>& n, const qub::Vector3d<float>& res) {
  // A zero size, or a non-positive or NaN resolution, gives a zero scale.
  if (n.x == 0 || n.y == 0 || n.z == 0 || !(res.x > 0 && res.y > 0 && res.z > 0)) return {0, 0, 0};
  const float X = float(n.x + 2), Y = float(n.y + 2), Z = float(n.z + 2);
  const float a = X * res.y / Y;
  const float b = X * res.z / Z;
  const float t1 = float(n.y) / Y / a;
  const float t2 = float(n.x) / X / res.x;
  const float t3 = float(n.z) / Z / b;
  // The largest ratio makes the longest physical axis fill the interior. Example: n = (10, 10, 10)
  // and res = 1 give M = 10/12 and a result of (0.833, 0.833, 0.417). p.x = 1 then maps to 11/12,
  // the outer edge of the last interior texel.
  const float M = std::max({t1, t2, t3});
  return {M * res.x, M * a, 0.5f * M * b};
}

qub::Vector3d<float> vol3D_TextureCoordinate(const qub::Vector3d<float>& aspect, const qub::Vector3d<float>& p) {
  // The z term has no 0.5 factor because VolumeAspect already halved aspect.z.
  return {0.5f + 0.5f * aspect.x * p.x, 0.5f + 0.5f * aspect.y * p.y, 0.5f + aspect.z * p.z};
}

vol3D_SurfacePlacement vol3D_PlaceSurfaces(const qub::Vector3d<size_t>& n, const qub::Vector3d<float>& res) {
  vol3D_SurfacePlacement p{{0, 0, 0}, {0, 0, 0}};
  if (n.x == 0 || n.y == 0 || n.z == 0 || !(res.x > 0 && res.y > 0 && res.z > 0)) return p;
  const float ex = float(n.x) / res.x, ey = float(n.y) / res.y, ez = float(n.z) / res.z;
  // The longest physical extent spans the two units of [-1, 1]. Example: n = (10, 20, 10) and res
  // = 1 give voxel 0.1 on every axis, x translation -0.45 and y translation -0.95.
  const float M = std::max({ex, ey, ez});
  p.voxel[0] = 2 / (M * res.x);
  p.voxel[1] = 2 / (M * res.y);
  p.voxel[2] = 2 / (M * res.z);
  // The builder puts voxel centres at integer multiples of the voxel length; the volume's texel
  // centres lie half a voxel inside its box, hence n - 1 and not n.
  p.translation = {float(n.x - 1) * p.voxel[0] * -0.5f, float(n.y - 1) * p.voxel[1] * -0.5f,
                   float(n.z - 1) * p.voxel[2] * -0.5f};
  return p;
}

// Neither the viewport size nor lastTrackball is reset here.
void vol3D_ViewState::ResetView() {
  numSlices = 100;
  intensity = 0.5f;
  threshold = 0.5f;
  showBox = true;
  showPlane = true;
  background[0] = background[1] = background[2] = 0;
  leftDragging = rightDragging = false;
  modelAngle = planeAngle = 0;
  modelAxis[0] = 1;
  modelAxis[1] = 0;
  modelAxis[2] = 0;
  planeAxis[0] = 1;
  planeAxis[1] = 0;
  planeAxis[2] = 0;
  pendingRotation = 0;
  eyeZ = -5;
  clipPlane[0] = 1;
  clipPlane[1] = 0;
  clipPlane[2] = 0;
  clipPlane[3] = 1;
  planeMode = false;
  std::memcpy(modelMatrix, kIdentity, sizeof kIdentity);
  std::memcpy(planeMatrix, kIdentity, sizeof kIdentity);
}

bool vol3D_ViewState::OnKey(Key key) {
  constexpr float kStep = 1.0f / 32;
  switch (key) {
    case Key::Space:
      planeMode = !planeMode;
      return true;
    case Key::Plus:
      numSlices += 10;
      return true;
    case Key::Minus:
      // Slices never go below 0 and have no upper bound. Intensity and threshold stay within [0,
      // 1].
      numSlices = std::max(0, numSlices - 10);
      return true;
    case Key::Up:
      intensity = std::min(1.0f, intensity + kStep);
      return true;
    case Key::Down:
      intensity = std::max(0.0f, intensity - kStep);
      return true;
    case Key::Right:
      threshold = std::min(1.0f, threshold + kStep);
      return true;
    case Key::Left:
      threshold = std::max(0.0f, threshold - kStep);
      return true;
    default:
      return false;
  }
}

void vol3D_ViewState::LeftDown(int x, int y) {
  leftDragging = true;
  // The matrix to rotate is chosen at the press. Motion then supplies the axis and angle.
  pendingRotation = planeMode ? 2 : 1;
  vol3D_TrackballVector(x, y, viewportWidth, viewportHeight, lastTrackball);
}

void vol3D_ViewState::LeftUp() {
  leftDragging = false;
  pendingRotation = 0;
  // Zeroing the angles leaves no turn for a later frame to apply.
  modelAngle = planeAngle = 0;
}

void vol3D_ViewState::RightDown(int y) {
  // A repeated press must not move the reference y during a drag.
  if (rightDragging) return;
  rightDragging = true;
  lastY = float(y);
}

void vol3D_ViewState::RightUp() { rightDragging = false; }

bool vol3D_ViewState::Motion(int x, int y) {
  bool repaint = false;
  if (leftDragging) {
    float v[3];
    vol3D_TrackballVector(x, y, viewportWidth, viewportHeight, v);
    const float d[3] = {v[0] - lastTrackball[0], v[1] - lastTrackball[1], v[2] - lastTrackball[2]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The chord between successive trackball vectors, times 90, gives degrees: a chord of 0.1 is
    // 9°. Each motion replaces the angle instead of adding to it.
    const float angle = float(double(len) * 90.0);
    float axis[3];
    Cross(lastTrackball, v, axis);
    float* storeAxis = planeMode ? planeAxis : modelAxis;
    (planeMode ? planeAngle : modelAngle) = angle;
    std::copy(axis, axis + 3, storeAxis);
    std::copy(v, v + 3, lastTrackball);
    repaint = true;
  }
  if (rightDragging) {
    // 100 pixels of vertical drag move the eye, or the plane distance, by 1.
    const float dy = float(y) - lastY;
    lastY = float(y);
    if (planeMode)
      clipPlane[3] -= double(dy * 0.01f);
    else
      eyeZ += dy * 0.01f;
    repaint = true;
  }
  return repaint;
}

void vol3D_ViewState::Leave() {
  leftDragging = rightDragging = false;
  pendingRotation = 0;
  modelAngle = planeAngle = 0;
}

// s and u are not normalised. The result is a pure rotation only when dir and up are unit length
// and perpendicular.
void vol3D_ViewState::SetViewDirection(float eye, const float dir[3], const float up[3]) {
  float s[3], u[3];
  Cross(dir, up, s);
  Cross(s, dir, u);
  std::fill(modelMatrix, modelMatrix + 16, 0.0f);
  for (int i = 0; i < 3; ++i) {
    // The rows are s, u and -dir, as a look-at matrix lays them out.
    modelMatrix[4 * i] = s[i];
    modelMatrix[4 * i + 1] = u[i];
    modelMatrix[4 * i + 2] = -dir[i];
  }
  modelMatrix[15] = 1;
  eyeZ = eye;
}

vol3D_ViewState::Frame vol3D_ViewState::PrepareFrame() {
  Frame f;
  float tmp[16], r[16];
  if (pendingRotation == 1) {
    vol3D_RotationMatrix(modelAngle, modelAxis, r);
    vol3D_MultiplyMatrix(r, modelMatrix, tmp);
    std::memcpy(modelMatrix, tmp, sizeof tmp);
  }
  float translate[16];
  std::memcpy(translate, kIdentity, sizeof kIdentity);
  // The translation goes on the left, so the model turns about its own origin before it is moved
  // to eyeZ.
  translate[14] = eyeZ;
  vol3D_MultiplyMatrix(translate, modelMatrix, f.modelview);
  const float* M = f.modelview;
  std::memcpy(f.inverse, M, sizeof f.inverse);
  // Transposing an orthonormal rotation inverts it. With the translation dropped, the inverse maps
  // directions only.
  std::swap(f.inverse[1], f.inverse[4]);
  std::swap(f.inverse[2], f.inverse[8]);
  std::swap(f.inverse[6], f.inverse[9]);
  f.inverse[12] = f.inverse[13] = f.inverse[14] = 0;
  if (pendingRotation == 2) {
    const float* a = planeAxis;
    // The trackball axis is in eye space. Multiplying by the transposed rotation of M brings it
    // into model space, so the plane turns as seen on screen.
    const float am[3] = {M[0] * a[0] + M[1] * a[1] + M[2] * a[2], M[4] * a[0] + M[5] * a[1] + M[6] * a[2],
                         M[8] * a[0] + M[9] * a[1] + M[10] * a[2]};
    vol3D_RotationMatrix(planeAngle, am, r);
    vol3D_MultiplyMatrix(r, planeMatrix, tmp);
    std::memcpy(planeMatrix, tmp, sizeof tmp);
  }
  // The normal is minus the first column of planeMatrix. The clip distance keeps whatever the
  // reset or a right drag set.
  for (int i = 0; i < 3; ++i) clipPlane[i] = -double(planeMatrix[i]);
  const float* n = planeMatrix;
  const float* u = planeMatrix + 4;
  const float* v = planeMatrix + 8;
  const double d = clipPlane[3];
  // The section is a square of half-width 0.8, centred at distance d along the normal and spanned
  // by the second and third columns.
  const float c[3] = {float(d * n[0]), float(d * n[1]), float(d * n[2])};
  const float st[4][2] = {{-0.8f, -0.8f}, {-0.8f, 0.8f}, {0.8f, -0.8f}, {0.8f, 0.8f}};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 3; ++i) f.corners[k][i] = c[i] + st[k][0] * u[i] + st[k][1] * v[i];
  return f;
}

}  // namespace pld
