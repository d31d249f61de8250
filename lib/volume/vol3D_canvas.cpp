/*
 * Draws a volume as a stack of view-aligned slices that sample one OpenGL 3D texture, blended back
 * to front, with optional isosurface meshes, the box edges and the cut plane on top. GL set-up
 * runs in stages: Init makes the context and waits in GlState::Waiting until the window is
 * realised, then OnCreate or the first paint queue FinishSetUp, which calls SetUpGL and tells
 * readyHandler. A volume arrives as BeginVolume, any number of UploadSlab calls, then EndVolume or
 * AbortVolume. The uploading flag gates the slabs and hasVolume gates drawing. The view state
 * holds the camera and the settings that the input handlers change and Render reads, and
 * alphaBricks keeps the per-brick alpha maxima that let Render skip quads nothing visible can come
 * from.
 */
#include "volume/vol3D_canvas.h"

#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <cstring>
#include <future>

#include "volume/vol3D_slice_cull.h"
#include "volume/vol3D_viewfile.h"

namespace pld {

vol3D_VolVisCanvas::vol3D_VolVisCanvas(wxStatusBar* statusBar_, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                       const wxSize& size, long style, const wxString& name, const int* attribList)
    : wxGLCanvas(parent, id, attribList, pos, size, style | wxFULL_REPAINT_ON_RESIZE, name, wxNullPalette),
      statusBar(statusBar_) {
  // wxFULL_REPAINT_ON_RESIZE, added to the style above, makes a resize repaint the whole canvas,
  // which the projection set up in OnSize needs.
  Bind(wxEVT_SIZE, &vol3D_VolVisCanvas::OnSize, this);
  Bind(wxEVT_PAINT, &vol3D_VolVisCanvas::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &vol3D_VolVisCanvas::OnEraseBackground, this);
  Bind(wxEVT_CREATE, &vol3D_VolVisCanvas::OnCreate, this);
  Bind(wxEVT_CHAR, &vol3D_VolVisCanvas::OnChar, this);
  Bind(wxEVT_LEFT_DOWN, &vol3D_VolVisCanvas::OnMouseButton, this);
  Bind(wxEVT_LEFT_UP, &vol3D_VolVisCanvas::OnMouseButton, this);
  Bind(wxEVT_RIGHT_DOWN, &vol3D_VolVisCanvas::OnMouseButton, this);
  Bind(wxEVT_RIGHT_UP, &vol3D_VolVisCanvas::OnMouseButton, this);
  Bind(wxEVT_MOTION, &vol3D_VolVisCanvas::OnMouseMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &vol3D_VolVisCanvas::OnMouseMotion, this);
  ResetView();
  // Fills the 8 x 8 vertex grid that Render indexes as 8 * i + j to build each slice's 7 x 7
  // quads.
  vol3D_SliceGrid(sliceGrid);
}

vol3D_VolVisCanvas::~vol3D_VolVisCanvas() {
  // GL names belong to the context: free them in it, or let the context take them along.
  if (MakeCurrent()) {
    glDeleteTextures(1, &textureName);
    textureSize = {0, 0, 0};
    DeleteMeshBuffers();
  }
  // The context goes only after the names in it have been freed above.
  delete context;
}

// False until SetUpGL has succeeded, so every method that goes through it does nothing before
// set-up or after a failed one.
bool vol3D_VolVisCanvas::MakeCurrent() { return glState == GlState::Ready && SetCurrent(*context); }

void vol3D_VolVisCanvas::DeleteMeshBuffers() {
  // A GLEW entry point that stays null when the driver has no buffer objects; then no mesh buffers
  // were made either.
  if (!glDeleteBuffers) return;
  for (const auto& r : meshBuffers) {
    const GLuint names[3] = {r.vertexBuffer, r.indexBuffer, r.normalBuffer};
    glDeleteBuffers(3, names);
  }
}

// Returns true when GL is ready or still waiting for the window to be realised, and false once
// set-up has failed. A call after set-up only shows the frame again.
bool vol3D_VolVisCanvas::Init() {
  if (wxWindow* frame = GetParent()) frame->Show(true);
  if (!context) context = new wxGLContext(this);
  if (glState == GlState::None) glState = GlState::Waiting;
  if (glState != GlState::Waiting) return glState == GlState::Ready;
  // Without a window manager Show has realised the window; with one, that follows once the
  // window manager has answered, and OnCreate or the first paint finish the set-up.
  return IsRealised() ? SetUpGL() : true;
}

void vol3D_VolVisCanvas::OnCreate(wxWindowCreateEvent& event) {
  event.Skip();
  // From the event loop, not inside the toolkit's realise handling: the ready handler may hand
  // data over under a busy message.
  if (event.GetEventObject() == this) CallAfter(&vol3D_VolVisCanvas::FinishSetUp);
}

void vol3D_VolVisCanvas::FinishSetUp() {
  // Both OnCreate and every paint while Waiting can queue this; the first call to run leaves the
  // state Ready or Failed, so the rest return here and the handler hears once by this path.
  if (glState != GlState::Waiting || !IsRealised()) return;
  const bool ok = SetUpGL();
  if (readyHandler) readyHandler(ok);
  Refresh();
}

bool vol3D_VolVisCanvas::SetUpGL() {
  // Failed first, so every early return below leaves it Failed and Init does not try again.
  glState = GlState::Failed;
  GLenum err = SetCurrent(*context) ? glewInit() : GLenum(GLEW_ERROR_NO_GL_VERSION);
  // An EGL-based toolkit build leaves GLEW without a GLX display, yet the entry points load.
  if (err == GLEW_ERROR_NO_GLX_DISPLAY) err = GLEW_OK;
  if (err != GLEW_OK) {
    wxLogError("Unable to init GLEW.");
    return false;
  }
  auto glString = [](GLenum which) {
    const GLubyte* s = glGetString(which);
    return s ? wxString(reinterpret_cast<const char*>(s), wxConvLibc) : wxString();
  };
  wxLogMessage("Starting OpenGL window");
  wxLogMessage("Vendor: %s", glString(GL_VENDOR));
  wxLogMessage("Renderer: %s", glString(GL_RENDERER));
  wxLogMessage("Version: %s", glString(GL_VERSION));
  if (!GLEW_VERSION_2_0) {
    wxLogError("OpenGL 2.0 or newer driver is required.");
    return false;
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Taken once and kept for the canvas's life; each upload reuses the same texture name.
  if (textureName == 0) textureName = unsigned(wxNewId());
  // Texel rows need not be padded: a gray slice of nx = 5 has rows of 2 x 7 = 14 bytes, which the
  // default alignment of 4 would misread.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  const GLfloat diffuse[] = {1, 1, 1, 1}, ambient[] = {0.2f, 0.2f, 0.2f, 1}, specular[] = {1, 1, 1, 1};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glShadeModel(GL_SMOOTH);
  const GLfloat matAmbient[] = {0.25f, 0.25f, 0.25f, 1}, matSpecular[] = {0.6f, 0.6f, 0.6f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, matAmbient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, matSpecular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 70);
  // Ready must be set before SetupProjection, which does nothing unless MakeCurrent succeeds.
  glState = GlState::Ready;
  SetupProjection();
  return true;
}

void vol3D_VolVisCanvas::ResetView() {
  const int w = view.viewportWidth, h = view.viewportHeight;
  view.ResetView();
  view.viewportWidth = w;  // the viewport is the window's, not a view setting
  view.viewportHeight = h;
}

// Does nothing before set-up; SetUpGL calls it once GL is ready, so a resize that came earlier is
// not lost.
void vol3D_VolVisCanvas::SetupProjection() {
  if (!MakeCurrent()) return;
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y;
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  double p[16];
  vol3D_ProjectionMatrix(w, h, p);
  glMultMatrixd(p);
  glMatrixMode(GL_MODELVIEW);
  view.viewportWidth = w;
  view.viewportHeight = h;
}

void vol3D_VolVisCanvas::OnSize(wxSizeEvent& event) {
  SetupProjection();
  event.Skip();
}

void vol3D_VolVisCanvas::OnPaint(wxPaintEvent&) {
  // The paint DC is created on every paint, even when nothing is drawn, as the toolkit's paint
  // events require.
  wxPaintDC dc(this);
  if (glState == GlState::Waiting) CallAfter(&vol3D_VolVisCanvas::FinishSetUp);
  if (!MakeCurrent()) return;
  Render();
  SwapBuffers();
}

void vol3D_VolVisCanvas::Render() {
  glEnable(GL_DEPTH_TEST);
  glClearColor(view.background[0], view.background[1], view.background[2], 0);
  glClearDepth(1);
  // The clear comes first, so a canvas with no volume, or with no 3D texture support, still shows
  // its background.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!hasVolume || !glTexImage3D) return;

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, view.eyeZ);
  const GLfloat lightPos[] = {0, 2, 10, 0};
  // The light is placed under the eye translation alone; with w = 0 it is a direction, so it stays
  // fixed relative to the eye while f.modelview turns the model.
  glLightfv(GL_LIGHT0, GL_POSITION, lightPos);
  const vol3D_ViewState::Frame f = view.PrepareFrame();
  glLoadMatrixf(f.modelview);

  // Clipping plane, fixed in model space; texture coordinates from eye positions.
  glClipPlane(GL_CLIP_PLANE0, view.clipPlane);
  glEnable(GL_CLIP_PLANE0);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);

