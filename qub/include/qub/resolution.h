#pragma once
// Voxels per micrometre per axis, and which axes the file really gave.
#include <qub/export.h>
#include <qub/vector3d.h>
#include <cmath>
#include <climits>

namespace qub {

class QUB_EXPORT Resolution {
 public:
  // The axes a file gave, one bit each.
  static constexpr unsigned kX = 1, kY = 2, kZ = 4, kAllAxes = 7;

  Resolution() = default;                                            // (0, 0, 0), not defined
  Resolution(const Vector3d<float>& r) : Resolution(r, Valid(r)) {}  // NOLINT: implicit on purpose
  Resolution(const Vector3d<float>& r, bool defined) : m_res(r), m_defined(defined), m_given(defined ? kAllAxes : 0u) {}

  Vector3d<float> GetRes() const { return m_res; }
  void SetRes(const Vector3d<float>& r) { m_res = r; }
  // Every axis given.
  bool IsDefined() const { return m_defined; }
  // true gives every axis. false keeps the axes of a partial calibration; of a whole one it keeps
  // none, since nothing tells which of them would still hold.
  void SetDefined(bool d) {
    if (d || m_given == kAllAxes) SetGivenAxes(d ? kAllAxes : 0u);
  }
  // The axes given, so that a save can claim a plane calibration whatever its value; the others
  // hold stand-ins (x's value, or 1). Defined means all of them.
  unsigned GivenAxes() const { return m_given; }
  void SetGivenAxes(unsigned axes) {
    m_given = axes & kAllAxes;
    m_defined = m_given == kAllAxes;
  }

  // All three axes finite and > 0: usable as a divisor.
  static bool Valid(const Vector3d<float>& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && r.x > 0 && r.y > 0 && r.z > 0;
  }
  bool IsValid() const { return Valid(m_res); }

 private:
  Vector3d<float> m_res{0.f, 0.f, 0.f};
  bool m_defined = false;
  unsigned m_given = 0;
};

namespace detail {
// A zero distance stays 0 even where the resolution is not set (0 / 0 would be NaN).
inline float Div(float v, float s) { return v == 0.f ? 0.f : v / s; }
}  // namespace detail

template <class U>
inline Vector3d<float> PixelsToMicrons(const Vector3d<U>& v, const Resolution& r) {
  const Vector3d<float> s = r.GetRes();
  return {detail::Div(float(v.x), s.x), detail::Div(float(v.y), s.y), detail::Div(float(v.z), s.z)};
}

namespace detail {
// Truncates toward zero; NaN gives 0 and the int range clamps (an out-of-range cast is undefined).
inline int ClampToInt(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483520.f) return INT_MAX;
  if (f <= -2147483648.f) return INT_MIN;
  return static_cast<int>(f);
}
}  // namespace detail

inline Vector3d<int> MicronsToPixels(const Vector3d<float>& m, const Resolution& r) {
  const Vector3d<float> s = r.GetRes();
  return {detail::ClampToInt(m.x * s.x), detail::ClampToInt(m.y * s.y), detail::ClampToInt(m.z * s.z)};
}

}  // namespace qub
