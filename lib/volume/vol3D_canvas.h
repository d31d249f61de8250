#pragma once
// The volume view's OpenGL canvas: the current 3D image as a stack of textured, camera-facing
// slices with a clipping plane, and one lit surface per label.
// GLEW must come before any other GL header, so include this header before those.
#include <GL/glew.h>
#include <wx/glcanvas.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <qub/rgb.h>
#include <qub/vector3d.h>

#include "model/isosurface_builder.h"
#include "volume/vol3D_slice_cull.h"
#include "volume/vol3D_texels.h"
#include "volume/vol3D_view_state.h"

class wxStatusBar;

namespace pld {

// OpenGL buffers of one label mesh.
struct vol3D_MeshBuffers {
  uint32_t vertexBuffer = 0;
  uint32_t indexBuffer = 0;
  uint32_t normalBuffer = 0;
  uint32_t triangleCount = 0;
  bool hasNormals = false;
  size_t label = 0;
};

// The first status field: what a mouse drag moves.
inline const char* vol3D_ModeText(bool planeMode) { return planeMode ? "Mode: Moving Plane" : "Mode: Moving Object"; }

class vol3D_VolVisCanvas : public wxGLCanvas {
 public:
  vol3D_VolVisCanvas(wxStatusBar* statusBar, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                     long style, const wxString& name, const int* attribList);
  ~vol3D_VolVisCanvas() override;

  // Shows the parent frame, creates the GL context and sets the fixed GL state up once the canvas
  // is realised: a context can only be made current in a realised window, and a window manager
  // realises it only after Show has returned. false, with an error record, when OpenGL 2.0
  // cannot be used and that is known on return; a set-up left waiting tells the ready handler.
  bool Init();
  // Runs once, from the event loop, right after a set-up that Init left waiting, with its result.
  void SetReadyHandler(std::function<void(bool ok)> handler) { readyHandler = std::move(handler); }
  // View settings back to their defaults; leaves the data alone and draws nothing.
  void ResetView();
  void SetupProjection();
  // Draws one frame into the back buffer; the caller has made the context current.
  void Render();

  // Hand-over of data. Each makes the canvas's context current first; none keeps the caller's
  // memory. Without a context (before the set-up has succeeded) nothing is uploaded.
  void SetVolumeData(const unsigned char* rgba, const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale);
  // The same volume, one z-slice at a time: fillSlice(z, bytes) writes the size.x * size.y RGBA
  // texels of slice z, which are uploaded before the next slice is asked for. Only a slice is held
  // in memory besides the texture. Throws std::bad_alloc, before anything changed, when that slice
  // cannot be allocated; an exception of fillSlice leaves no volume.
  void SetVolumeSlices(const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale,
                       const std::function<void(size_t z, unsigned char* rgba)>& fillSlice);
  // A volume handed over in slabs of z-slices, texels in the given layout, so that the caller can
  // build each slab in place and let the toolkit run between slabs. BeginVolume drops the volume
  // shown, checks the size against the implementation's limit and sets up the texture's storage
  // (the old one is written over when size and layout are the same); false, with an error record
  // where the Parts give one, when the view cannot take it. UploadSlab writes depth slices from
  // slice z on. EndVolume shows the volume; false, with an error record, when an upload failed.
  // Until then only the background is drawn; AbortVolume leaves no volume.
  bool BeginVolume(const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale, vol3D_TexelLayout layout);
  void UploadSlab(size_t z, size_t depth, const unsigned char* texels);
  bool EndVolume();
  void AbortVolume();
  // The layout of the texture's storage (that of the last volume begun).
  vol3D_TexelLayout GetTexelLayout() const { return textureLayout; }
  void SetIsosurfaces(const std::vector<vol3D_IsosurfaceMesh>& meshes, const qub::Vector3d<float>& translation);
  void SetIsosurfaceColours(bool show, std::vector<qub::RGB_generic<unsigned char>> colours);

  void SetViewDirection(float eye, float dirX, float dirY, float dirZ, float upX, float upY, float upZ);
  // Ask for a file, then write / read the view.
  void SaveView();
  void LoadView();
  // The same without the dialog; false (after the message box) when the file cannot be used.
  bool SaveView(const wxString& path);
  bool LoadView(const wxString& path);

  vol3D_ViewState& View() { return view; }
  const vol3D_ViewState& View() const { return view; }
  bool HasVolume() const { return hasVolume; }
  // Whether OpenGL is set up and data can be uploaded.
  bool HasContext() const { return glState == GlState::Ready; }
  unsigned int GetTextureName() const { return textureName; }
  const qub::Vector3d<float>& GetTextureScale() const { return textureScale; }
  const std::vector<vol3D_MeshBuffers>& GetMeshBuffers() const { return meshBuffers; }
  const std::vector<qub::RGB_generic<unsigned char>>& GetMeshColours() const { return meshColours; }
  const qub::Vector3d<float>& GetMeshTranslation() const { return meshTranslation; }
  bool GetShowMeshes() const { return showMeshes; }
  // Renders a frame and reads it back (RGB, top row first); empty without a context.
  wxImage Snapshot();

 private:
  void OnSize(wxSizeEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent&) {}
  void OnCreate(wxWindowCreateEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnMouseButton(wxMouseEvent& event);
  void OnMouseMotion(wxMouseEvent& event);
  bool MakeCurrent();
  bool IsRealised() const { return GetXWindow() != 0; }
  // The GL part of Init, in the realised window; sets glState.
  bool SetUpGL();
  // Runs a waiting set-up once the canvas is realised and tells the ready handler.
  void FinishSetUp();
  void DeleteMeshBuffers();
  void ReportFailedUpload();

  qub::Vector3d<float> textureScale{0, 0, 0};
  bool hasVolume = false;
  wxStatusBar* statusBar;
  bool showMeshes = false;
  std::vector<vol3D_MeshBuffers> meshBuffers;
  std::vector<qub::RGB_generic<unsigned char>> meshColours;
  qub::Vector3d<float> meshTranslation{0, 0, 0};
  unsigned int textureName = 0;
  // Size and layout of the texture's storage; a volume of the same kind is written into it in place.
  qub::Vector3d<size_t> textureSize{0, 0, 0};
  vol3D_TexelLayout textureLayout = vol3D_TexelLayout::RGBA;
  bool uploading = false;  // between a successful BeginVolume and EndVolume
  // Largest alpha per brick of the uploaded volume: which quads of the slice stack can show.
  vol3D_AlphaBricks alphaBricks;
  float sliceGrid[64][3];
  wxGLContext* context = nullptr;
  enum class GlState { None, Waiting, Ready, Failed };
  GlState glState = GlState::None;
  std::function<void(bool)> readyHandler;
  vol3D_ViewState view;
};

}  // namespace pld