  // Meshes are drawn opaque before the slices, so the depth test hides the parts of the blended
  // slices behind them.
  if (showMeshes && !meshBuffers.empty()) {
    for (const auto& r : meshBuffers) {
      if (r.triangleCount == 0) continue;
      glEnableClientState(GL_VERTEX_ARRAY);
      glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
      glVertexPointer(3, GL_FLOAT, 0, nullptr);
      GLfloat colour[4] = {1, 1, 1, 1};  // no colours handed over yet: white
      if (!meshColours.empty()) {
        // Colours are picked by label modulo their count: label 7 with 3 colours takes colour 1.
        const auto& c = meshColours[r.label % meshColours.size()];
        colour[0] = c.red / 255.f;
        colour[1] = c.green / 255.f;
        colour[2] = c.blue / 255.f;
      }
      if (r.hasNormals) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, colour);
        glEnableClientState(GL_NORMAL_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, r.normalBuffer);
        glNormalPointer(GL_FLOAT, 0, nullptr);
      } else {
        glColor4fv(colour);
      }
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.indexBuffer);
      glPushMatrix();
      glTranslatef(meshTranslation.x, meshTranslation.y, meshTranslation.z);
      // Three indices per triangle, matching the 12 bytes per triangle uploaded in SetIsosurfaces.
      glDrawElements(GL_TRIANGLES, GLsizei(r.triangleCount) * 3, GL_UNSIGNED_INT, nullptr);
      glPopMatrix();
      glDisableClientState(GL_VERTEX_ARRAY);
      if (r.hasNormals) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisableClientState(GL_NORMAL_ARRAY);
      }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }

  // The colour's alpha scales each texel's alpha through GL_MODULATE, and the test compares the
  // scaled value: intensity 0.5 with threshold 0.2 cuts at 0.1, which drops texels with alpha
  // below 0.2.
  glColor4f(1, 1, 1, view.intensity);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GEQUAL, view.intensity * view.threshold);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);

  // Applied to the generated coordinates right to left: the eye offset is undone, f.inverse takes
  // eye space back to model space, textureScale is applied, then x and y are halved and all three
  // shifted by 0.5.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glEnable(GL_TEXTURE_3D);
  glTranslatef(0.5f, 0.5f, 0.5f);
  glScalef(0.5f, 0.5f, 1);
  glScalef(textureScale.x, textureScale.y, textureScale.z);
  glMultMatrixf(f.inverse);
  glTranslatef(0, 0, -view.eyeZ);

  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // Eye planes are transformed by the modelview at the moment they are set, so with the identity
  // the generated coordinates are the vertices' own eye coordinates.
  glLoadIdentity();
  const GLfloat planeS[] = {1, 0, 0, 0}, planeT[] = {0, 1, 0, 0}, planeR[] = {0, 0, 1, 0};
  glTexGenfv(GL_S, GL_EYE_PLANE, planeS);
  glTexGenfv(GL_T, GL_EYE_PLANE, planeT);
  glTexGenfv(GL_R, GL_EYE_PLANE, planeR);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_GEN_R);
  glBindTexture(GL_TEXTURE_3D, textureName);
  // The slices are placed at the same eye distance as the model, so the texture matrix above maps
  // them back into the volume.
  glTranslatef(0, 0, view.eyeZ);
  const int n = view.numSlices;
  const int invisible = vol3D_InvisibleAlpha(view.intensity, view.threshold);
  const vol3D_SliceTexturing texturing = vol3D_MakeSliceTexturing(f.inverse, textureScale, textureSize);
  for (int k = 0; k < n; ++k) {
    // A single slice sits at the back of the box instead of dividing by zero.
    const float z = n > 1 ? float(k) * 2 / float(n - 1) - 1 : -1.f;
    // Quads that can only sample texels below the alpha test are left out: the same pixels.
    const uint64_t quads = vol3D_VisibleQuads(alphaBricks, texturing, sliceGrid, z, invisible);
    if (quads == 0) continue;
    glPushMatrix();
    glTranslatef(0, 0, z);
    glBegin(GL_QUADS);
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j) {
        if (!((quads >> (7 * i + j)) & 1)) {
          // A quad of zero area in its place: the rasteriser's output depends on where a vertex
          // sits in the draw, so the others keep their places.
          for (int r = 0; r < 4; ++r) glVertex3fv(sliceGrid[8 * i + j]);
          continue;
        }
        glVertex3fv(sliceGrid[8 * i + j]);
        glVertex3fv(sliceGrid[8 * i + j + 1]);
        glVertex3fv(sliceGrid[8 * (i + 1) + j + 1]);
        glVertex3fv(sliceGrid[8 * (i + 1) + j]);
      }
    glEnd();
    glPopMatrix();
  }
  glPopMatrix();
  glDisable(GL_CLIP_PLANE0);
  glDisable(GL_ALPHA_TEST);

  if (view.showPlane) {
    // With depth writes off, the filled plane does not stop the box edges behind it from being
    // drawn; it still samples the texture, whose coordinates are still generated.
    glDepthMask(GL_FALSE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3fv(f.corners[0]);
    glVertex3fv(f.corners[1]);
    glVertex3fv(f.corners[3]);
    glVertex3fv(f.corners[2]);
    glEnd();
    glDepthMask(GL_TRUE);
  }
  glDisable(GL_TEXTURE_3D);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);

  if (view.showBox) {
    glColor3f(0, 0, 0.7f);
    glBegin(GL_LINES);
    // Each of the four (a, b) pairs gives one edge along every axis: the twelve edges of the box
    // from -1 to 1.
    for (int a = -1; a <= 1; a += 2)
      for (int b = -1; b <= 1; b += 2) {
        glVertex3f(a, b, -1);
        glVertex3f(a, b, 1);
        glVertex3f(a, -1, b);
        glVertex3f(a, 1, b);
        glVertex3f(-1, a, b);
        glVertex3f(1, a, b);
      }
    glEnd();
  }
  if (view.showPlane) {
    glColor3f(1, 0, 0);
    glBegin(GL_LINES);
    // The same corner order as the filled plane above, closed back at corner 0.
    const int order[5] = {0, 1, 3, 2, 0};
    for (int k = 0; k < 4; ++k) {
      glVertex3fv(f.corners[order[k]]);
      glVertex3fv(f.corners[order[k + 1]]);
    }
    glEnd();
  }

  // The status bar follows every render, so changing a setting and refreshing is enough to show
  // it.
  if (statusBar) {
    statusBar->SetStatusText(vol3D_ModeText(view.planeMode), 0);
    statusBar->SetStatusText(wxString::Format("# slices: %d, intensity: %f, threshold: %f", view.numSlices,
                                              double(view.intensity), double(view.threshold)),
                             1);
  }
}

