#pragma once
// The volume view's top-level window. It has no parent: its owner (the slice viewer's canvas)
// deletes it. Closing it by the user only hides it.
#include <wx/frame.h>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <qub/rgb.h>
#include <qub/vector3d.h>

#include "model/isosurface_builder.h"
#include "volume/vol3D_texels.h"

class wxDialog;

namespace pld {

class vol3D_VolVisCanvas;

class vol3D_VolVisFrame : public wxFrame {
 public:
  vol3D_VolVisFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxSize(600, 600), long style = wxDEFAULT_FRAME_STYLE);
  ~vol3D_VolVisFrame() override;

  vol3D_VolVisCanvas* GetCanvas() const { return canvas; }
  wxDialog* GetHelpDialog() const { return helpDialog; }

  // For owners: deletes the frame unless the toolkit already has it scheduled for destruction
  // (a close that could not be vetoed), so that it is deleted exactly once. Hold the frame in a
  // wxWeakRef so that the pointer clears once the toolkit has deleted it. Null does nothing.
  static void Release(vol3D_VolVisFrame* frame);

  // What the slice viewer hands over, without the GL headers (see vol3D_VolVisCanvas).
  // Shows the view and sets OpenGL up, which a window manager may delay until after the return.
  // whenReady runs from the event loop once a delayed set-up has succeeded, so that the owner
  // hands its data over then (what it handed over before is not kept); a view whose delayed
  // set-up fails has said why and destroys itself. false when OpenGL cannot be used and that is
  // known on return.
  bool InitView(std::function<void()> whenReady = {});
  // Whether OpenGL is set up, so that data handed over is kept.
  bool IsReady() const;
  void ResetView();
  // Whether the view holds a volume (a refused one leaves it empty).
  bool HasVolume() const;
  void SetVolumeData(const unsigned char* rgba, const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale);
  void SetVolumeSlices(const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale,
                       const std::function<void(size_t z, unsigned char* rgba)>& fillSlice);
  // The volume in slabs (see vol3D_VolVisCanvas::BeginVolume).
  bool BeginVolume(const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale, vol3D_TexelLayout layout);
  void UploadSlab(size_t z, size_t depth, const unsigned char* texels);
  bool EndVolume();
  void AbortVolume();
  // The layout the owner expects the next volume to need: that of the last one it handed over.
  vol3D_TexelLayout GetLayoutHint() const { return layoutHint; }
  void SetLayoutHint(vol3D_TexelLayout layout) { layoutHint = layout; }
  // The control that takes its keys, its canvas; giving them is the keyboard owner's.
  wxWindow* KeysControl() const;
  void SetIsosurfaces(const std::vector<vol3D_IsosurfaceMesh>& meshes, const qub::Vector3d<float>& translation);
  void SetIsosurfaceColours(bool show, std::vector<qub::RGB_generic<unsigned char>> colours);

 private:
  void OnSetFocus(wxFocusEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnHideBox(wxCommandEvent& event);
  void OnHideClippingPlane(wxCommandEvent& event);
  void OnWhiteBackground(wxCommandEvent& event);
  void OnSaveView(wxCommandEvent& event);
  void OnLoadView(wxCommandEvent& event);
  void OnViewAlongAxis(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  vol3D_VolVisCanvas* canvas = nullptr;
  wxDialog* helpDialog = nullptr;
  vol3D_TexelLayout layoutHint = vol3D_TexelLayout::LuminanceAlpha;
};

}  // namespace pld
