#include "controls/hist_graph.h"

#include <gtest/gtest.h>

#include "gui_test.h"
#include "levels_controls_test_support.h"

namespace {

// The topmost bar-coloured (black) row of column x, or -1.
int BarTop(const wxImage& img, int x) {
  for (int y = 0; y < img.GetHeight(); ++y)
    if (img.GetRed(x, y) == 0 && img.GetGreen(x, y) == 0 && img.GetBlue(x, y) == 0) return y;
  return -1;
}

class HistGraphDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    host = new pldtest::ControlHost;
    hist.Init(0, 255, 256);
    graph = new pld::HistGraph<unsigned char>(host, 10004, &hist);
    graph->barColour = *wxBLACK;
    graph->columns = 8;
    graph->rows = 4;
  }
  void TearDown() override { pldtest::DestroyAllTopLevels(); }
  wxImage Draw() {
    return pldtest::Render(260, 72, [this](wxDC& dc) { graph->Draw(dc, 260, 72); });
  }
  // x of the bar of bin i at width 260.
  static int BarX(int i) { return int(float(i) * (256.f / 255.f)) + 2; }
  pldtest::ControlHost* host = nullptr;
  pld::Histogram<unsigned char> hist;
  pld::HistGraph<unsigned char>* graph = nullptr;
};

TEST_F(HistGraphDraw, BarHeightsInBothScales) {
  hist[10] = 1;
  hist[100] = 30;
  hist[255] = 1000;
  const int base = 72 - 2;  // the bars stand on this line
  graph->type = pld::kHistLogarithmic;
  wxImage img = Draw();
  EXPECT_EQ(BarTop(img, BarX(255)), base - 68);  // the largest count fills the height
  EXPECT_EQ(BarTop(img, BarX(10)), base - 1);    // ln 1 = 0, still one pixel
  EXPECT_EQ(BarTop(img, BarX(100)), base - 33);  // ln 30 / ln 1000 * 68 = 33.48
  EXPECT_EQ(BarTop(img, BarX(50)), -1);          // empty bin: no bar

  graph->type = pld::kHistLinear;
  img = Draw();
  EXPECT_EQ(BarTop(img, BarX(255)), base - 68);
  EXPECT_EQ(BarTop(img, BarX(10)), base - 1);  // below half a pixel, still drawn
  EXPECT_EQ(BarTop(img, BarX(100)), base - 2);
  // The grid stays where it was, lines at 33, 66, ... (spacing includes the frame offset).
  EXPECT_NE(img.GetRed(33, 30), 255);
  EXPECT_EQ(img.GetRed(34, 30), 255);
}

TEST_F(HistGraphDraw, DegenerateHistogramsDrawWithoutFault) {
  pld::Histogram<unsigned char> one;
  one.Init(5, 5, 1);
  one[0] = 1;
  graph->SetHistogram(&one);
  const wxImage img = Draw();
  EXPECT_EQ(BarTop(img, 2), 2);  // a single bin of the largest count fills the height
  graph->SetHistogram(nullptr);
  const wxImage none = Draw();
  for (int x = 0; x < none.GetWidth(); ++x) ASSERT_EQ(BarTop(none, x), -1) << x;  // no bar at all
}

}  // namespace