namespace {

GLenum TexelFormat(vol3D_TexelLayout layout) {
  // Gray volumes take two bytes per texel, full colour four.
  return layout == vol3D_TexelLayout::RGBA ? GL_RGBA : GL_LUMINANCE_ALPHA;
}

GLint TexelStorage(vol3D_TexelLayout layout) {
  return layout == vol3D_TexelLayout::RGBA ? GL_RGBA8 : GL_LUMINANCE8_ALPHA8;
}

}  // namespace

void vol3D_VolVisCanvas::SetVolumeData(const unsigned char* rgba, const qub::Vector3d<size_t>& size,
                                       const qub::Vector3d<float>& scale) {
  // A null volume clears the view; the texture storage stays for the next one.
  if (!rgba) {  // no bytes: nothing to show
    AbortVolume();
    return;
  }
  // The whole volume goes in one slab; if the view refuses it, nothing is drawn until the next
  // volume.
  if (!BeginVolume(size, scale, vol3D_TexelLayout::RGBA)) return;
  UploadSlab(0, size.z, rgba);
  EndVolume();
}

void vol3D_VolVisCanvas::SetVolumeSlices(const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale,
                                         const std::function<void(size_t z, unsigned char* rgba)>& fillSlice) {
  // One slice buffer is reused for every z, and it is allocated before BeginVolume so a failed
  // allocation leaves the old volume on show.
  std::vector<unsigned char> slice(4 * size.x * size.y);  // may throw: nothing has changed yet
  if (!BeginVolume(size, scale, vol3D_TexelLayout::RGBA)) return;
  try {
    for (size_t z = 0; z < size.z; ++z) {
      fillSlice(z, slice.data());
      UploadSlab(z, 1, slice.data());
    }
  } catch (...) {
    AbortVolume();  // part of the texture may be new
    throw;
  }
  EndVolume();
}

