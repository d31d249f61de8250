#include "volume/vol3D_viewfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "temp_dir.h"

namespace {

using pld::vol3D_ViewState;

std::string TempPath(const char* name) {
  static const pld::test::TempDir dir;
  return dir.file(name);
}

TEST(VolumeViewFile, DefaultViewTextAndRoundTrip) {
  vol3D_ViewState v;
  const std::string text = pld::vol3D_FormatView(v);
  EXPECT_EQ(text.rfind("-5.00000000000 1.00000000000 0.00000000000 ", 0), 0u) << text;
  EXPECT_EQ(text.back(), ' ');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  std::istringstream in(text);
  int count = 0;
  for (std::string tok; in >> tok;) ++count;
  EXPECT_EQ(count, 34);

  vol3D_ViewState changed;
  changed.viewportWidth = changed.viewportHeight = 300;
  changed.LeftDown(150, 150);
  changed.Motion(210, 100);
  changed.PrepareFrame();
  changed.planeMode = true;
  changed.LeftDown(150, 150);
  changed.Motion(100, 190);
  changed.PrepareFrame();
  changed.eyeZ = -3.25f;
  changed.clipPlane[3] = 0.123456789;
  const std::string path = TempPath("round.pldview");
  ASSERT_TRUE(pld::vol3D_WriteViewFile(path, changed));
  vol3D_ViewState back;
  back.numSlices = 40;  // not part of the file
  ASSERT_TRUE(pld::vol3D_ReadViewFile(path, back));
  EXPECT_EQ(back.eyeZ, changed.eyeZ);
  EXPECT_NEAR(back.clipPlane[3], changed.clipPlane[3], 1e-11);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(back.modelMatrix[i], changed.modelMatrix[i], 1e-7);
    EXPECT_NEAR(back.planeMatrix[i], changed.planeMatrix[i], 1e-7);
  }
  EXPECT_EQ(back.numSlices, 40);
  std::remove(path.c_str());
}

TEST(VolumeViewFile, ShortOrMalformedFilesChangeOnlyWhatWasRead) {
  struct Case {
    const char* text;
    int taken;
    float eyeZ;
    float model0;
  } cases[] = {
      {"-3", 1, -3, 1},
      {"", 0, -5, 1},
      {"view -3 2", 0, -5, 1},
      {"-3 2abc 7", 2, -3, 2},
      {"  +1.5e0\n0.25", 2, 1.5f, 0.25f},
      {"-3 nan 4", 1, -3, 1},
      {"-3 1e999 4", 1, -3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vol3D_ViewState v;
    EXPECT_EQ(pld::vol3D_ParseView(c.text, v), c.taken);
    EXPECT_EQ(v.eyeZ, c.eyeZ);
    EXPECT_EQ(v.modelMatrix[0], c.model0);
    EXPECT_EQ(v.modelMatrix[5], 1.f);
    EXPECT_EQ(v.clipPlane[3], 1.0);
  }
  // Anything after the 34th number is ignored.
  vol3D_ViewState v;
  std::string text = pld::vol3D_FormatView(v) + "9 9 9";
  EXPECT_EQ(pld::vol3D_ParseView(text, v), 34);
}

TEST(VolumeViewFile, UnwritableOrUnreadablePathsFail) {
  vol3D_ViewState v;
  v.eyeZ = -7;
  EXPECT_FALSE(pld::vol3D_WriteViewFile(TempPath("no/such/dir/x.pldview"), v));
  EXPECT_FALSE(pld::vol3D_ReadViewFile(TempPath("missing.pldview"), v));
  EXPECT_FALSE(pld::vol3D_ReadViewFile(::testing::TempDir(), v));  // a directory
  EXPECT_EQ(v.eyeZ, -7.f);
}

}  // namespace
