#pragma once
// What the save tests share: a log target that keeps the records, and reading saved RGB
// pictures back.
#include <gtest/gtest.h>
#include <qub/image3d.h>
#include <qub/rgb.h>

#include <wx/image.h>
#include <wx/log.h>

#include <string>
#include <vector>

namespace pldtest {

class RecordingLog : public wxLog {
 public:
  struct Record {
    wxLogLevel level;
    std::string text;
  };
  std::vector<Record> records;
  std::vector<std::string> Errors() const;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    records.push_back({level, msg.ToStdString()});
  }
};

// Installs a RecordingLog for the scope.
class LogScope {
 public:
  LogScope() : m_previous(wxLog::SetActiveTarget(&log)) {}
  ~LogScope() { wxLog::SetActiveTarget(m_previous); }
  RecordingLog log;

 private:
  wxLog* m_previous;
};

using RgbFrame = qub::Image3d<qub::RGB_generic<unsigned char>>;

// A saved RGB picture as a wxImage (one z plane).
wxImage ReadPicture(const std::string& path);
// The w x h block at (x, y) of picture.
wxImage Block(const wxImage& picture, int x, int y, int w, int h);
// Whether every pixel of the w x h block at (x, y) is white.
bool AllWhite(const wxImage& picture, int x, int y, int w, int h);
// Pixel-by-pixel equality with the first differing pixel in the message.
::testing::AssertionResult SamePixels(const wxImage& a, const wxImage& b);

}  // namespace pldtest