bool vol3D_VolVisCanvas::BeginVolume(const qub::Vector3d<size_t>& size, const qub::Vector3d<float>& scale,
                                     vol3D_TexelLayout layout) {
  // The old volume stops being drawn first, whether or not the new one is accepted.
  hasVolume = false;
  uploading = false;
  alphaBricks.Clear();
  if (!MakeCurrent()) return false;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
  // Each side is checked on its own against the driver's limit for one side of a 3D texture.
  if (size.x > size_t(maxSize) || size.y > size_t(maxSize) || size.z > size_t(maxSize)) {
    wxLogError("Sorry. The data is too big and cannot be displayed");
    Refresh();
    return false;
  }
  textureScale = scale;
  if (!glTexImage3D || !glTexSubImage3D || size.x == 0 || size.y == 0 || size.z == 0) {
    Refresh();
    return false;
  }
  while (glGetError() != GL_NO_ERROR) {
  }  // earlier errors are not this upload's
  glBindTexture(GL_TEXTURE_3D, textureName);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A volume of the same kind is written over the old one, which spares the driver a fresh
  // allocation (and its page faults) on every time point.
  if (size != textureSize || layout != textureLayout) {
    // Zeroed before the allocation, so a failed one leaves no size that a later volume could
    // wrongly match.
    textureSize = {0, 0, 0};
    glTexImage3D(GL_TEXTURE_3D, 0, TexelStorage(layout), GLsizei(size.x), GLsizei(size.y), GLsizei(size.z), 0,
                 TexelFormat(layout), GL_UNSIGNED_BYTE, nullptr);
    if (glGetError() != GL_NO_ERROR) {
      ReportFailedUpload();
      return false;
    }
    textureSize = size;
    textureLayout = layout;
  }
  // The brick maxima start over for the new size; UploadSlab adds each slice's.
  alphaBricks.Reset(size);
  uploading = true;
  return true;
}

