#pragma once
// Small fixtures for the model tests: a recorder of reports, a temporary directory and
// in-memory frames and sequences.
#include "model/pld_image4d.h"
#include "model/report.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>
#include <qub/image3d.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>
#include "temp_dir.h"

namespace model_test {

// Records every report while it lives.
class ReportRecorder {
 public:
  ReportRecorder() {
    m_previous = pld::SetReportSink([this](const pld::ReportRecord& r) { records.push_back(r); });
  }
  ~ReportRecorder() { pld::SetReportSink(m_previous); }
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  // Texts of the logged records of one severity, in order.
  std::vector<std::string> Logged(pld::Severity s) const {
    std::vector<std::string> out;
    for (const auto& r : records)
      if (r.logged && r.severity == s) out.push_back(r.text);
    return out;
  }
  size_t MessageBoxes() const {
    size_t n = 0;
    for (const auto& r : records) n += r.messageBox ? 1 : 0;
    return n;
  }

  std::vector<pld::ReportRecord> records;

 private:
  pld::ReportSink m_previous;
};

using TempDir = pld::test::TempDir;

inline const qub::Vector3d<float> kOffset(1.5f, -2.25f, 0.5f);
inline const qub::Resolution kRes(qub::Vector3d<float>(2.f, 4.f, 0.5f));

// A frame whose voxel i is value(i).
template <class T>
qub::Image3d<T> Frame(size_t x, size_t y, size_t z, const std::function<T(size_t)>& value,
                      const qub::Vector3d<float>& offset = kOffset, const qub::Resolution& res = kRes) {
  qub::Image3d<T> f(&offset, &res);
  f.MakeRoom(x, y, z);
  for (size_t i = 0; i < f.GetNumVoxels(); ++i) f.SetVoxel(i, value(i));
  return f;
}

// A consistent sequence of t frames; frame k's voxel i is value(i, k). Extremes are current.
template <class T>
void Fill(hyx::Image4d<T>& img, size_t x, size_t y, size_t z, size_t t, const std::function<T(size_t, size_t)>& value) {
  img.SetOffset(kOffset);
  img.SetResolution(kRes);
  img.MakeRoom(x, y, z, t);
  for (size_t k = 0; k < t; ++k)
    for (size_t i = 0; i < img.GetFrameSize(); ++i) img.SetVoxel(i, k, value(i, k));
  img.UpdateMinMaxValues();
}

// Runs f and checks that it throws qub::InternalException with exactly this text.
inline void ExpectInternal(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception; expected \"" << text << "\"";
  } catch (const qub::InternalException& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

inline wxArrayString Names(const std::vector<std::string>& names) {
  wxArrayString out;
  for (const auto& n : names) out.Add(wxString::FromUTF8(n.c_str()));
  return out;
}

}  // namespace model_test
