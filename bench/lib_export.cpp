// Saving from the viewer: a gallery of 20 tiles from a 1024 x 1024 x 100 16-bit frame, and a
// 50-time-point export of 256 x 256 x 32 16-bit 3D data, each beside the time its file writes
// alone take, so that the share of rendering shows. Needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <memory>

#include "mapping/gray_mapping_module.h"
#include "temp_dir.h"
#include "viewer/drwin3d.h"
#include "viewer/export/export_processors.h"
#include "viewer/pld_imagecanvas3d.h"
#include "gui_bench_main.h"

namespace {

using Canvas = pld::pld_ImageBrontelCanvas<unsigned short>;

struct Scene {
  wxFrame* frame = nullptr;
  Canvas* canvas = nullptr;
  std::unique_ptr<pld::pld_GrayMappingModule<unsigned short>> mapper;
};

Scene MakeScene(int sx, int sy, int sz, int count, const wxSize& client) {
  Scene scene;
  auto* image = new hyx::Image4d<unsigned short>();
  image->MakeRoom(sx, sy, sz, count);
  for (int t = 0; t < count; ++t) {
    unsigned short* v = image->GetFirstVoxelAddr(t);
    for (int z = 0; z < sz; ++z)
      for (int y = 0; y < sy; ++y)
        for (int x = 0; x < sx; ++x) *v++ = static_cast<unsigned short>(x * 7 + y * 13 + z * 101 + t * 3);
  }
  pld::HistogramSet<unsigned short> set;
  set.Init(0, 65535, 65536);
  scene.mapper = std::make_unique<pld::pld_GrayMappingModule<unsigned short>>(nullptr, set);
  scene.frame = new wxFrame(nullptr, wxID_ANY, "export", wxPoint(0, 0), wxDefaultSize);
  scene.frame->SetClientSize(client);
  scene.canvas = new Canvas(scene.frame, *scene.mapper, image, true, wxID_ANY, wxDefaultPosition, client);
  scene.frame->Show();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  return scene;
}

Scene& GalleryScene() {
  static Scene scene = MakeScene(1024, 1024, 100, 1, wxSize(1150, 1150));
  return scene;
}

Scene& SequenceScene() {
  static Scene scene = MakeScene(256, 256, 32, 50, wxSize(320, 320));
  return scene;
}

// The records of the saves are not what is measured.
class QuietLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

// 20 slices, 0 to 95 by 5, in 5 columns.
void BM_Gallery20Tiles(benchmark::State& state) {
  Scene& s = GalleryScene();
  const pld::test::TempDir dir;
  const wxString path = wxString::FromUTF8(dir.file(state.range(0) ? "gallery.ics" : "gallery.tif"));
  pld::ExportSaveGalleryView_CanvasProcessor save(s.canvas, 0, 95, 5, false, 5, 10);
  for (auto _ : state) save(path);
}
BENCHMARK(BM_Gallery20Tiles)->Arg(0)->Arg(1)->ArgName("ics")->Unit(benchmark::kMillisecond);

// What a gallery spends per tile before writing: the cut moves and the XY window renders.
void BM_GalleryTileRender(benchmark::State& state) {
  Scene& s = GalleryScene();
  pld::pld_DrWin3d* xy = s.canvas->GetDrWin(pld::pld_PROJECTION_XY);
  const qub::Vector3d<float> c0 = s.canvas->GetGeometry().cut;
  int k = 0;
  for (auto _ : state) {
    s.canvas->ChangeCut(qub::Vector3d<float>(c0.x, c0.y, static_cast<float>(k % 100) + 0.5f));
    xy->RenderBackBuffer();
    benchmark::DoNotOptimize(xy->GetViewImage());
    k += 5;
  }
}
BENCHMARK(BM_GalleryTileRender)->Unit(benchmark::kMillisecond);

// The gallery's file alone: 5 x 4 tiles of 1024 x 1024 with 10-pixel gaps.
void BM_GalleryWriteOnly(benchmark::State& state) {
  const pld::test::TempDir dir;
  const std::string path = dir.file("gallery.tif");
  qub::Image3d<qub::RGB_generic<unsigned char>> image;
  image.MakeRoom(5 * 1034 - 10, 4 * 1034 - 10, 1);
  // Gray ramps like the mapped tiles, so that the file's compression sees similar data.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(image.GetFirstVoxelAddr());
  const std::size_t w = image.GetSizeX();
  for (std::size_t i = 0; i < image.GetNumVoxels(); ++i)
    bytes[3 * i] = bytes[3 * i + 1] = bytes[3 * i + 2] = static_cast<unsigned char>((i % w) * 7 + (i / w) * 13);
  for (auto _ : state) image.SaveImage(path.c_str());
}
BENCHMARK(BM_GalleryWriteOnly)->Unit(benchmark::kMillisecond);

// The export loop of the sequence dialog over 50 time points: save, then step the canvas.
void BM_Sequence50TimePoints(benchmark::State& state) {
  Scene& s = SequenceScene();
  const pld::test::TempDir dir;
  pld::ExportSave3dData_CanvasProcessor save(s.canvas);
  for (auto _ : state) {
    hyx::ImageIterator it = s.canvas->GetImageIterator();
    it.SetRange(0, 49);
    it.SetStep(1);
    it.SetNamePattern("imageXXX.tif");
    s.canvas->UpdateImageIterator(it);
    while (s.canvas->GetTime() != 0) s.canvas->ShowNextImage();
    hyx::ImageIterator working = s.canvas->GetImageIterator();
    for (;;) {
      save(wxString::FromUTF8(dir.file(working.GetFileName())));
      s.canvas->ShowNextImage();
      working.PlayStep();
      if (!working.IsChanged()) break;
    }
    state.PauseTiming();
    // Back to the first time point for the next round.
    s.canvas->UpdateImageIterator(it);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Sequence50TimePoints)->Unit(benchmark::kMillisecond);

// The 50 files alone.
void BM_Sequence50WriteOnly(benchmark::State& state) {
  Scene& s = SequenceScene();
  const pld::test::TempDir dir;
  for (auto _ : state)
    for (int t = 0; t < 50; ++t) {
      char name[32];
      std::snprintf(name, sizeof name, "image%03d.tif", t);
      s.canvas->GetImage()->GetImage(t)->SaveImage(dir.file(name).c_str());
    }
}
BENCHMARK(BM_Sequence50WriteOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return pldbench::RunGuiBenchmarks(argc, argv, [] { delete wxLog::SetActiveTarget(new QuietLog); });
}