// Slabs that come without a BeginVolume, are empty or reach past the texture are dropped: with a
// texture depth of 12, z = 10 and depth = 3 reach 13 and are ignored.
void vol3D_VolVisCanvas::UploadSlab(size_t z, size_t depth, const unsigned char* texels) {
  if (!uploading || depth == 0 || z + depth > textureSize.z || !MakeCurrent()) return;
  // A paint between two slabs may have left another texture bound.
  glBindTexture(GL_TEXTURE_3D, textureName);
  const int bytes = vol3D_TexelBytes(textureLayout);
  const size_t slice = size_t(bytes) * textureSize.x * textureSize.y;
  const auto addBricks = [&] {
    for (size_t k = 0; k < depth; ++k) alphaBricks.AddSlice(z + k, texels + k * slice, bytes);
  };
  // Both only read the slab: the brick maxima of a large one are taken while the driver copies it.
  std::future<void> bricks =
      std::async(depth * slice >= (size_t(1) << 20) ? std::launch::async : std::launch::deferred, addBricks);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, GLint(z), GLsizei(textureSize.x), GLsizei(textureSize.y), GLsizei(depth),
                  TexelFormat(textureLayout), GL_UNSIGNED_BYTE, texels);
  // Waits for the maxima before returning, so texels is not read after the caller reuses it, and
  // an exception thrown while adding them reaches the caller.
  bricks.get();
}

