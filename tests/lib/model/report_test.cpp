// The report seam without a sink: records reach the wx log, boxes the box hook.
#include "model/report.h"

#include <qub/read_warning.h>

#include <gtest/gtest.h>
#include <wx/log.h>

#include <string>
#include <utility>
#include <vector>

#include "model_test_support.h"

namespace {

using pld::ReportRecord;
using pld::Severity;

// The active log target while it lives: keeps level and text of every record.
class LogRecorder : public wxLog {
 public:
  // Installs this object as wxLog's active target and keeps the one it replaced; the destructor
  // puts that one back, so each test leaves the log target as it found it.
  LogRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
  ~LogRecorder() override { wxLog::SetActiveTarget(m_previous); }
  std::vector<std::pair<wxLogLevel, std::string>> records;
  std::vector<std::string> functions;

 protected:
  // wxLog calls this once for each record that reaches the target. The text is kept as UTF-8 so
  // tests can compare std::string, and a record without a function name is stored as an empty
  // string.
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
    records.emplace_back(level, msg.utf8_string());
    functions.emplace_back(info.func ? info.func : "");
  }

 private:
  wxLog* m_previous;
};

// The box hook while it lives.
struct BoxRecorder {
  BoxRecorder() {
    // The hook copies each boxed record, and the hook it replaced is kept so the destructor can
    // reinstall it.
    previous = pld::SetMessageBoxHook([this](const ReportRecord& r) { boxes.push_back(r); });
  }
  ~BoxRecorder() { pld::SetMessageBoxHook(previous); }
  std::vector<ReportRecord> boxes;
  pld::MessageBoxHook previous;
};

using Logged = std::vector<std::pair<wxLogLevel, std::string>>;

TEST(Report, WithoutASinkRecordsReachTheWxLogAtTheirSeverity) {
  LogRecorder log;
  BoxRecorder box;
  pld::Report(Severity::Debug, "details");
  pld::Report(Severity::Message, "Disabling constant real part");
  pld::Report(Severity::Warning, "replaced by zeros");
  pld::Report(Severity::Error, "broken");
  // Each Severity arrives at the wx level of the same name, and the function name shows that the
  // record is raised from within pld::Report.
  EXPECT_EQ(log.records, (Logged{{wxLOG_Debug, "details"},
                                 {wxLOG_Message, "Disabling constant real part"},
                                 {wxLOG_Warning, "replaced by zeros"},
                                 {wxLOG_Error, "broken"}}));
  EXPECT_EQ(log.functions.at(0), "pld::Report");
  // No box was asked for, so the hook sees nothing.
  EXPECT_TRUE(box.boxes.empty());
}

TEST(Report, BoxesGoThroughTheHookExceptLoggedErrors) {
  LogRecorder log;
  BoxRecorder box;
  // With the box flag set, an error becomes only a log record, while a warning is both logged and
  // boxed; ShowMessageBox reaches only the hook and carries its caption.
  pld::Report(Severity::Error, "an error the log target shows", true);
  pld::Report(Severity::Warning, "logged and boxed", true);
  pld::ShowMessageBox(Severity::Warning, "boxed alone", "Warning");
  EXPECT_EQ(log.records, (Logged{{wxLOG_Error, "an error the log target shows"}, {wxLOG_Warning, "logged and boxed"}}));
  ASSERT_EQ(box.boxes.size(), 2u);
  EXPECT_EQ(box.boxes[0].text, "logged and boxed");
  EXPECT_EQ(box.boxes[1].text, "boxed alone");
  EXPECT_EQ(box.boxes[1].caption, "Warning");
}

TEST(Report, WithoutAHookABoxAloneBecomesALogRecord) {
  LogRecorder log;
  // With the hook cleared, ShowMessageBox falls back to a log record at its severity. The previous
  // hook is reinstalled before the check, so a failed expectation cannot leave the hook cleared.
  const pld::MessageBoxHook previous = pld::SetMessageBoxHook(nullptr);
  pld::ShowMessageBox(Severity::Warning, "boxed alone", "Warning");
  pld::SetMessageBoxHook(previous);
  EXPECT_EQ(log.records, (Logged{{wxLOG_Warning, "boxed alone"}}));
}

TEST(Report, ASinkTakesEverythingUntilTheDefaultIsRestored) {
  LogRecorder log;
  {
    // While the recorder lives it takes every record, box flag included, and the wx log gets
    // nothing; once its scope ends, records reach the log again.
    model_test::ReportRecorder recorder;
    pld::Report(Severity::Warning, "to the recorder", true);
    ASSERT_EQ(recorder.records.size(), 1u);
    EXPECT_TRUE(recorder.records[0].messageBox);
  }
  EXPECT_TRUE(log.records.empty());
  pld::Report(Severity::Warning, "to the log again");
  EXPECT_EQ(log.records, (Logged{{wxLOG_Warning, "to the log again"}}));
}

// The image layer's warnings about files it still reads arrive as warnings, without a box.
TEST(Report, ReadWarningsOfTheImageLayerAreWarnings) {
  model_test::ReportRecorder recorder;
  // Setting a handler returns the one it replaces, so a brief swap to null yields the handler the
  // report layer installed; it is called directly and then reinstalled.
  const qub::ReadWarningHandler installed = qub::SetReadWarningHandler(nullptr);
  ASSERT_TRUE(installed);
  installed("stack.tif: the voxel size in its OME-XML description cannot be used (malformed XML)");
  qub::SetReadWarningHandler(installed);
  EXPECT_EQ(
      recorder.Logged(Severity::Warning),
      std::vector<std::string>{"stack.tif: the voxel size in its OME-XML description cannot be used (malformed XML)"});
  EXPECT_EQ(recorder.MessageBoxes(), 0u);
}

}  // namespace
