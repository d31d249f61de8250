// Viewer creation: read the whole sequence, hand it to the viewer factory, take the viewer in.
#include <qub/exceptions.h>
#include <wx/log.h>

#include <exception>
#include <memory>

#include "main_frame.h"

namespace brontel {

namespace {

const char kCreateWin[] = "brontel::MainFrame::CreateWin";

// Called inside a catch block: logs the exception in flight.
void LogCreateFailure() {
  try {
    // Rethrowing the exception in flight lets the clauses below sort it by type; they are tried in
    // order, so the qub library's own type is reported before the general std::exception.
    throw;
  } catch (const qub::LibException& e) {
    wxLogError("%s: qub exception: %s", kCreateWin, wxString::FromUTF8(e.what()));
  } catch (const std::exception& e) {
    wxLogError("%s: Exception: %s", kCreateWin, wxString::FromUTF8(e.what()));
  } catch (...) {
    // Anything that is not a std::exception still gets a log line, so a failed viewer never
    // disappears silently.
    wxLogError("%s: Unexpected exception.", kCreateWin);
  }
}

}  // namespace

// Single-image viewer: every file is read into one four-dimensional image of voxel type T, and a
// viewer is built around it.
template <class T>
ViewerFrame* MainFrame::CreateWin(const wxArrayString& files, const wxPoint& pos, const wxSize& size, bool binary) {
  // Declared outside the try block so that the cleanup after the catch can destroy a viewer that
  // was created before a later step threw.
  ViewerFrame* frame = nullptr;
  try {
    auto image = std::make_unique<hyx::Image4d<T>>(nullptr, nullptr, 0.f);
    // binary is passed to the reader and recorded as the VT_BINARY voxel code in the viewer's
    // entry below.
    image->ReadSequence(files, binary);
    // Measured before the move on the next line, after which image is a null unique_ptr.
    const bool singleSlice = image->GetSizeZ() == 1;
    frame = NewViewerFrame<T>(std::move(image), this, pos, size);
    AdoptViewer(frame, files[0]);
    // The entry keeps the files, no overlay files, and the voxel code.
    viewers[frame] = {files, {}, binary ? qub::VT_BINARY : qub::VoxelTraits<T>::code};
    if (singleSlice) ShowXYOnly(frame);
    lastFiles = files;
    return frame;
  } catch (...) {
    LogCreateFailure();
  }
  // A viewer that failed after it was counted counts itself down when it is destroyed.
  if (frame) frame->Destroy();
  // Any failure ends here, after its log line, with a null result.
  return nullptr;
}

// Labeled viewer: an image of type T plus a label image whose overlay type is O.
template <class T, class O>
ViewerFrame* MainFrame::CreateWin(const wxArrayString& images, const wxArrayString& overlays, const wxPoint& pos,
                                  const wxSize& size, bool binary) {
  ViewerFrame* frame = nullptr;
  try {
    auto image = std::make_unique<hyx::Image4d<T>>(nullptr, nullptr, 0.f);
    auto labels = std::make_unique<hyx::LabeledImage4d<unsigned short, O>>(false, nullptr, nullptr, 0.f);
    // Image file k, then label file k: each label frame is checked against its image.
    image->ReadSequence_First(images, binary);
    labels->template ReadSequence_First<T>(overlays, image.get());
    // Starts at 1 because the _First calls have read file 0 of each list; image and label frames
    // are then read in turn.
    for (size_t k = 1; k < images.size(); ++k) {
      image->ReadSequence_Next(images, binary);
      labels->ReadSequence_Next(overlays);
    }
    const bool singleSlice = image->GetSizeZ() == 1;
    // Both images are moved into the viewer, so the size test must come first.
    frame = NewLabeledViewerFrame<T, O>(std::move(image), std::move(labels), this, pos, size);
    AdoptViewer(frame, images[0]);
    viewers[frame] = {images, overlays, binary ? qub::VT_BINARY : qub::VoxelTraits<T>::code};
    if (singleSlice) ShowXYOnly(frame);
    return frame;
  } catch (...) {
    LogCreateFailure();
  }
  if (frame) frame->Destroy();
  return nullptr;
}

// Explicit instantiations for each type the macro lists, so that other files can call CreateWin
// without seeing these definitions.
#define BRONTEL_CREATE_WIN(T) \
  template ViewerFrame* MainFrame::CreateWin<T>(const wxArrayString&, const wxPoint&, const wxSize&, bool);
BRONTEL_VIEWER_TYPES(BRONTEL_CREATE_WIN)
#undef BRONTEL_CREATE_WIN

#define BRONTEL_CREATE_LABELED_WIN(T, O)                                                                       \
  template ViewerFrame* MainFrame::CreateWin<T, O>(const wxArrayString&, const wxArrayString&, const wxPoint&, \
                                                   const wxSize&, bool);
BRONTEL_LABELED_VIEWER_TYPES(BRONTEL_CREATE_LABELED_WIN)
#undef BRONTEL_CREATE_LABELED_WIN

}  // namespace brontel