bool vol3D_VolVisCanvas::EndVolume() {
  if (!uploading) return false;
  uploading = false;
  // BeginVolume emptied the error queue, so one check here covers every slab uploaded since.
  if (!MakeCurrent() || glGetError() != GL_NO_ERROR) {
    ReportFailedUpload();
    return false;
  }
  // The only place a volume becomes drawable.
  hasVolume = true;
  Refresh();
  return true;
}

// The texture storage and its size are kept, so the next volume of the same size and layout writes
// over it without a fresh allocation.
void vol3D_VolVisCanvas::AbortVolume() {
  uploading = false;
  hasVolume = false;
  Refresh();
}

void vol3D_VolVisCanvas::ReportFailedUpload() {
  uploading = false;
  hasVolume = false;
  // A zero size makes the next BeginVolume allocate the storage anew.
  textureSize = {0, 0, 0};
  alphaBricks.Clear();
  wxLogError("Sorry. Creating the 3D texture failed (the image is probably too big), no data will be displayed.");
  Refresh();
}

void vol3D_VolVisCanvas::SetIsosurfaces(const std::vector<vol3D_IsosurfaceMesh>& meshes,
                                        const qub::Vector3d<float>& translation) {
  // The translation is kept even without GL, for Render to use with meshes uploaded later.
  meshTranslation = translation;
  if (!MakeCurrent() || !glBufferData) {
    meshBuffers.clear();  // names of another context would be meaningless here
    return;
  }
  DeleteMeshBuffers();
  // Every mesh takes three buffer names, taken from wxNewId like the texture's; the normal name
  // stays unused when a mesh has no normals.
  meshBuffers.assign(meshes.size(), vol3D_MeshBuffers());
  for (size_t i = 0; i < meshes.size(); ++i) {
    const vol3D_IsosurfaceMesh& m = meshes[i];
    vol3D_MeshBuffers& r = meshBuffers[i];
    r.vertexBuffer = uint32_t(wxNewId());
    r.indexBuffer = uint32_t(wxNewId());
    r.normalBuffer = uint32_t(wxNewId());
    glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
    // Twelve bytes per vertex: three floats.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.GetVertexCount() * 12), m.GetVertices(), GL_STATIC_DRAW);
    r.triangleCount = uint32_t(m.GetTriangleCount());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.GetTriangleCount() * 12), m.GetIndices(), GL_STATIC_DRAW);
    r.hasNormals = false;
    if (m.GetNormals()) {
      glBindBuffer(GL_ARRAY_BUFFER, r.normalBuffer);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.GetVertexCount() * 12), m.GetNormals(), GL_STATIC_DRAW);
      r.hasNormals = true;
    }
    r.label = m.GetLabel();
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Takes effect at the next paint; nothing is refreshed here.
void vol3D_VolVisCanvas::SetIsosurfaceColours(bool show, std::vector<qub::RGB_generic<unsigned char>> colours) {
  showMeshes = show;
  meshColours = std::move(colours);
}

void vol3D_VolVisCanvas::SetViewDirection(float eye, float dirX, float dirY, float dirZ, float upX, float upY,
                                          float upZ) {
  const float dir[3] = {dirX, dirY, dirZ}, up[3] = {upX, upY, upZ};
  view.SetViewDirection(eye, dir, up);
  Refresh();
}

void vol3D_VolVisCanvas::SaveView() {
  wxFileDialog dlg(GetParent(), "Save view matrix as", "", "", "Brontel view matrix (*.pldview)|*.pldview",
                   wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dlg.ShowModal() != wxID_OK) return;
  const wxString typed = dlg.GetPath();
  const wxString path(vol3D_ViewFileName(std::string(typed.fn_str())).c_str(), *wxConvFileName);
  // The dialog asked about the name as typed; the name it becomes is asked about here.
  if (path != typed && wxFileName::Exists(path, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW) &&
      wxMessageBox(wxString::Format("A file named \"%s\" already exists. Do you want to replace it?",
                                    wxFileName(path).GetFullName()),
                   "Save view matrix as", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE, GetParent()) != wxYES)
    return;
  // Failures are reported by the overload that writes the file.
  SaveView(path);
}

