#include "volume/vol3D_opengl.h"

#include "volume/vol3D_canvas.h"  // first of the GL headers: GLEW

#include <gtest/gtest.h>
#include <wx/app.h>

#include "gui_test.h"
#include "mapped_libraries.h"
#include "volume/vol3D_frame.h"

namespace {

bool OtherTestsRan() {
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  for (int i = 0; i < run.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *run.GetTestSuite(i);
    for (int k = 0; k < suite.total_test_count(); ++k) {
      const testing::TestInfo* test = suite.GetTestInfo(k);
      if (test != run.current_test_info() && test->result()->start_timestamp() != 0) return true;
    }
  }
  return false;
}

// The test main starts the toolkit as the program does: the toolkit looks for visuals as it opens
// the display. Run alone (as the test suite runs every test), this test sees the process as a
// start leaves it; after other tests of this process, a view they opened may have brought the
// driver in.
TEST(VolumeViewOpenGL, DriverLoadsWithTheFirstViewNotWithTheToolkit) {
  if (!OtherTestsRan()) {
    EXPECT_EQ(pldtest::OpenGLDriverLibraries(), "") << "loaded before any volume view opened";
  }

  auto* frame = new pld::vol3D_VolVisFrame(nullptr, -1, "Volume visualization", wxDefaultPosition, wxSize(200, 200));
  pld::vol3D_VolVisCanvas* canvas = frame->GetCanvas();
  ASSERT_TRUE(frame->InitView());
  // A window manager may lay the frame out after it is shown.
  EXPECT_TRUE(pldtest::PumpUntil([canvas] {
    return canvas->HasContext() && canvas->GetClientSize().x > 5 && canvas->GetClientSize().y > 5;
  }));
  EXPECT_NE(pldtest::OpenGLDriverLibraries(), "");
  canvas->SetupProjection();
  canvas->View().background[0] = 1;
  const wxImage shot = canvas->Snapshot();
  ASSERT_TRUE(shot.IsOk());
  ASSERT_GT(shot.GetWidth(), 5);
  ASSERT_GT(shot.GetHeight(), 5);
  EXPECT_EQ(shot.GetRed(5, 5), 255);
  EXPECT_EQ(shot.GetGreen(5, 5), 0);
  pld::vol3D_VolVisFrame::Release(frame);
  pldtest::DestroyAllTopLevels();
}

}  // namespace
