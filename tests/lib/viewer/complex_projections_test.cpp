// Complex viewers: autofocus projections by the shown part, through the mapping module.
#include "viewer/complex_projections.h"

#include "gui_test.h"
#include "mapping/complex_mapping_module.h"
#include "mapping/mapping_events.h"
#include "viewer/drwin3d.h"
#include "viewer/pld_factories.h"
#include "viewer/pld_imagecanvas3d.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>

#include <complex>
#include <memory>
#include <typeinfo>

namespace pldtest {
namespace {

using C = std::complex<float>;
using Module = pld::pld_ComplexMappingModule<float>;
using Canvas = pld::pld_ImageBrontelCanvas<C>;

// Along z every ray holds (5 + x, y), (x, 9 + y), (1, 1): the real part is largest in slice 0,
// the imaginary part in slice 1.
std::unique_ptr<hyx::Image4d<C>> TwoPeakImage() {
  auto image = std::make_unique<hyx::Image4d<C>>();
  image->MakeRoom(qub::Vector3d<std::size_t>(4, 3, 3), 1);
  for (std::size_t y = 0; y < 3; ++y)
    for (std::size_t x = 0; x < 4; ++x) {
      image->SetVoxel(x, y, 0, 0, C(5.f + x, float(y)));
      image->SetVoxel(x, y, 1, 0, C(float(x), 9.f + y));
      image->SetVoxel(x, y, 2, 0, C(1.f, 1.f));
    }
  return image;
}

class ComplexViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = pld::pld_CreateImage3dFrame(TwoPeakImage().release(), true, nullptr, wxID_ANY, "complex", wxPoint(30, 30));
    frame->Show();
    ASSERT_TRUE(PumpUntilOnScreen(frame));
    canvas = dynamic_cast<Canvas*>(frame->GetCanvas());
    module = dynamic_cast<Module*>(frame->GetEventHandler());
    ASSERT_TRUE(canvas && module);
  }
  void TearDown() override { DestroyAllTopLevels(); }
  void ChoosePart(int part) {
    wxCommandEvent event(wxEVT_MENU, module->GetMenuId(0) + pld::kMapFirstPart + part);
    event.SetInt(1);
    frame->ProcessWindowEvent(event);
    ASSERT_EQ(module->GetShowMode(), part);
  }
  void DrawXY() {
    const wxSize s = canvas->GetDrWin(pld::pld_PROJECTION_XY)->GetClientSize();
    wxBitmap bmp(s.x, s.y, 24);
    wxMemoryDC dc(bmp);
    canvas->Draw(dc, pld::pld_PROJECTION_XY);
  }
  unsigned long Projections() const { return canvas->GetDrawCounters().autofocus[0]; }

  pld::pld_BrontelFrame* frame = nullptr;
  Canvas* canvas = nullptr;
  Module* module = nullptr;
};

TEST_F(ComplexViewer, ProjectionFollowsTheShownPart) {
  const hyx::Image4d<C>& image = *canvas->GetImage();
  qub::Image3d<C> af;
  pld::MyGet_AF_XY(*image.GetImage(0), af, *module);
  EXPECT_EQ(af.GetVoxel(2, 1, 0), C(7, 1));  // real part shown first
  ChoosePart(Module::IMAGINARY);
  pld::MyGet_AF_XY(*image.GetImage(0), af, *module);
  EXPECT_EQ(af.GetVoxel(2, 1, 0), C(2, 10));
  pld::MyGet_AF_YZ(*image.GetImage(0), af, *module);
  EXPECT_EQ(af.GetSize(), qub::Vector3d<std::size_t>(1, 3, 3));
  EXPECT_EQ(af.GetVoxel(0, 2, 1), C(0, 11));  // the first of the rays' equal imaginary parts

  // A mapper of its own shows the real part, and the projection follows it.
  struct Other : pld::pld_Mapper<C> {
    void Map(const C*, pld::Buffer2d<qub::RGB_generic<unsigned char>>&) const override {}
  } other;
  qub::Image3d<C> real;
  ChoosePart(Module::REAL);
  pld::MyGet_AF_XZ(*image.GetImage(0), real, *module);
  pld::MyGet_AF_XZ(*image.GetImage(0), af, other);
  EXPECT_EQ(af.GetVoxelData().size(), real.GetVoxelData().size());
  for (std::size_t i = 0; i < af.GetVoxelData().size(); ++i) EXPECT_EQ(af.GetVoxel(i), real.GetVoxel(i)) << i;
}

// The cached projection was picked by the part shown before: switching parts computes it again,
// and so does switching back; a plain mapping change does not.
TEST_F(ComplexViewer, SwitchingThePartRecomputesTheShownProjection) {
  canvas->ChangeContent(pld::pld_CONTENT_AUTOFOCUS, pld::pld_PROJECTION_XY);
  DrawXY();
  ASSERT_EQ(Projections(), 1u);
  ChoosePart(Module::IMAGINARY);
  DrawXY();
  EXPECT_EQ(Projections(), 2u);
  pld::pld_MappingEvent same(true);
  canvas->MappingChanged(same);
  DrawXY();
  EXPECT_EQ(Projections(), 2u);
  ChoosePart(Module::REAL);
  DrawXY();
  EXPECT_EQ(Projections(), 3u);
}

}  // namespace
}  // namespace pldtest