void vol3D_VolVisCanvas::LoadView() {
  wxFileDialog dlg(GetParent(), "Choose a view to load", "", "",
                   "Brontel view matrix (*.pldview)|*.pldview|All files (*.*) | *.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dlg.ShowModal() != wxID_OK) return;
  LoadView(dlg.GetPath());
}

bool vol3D_VolVisCanvas::SaveView(const wxString& path) {
  std::string reason;
  // The whole view state is written; a failure's reason is shown to the user and false returned.
  if (!vol3D_WriteViewFile(std::string(path.fn_str()), view, &reason)) {
    wxMessageBox("Unable to create file.\n\n" + wxString(reason.c_str(), *wxConvFileName), wxMessageBoxCaptionStr,
                 wxOK | wxCENTRE);
    return false;
  }
  return true;
}

bool vol3D_VolVisCanvas::LoadView(const wxString& path) {
  std::string reason;
  // On success the view state read from the file replaces the current one.
  if (!vol3D_ReadViewFile(std::string(path.fn_str()), view, &reason)) {
    wxMessageBox("Unable to open file.\n\n" + wxString(reason.c_str(), *wxConvFileName), wxMessageBoxCaptionStr,
                 wxOK | wxCENTRE);
    return false;
  }
  return true;
}

void vol3D_VolVisCanvas::OnChar(wxKeyEvent& event) {
  using Key = vol3D_ViewState::Key;
  Key key = Key::Other;
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
      // Close(false) lets the frame veto the close.
      if (wxWindow* frame = GetParent()) frame->Close(false);
      Refresh();
      return;
    case WXK_SPACE:
      key = Key::Space;
      break;
    case '+':
      key = Key::Plus;
      break;
    case '-':
      key = Key::Minus;
      break;
    case WXK_UP:
      key = Key::Up;
      break;
    case WXK_DOWN:
      key = Key::Down;
      break;
    case WXK_LEFT:
      key = Key::Left;
      break;
    case WXK_RIGHT:
      key = Key::Right;
      break;
    default:
      break;
  }
  // Keys the view does not use, including every unmapped one, go on to other handlers.
  if (!view.OnKey(key)) {
    event.Skip();
    return;
  }
  Refresh();
}

void vol3D_VolVisCanvas::OnMouseButton(wxMouseEvent& event) {
  if (event.LeftDown()) {
    view.LeftDown(event.GetX(), event.GetY());
    event.Skip();  // the toolkit's own click handling (focus) runs too
  } else if (event.LeftUp()) {
    view.LeftUp();
  } else if (event.RightDown()) {
    // A right drag uses only the vertical position.
    view.RightDown(event.GetY());
  } else if (event.RightUp()) {
    view.RightUp();
  }
  Refresh();
}

void vol3D_VolVisCanvas::OnMouseMotion(wxMouseEvent& event) {
  // Refreshes only when the view says the motion changed something; leaving is passed on after
  // that.
  if (view.Motion(event.GetX(), event.GetY())) Refresh();
  if (event.Leaving()) view.Leave();
}

wxImage vol3D_VolVisCanvas::Snapshot() {
  if (!MakeCurrent()) return wxImage();
  const wxSize size = GetClientSize();
  const int w = size.x, h = size.y;
  if (w <= 0 || h <= 0) return wxImage();
  // Draws into the back buffer without swapping, and glFinish waits until the drawing is complete
  // before reading it back.
  Render();
  glFinish();
  std::vector<unsigned char> px(size_t(w) * size_t(h) * 3);
  // Rows are read unpadded: a width of 101 gives rows of 303 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  wxImage img(w, h);
  // GL returns the rows bottom-up; the image's rows go top-down, so each row is flipped into
  // place.
  for (int y = 0; y < h; ++y)
    std::memcpy(img.GetData() + size_t(y) * w * 3, &px[size_t(h - 1 - y) * w * 3], size_t(w) * 3);
  return img;
}

}  // namespace pld
