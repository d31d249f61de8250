// Open requests: options of the first argument, voxel-type detection and the choice of viewer.
#include <qub/exceptions.h>
#include <qub/voxel_type.h>
#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "dlg_openfile.h"
#include "main_frame.h"
#include "viewer/placement.h"

namespace brontel {

namespace {

// Reads the voxel type of one file with the format detected from the file itself; it can throw, so
// every caller in this file reaches it inside a try block or through one.
qub::ImgVoxelType TypeOf(const wxString& file) { return qub::ReadImageType(file.fn_str(), qub::FF_AUTO); }

// What the program opens, for the record that says why a file was refused.
constexpr const char* kImageTypes =
    "images of binary, 8-bit or 16-bit gray, 8-bit or 16-bit RGB, 32-bit float or complex float voxels";
// Has no RGB entry because the labeled OpenWin below has no case for RGB8 or RGB16 images.
constexpr const char* kLabeledImageTypes =
    "images with labels of binary, 8-bit or 16-bit gray, 32-bit float or complex float voxels";
// Lists exactly the three overlay types that CreateLabeledWin dispatches on.
constexpr const char* kLabelTypes = "label files of binary, 8-bit or 16-bit gray voxels";

// "Unknown image type" names the file only; a record beside it says what the file holds, as far
// as the file still tells.
void LogUnknownType(const wxString& named, const wxString& refused, const char* opens) {
  // named and refused can differ: for an RGB8 image with a GRAY8 label file, the error names the
  // label file while the description below is read from the image.
  wxLogError("%s: Unknown image type", QuoteName(named));
  std::string held;
  // When the file cannot even be described, the error record stands alone and no second record is
  // written.
  try {
    held = qub::DescribeImageType(refused.fn_str(), qub::FF_AUTO);
  } catch (const std::exception&) {
    return;
  }
  // An empty description means the reader knows the file but not its voxel type, so a generic
  // phrase replaces it.
  wxLogMessage(
      "%s: holds %s; the program opens %s.", QuoteName(refused),
      held.empty() ? wxString("voxels of a type the program does not read") : wxString::FromUTF8(held) + " voxels",
      opens);
}

// Called inside a catch block: the reason a window did not open. The texts name files in
// their bytes, converted as file names are; long names are quoted shortened.
void LogOpenFailure(const wxArrayString& names) {
  // Must only be called while an exception is being handled: the bare throw below rethrows it, and
  // with none active the program terminates.
  const char* const func = "brontel::MainFrame::OpenWin";
  // what() is converted as a file name, and any of the given names found in it is quoted the way
  // QuoteNamesIn quotes names.
  auto text = [&names](const std::exception& e) { return QuoteNamesIn(wxString(e.what(), *wxConvFileName), names); };
  // Clauses are tried in order, so I/O failures are logged with their own text only, while other
  // library and standard exceptions get the function name and a kind prefix.
  try {
    throw;
  } catch (const qub::IOException& e) {
    wxLogError("%s", text(e));
  } catch (const qub::LibException& e) {
    wxLogError("%s: qub exception: %s", func, text(e));
  } catch (const std::exception& e) {
    wxLogError("%s: Exception: %s", func, text(e));
  } catch (...) {
    wxLogError("%s: Unexpected exception.", func);
  }
}

// A null frame passes through as null. A hidden frame is returned without being shown; otherwise
// KeyboardOwner decides from requested whether the new window takes the keys, and Update repaints
// it at once.
ViewerFrame* Present(ViewerFrame* frame, bool keepHidden, const pld::KeyboardOwner::Moment& requested) {
  if (!frame) return nullptr;
  if (keepHidden) {
    frame->Hide();
    return frame;
  }
  pld::KeyboardOwner::Show(frame, requested);
  frame->Update();
  return frame;
}

}  // namespace

// Stops at the first file whose type differs and logs that one; an empty list passes. A read error
// in TypeOf propagates to the caller.
bool CheckImagesTypeLogErrors(qub::ImgVoxelType type, const wxArrayString& files) {
  for (const wxString& file : files) {
    if (TypeOf(file) != type) {
      wxLogError("%s: Formats of images are not same", QuoteName(file));
      return false;
    }
  }
  return true;
}

// The first element may be an option; only the dialog path keeps the other arguments as the
// dialog's preset list.
void MainFrame::OpenFiles(wxArrayString& args) {
  // Asked for from outside the program: a second start, or the command line.
  requested = pld::KeyboardOwner::Moment::Now();
  if (!args.empty()) {
    switch (OptionOf(args[0])) {
      case Option::Help:
        std::fputs(UsageText(), stdout);
        // Flushed at once, so the usage is not left in a buffer while the program keeps running.
        std::fflush(stdout);
        return;
      case Option::Seq:
      case Option::OverlayPair:
      case Option::ComplexPair:
        // An option with no file after it opens nothing and logs nothing.
        if (args.size() < 2) return;
        args.RemoveAt(0);
        OpenWin(args, wxDefaultPosition, wxDefaultSize, false);
        return;
      case Option::None:
        break;
    }
  }
  OpenWithDialog(args, this);
}

void MainFrame::OpenWithDialog(const wxArrayString& args, wxWindow* owner) {
  std::unique_ptr<pld::OpenFileDialog> dialog;
  try {
    // A null list lets the dialog start empty; an exception from its construction is caught below
    // like one from ShowModal.
    dialog = std::make_unique<pld::OpenFileDialog>(owner, &lastPath, args.empty() ? nullptr : &args);
    // Clear of the log window, which would otherwise cover half of it. A window manager places
    // a log window shown just before only later, so the dialog is placed again once it is up.
    pld::OpenFileDialog* shown = dialog.get();
    pld::pld_PlaceClearOf(shown, this);
    shown->Bind(wxEVT_SHOW, [this, shown](wxShowEvent& e) {
      e.Skip();
      // CallAfter defers the second placement until the show event has been handled, by which time
      // the window manager has placed the log window.
      if (e.IsShown()) shown->CallAfter([this, shown] { pld::pld_PlaceClearOf(shown, this); });
    });
    // A cancelled dialog leaves lastPath as it was.
    if (dialog->ShowModal() != wxID_OK) return;
  } catch (const qub::InternalException& e) {
    wxMessageBox("An internal error occured while processing the Open dialog:\n\n" + wxString::FromUTF8(e.what()),
                 "Pallidor internal error", wxOK | wxICON_EXCLAMATION, this);
    return;
  } catch (...) {
    wxMessageBox("An internal error occured while processing the Open dialog.", "Pallidor internal error",
                 wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  // Stored only after OK, so the next dialog opens where this one ended.
  dialog->StoreLastPath(lastPath);
  // The dialog's list is split into windows by its group mode and the own-window box; each group
  // carries images and possibly overlays.
  const std::vector<pld::WindowFiles> windows =
      pld::GroupIntoWindows(dialog->imageList, dialog->GetGroupMode(), dialog->ownWindowBox->GetValue());
  // Each window logs its own failure; the others still open.
  for (const pld::WindowFiles& w : windows) {
    // A group with overlays needs one overlay per image, or OpenWin returns null without a record.
    if (w.overlays.empty())
      OpenWin(w.images, wxDefaultPosition, wxDefaultSize, false);
    else
      OpenWin(w.images, w.overlays, wxDefaultPosition, wxDefaultSize, false);
  }
}

ViewerFrame* MainFrame::OpenWin(const wxArrayString& files, const wxPoint& pos, const wxSize& size, bool keepHidden) {
  // An empty list returns null without logging.
  if (files.empty()) return nullptr;
  ViewerFrame* frame = nullptr;
  try {
    // The first file decides the viewer; every file must match it, and a mismatch ends the open
    // before any frame is made.
    const qub::ImgVoxelType type = TypeOf(files[0]);
    if (!CheckImagesTypeLogErrors(type, files)) return nullptr;
    switch (type) {
      case qub::VT_BINARY:
        wxLogWarning("Binary images will be represented as GRAY8, which may consume more memory.");
        // Binary voxels are loaded as unsigned char, and the flag tells the viewer they came from
        // a binary file.
        frame = CreateWin<unsigned char>(files, pos, size, true);
        break;
      case qub::VT_GRAY8:
        frame = CreateWin<unsigned char>(files, pos, size, false);
        break;
      case qub::VT_GRAY16:
        frame = CreateWin<unsigned short>(files, pos, size, false);
        break;
      case qub::VT_RGB8:
        frame = CreateWin<qub::RGB_generic<unsigned char>>(files, pos, size, false);
        break;
      case qub::VT_RGB16:
        frame = CreateWin<qub::RGB_generic<unsigned short>>(files, pos, size, false);
        break;
      case qub::VT_FLOAT:
        frame = CreateWin<float>(files, pos, size, false);
        break;
      case qub::VT_COMPLEX_FLOAT:
        frame = CreateWin<std::complex<float>>(files, pos, size, false);
        break;
      default:
        LogUnknownType(files[0], files[0], kImageTypes);
        return nullptr;
    }
  } catch (...) {
    LogOpenFailure(files);
    return nullptr;
  }
  // Reached only when a frame was made or the frame pointer is null; Present lies outside the try,
  // so it is not covered by the catch above.
  return Present(frame, keepHidden, requested);
}

// T is the image type chosen by the caller; the label type picks the second template argument,
// with binary labels kept as bool rather than widened like binary images.
template <class T>
ViewerFrame* MainFrame::CreateLabeledWin(qub::ImgVoxelType overlayType, const wxArrayString& images,
                                         const wxArrayString& overlays, const wxPoint& pos, const wxSize& size,
                                         bool binary) {
  switch (overlayType) {
    case qub::VT_BINARY:
      return CreateWin<T, bool>(images, overlays, pos, size, binary);
    case qub::VT_GRAY8:
      return CreateWin<T, unsigned char>(images, overlays, pos, size, binary);
    case qub::VT_GRAY16:
      return CreateWin<T, unsigned short>(images, overlays, pos, size, binary);
    default:
      break;
  }
  LogUnknownType(overlays[0], overlays[0], kLabelTypes);
  return nullptr;
}

ViewerFrame* MainFrame::OpenWin(const wxArrayString& images, const wxArrayString& overlays, const wxPoint& pos,
                                const wxSize& size, bool keepHidden) {
  // For example, three images with two label files open nothing and log nothing.
  if (images.empty() || overlays.size() != images.size()) return nullptr;
  ViewerFrame* frame = nullptr;
  try {
    const qub::ImgVoxelType imageType = TypeOf(images[0]);
    if (!CheckImagesTypeLogErrors(imageType, images)) return nullptr;
    // Images and labels are checked as separate lists: each must agree with its own first file,
    // not with the other list.
    const qub::ImgVoxelType overlayType = TypeOf(overlays[0]);
    if (!CheckImagesTypeLogErrors(overlayType, overlays)) return nullptr;
    const bool knownOverlay =
        overlayType == qub::VT_BINARY || overlayType == qub::VT_GRAY8 || overlayType == qub::VT_GRAY16;
    // An unreadable label type is reported first, before the image type is considered, since every
    // label type the viewer cannot take forces the default case.
    switch (knownOverlay ? imageType : qub::VT_UNKNOWN) {
      case qub::VT_BINARY:
        wxLogWarning("Binary data images will be represented as GRAY8, which may consume more memory.");
        frame = CreateLabeledWin<unsigned char>(overlayType, images, overlays, pos, size, true);
        break;
      case qub::VT_GRAY8:
        frame = CreateLabeledWin<unsigned char>(overlayType, images, overlays, pos, size, false);
        break;
      case qub::VT_GRAY16:
        frame = CreateLabeledWin<unsigned short>(overlayType, images, overlays, pos, size, false);
        break;
      case qub::VT_FLOAT:
        frame = CreateLabeledWin<float>(overlayType, images, overlays, pos, size, false);
        break;
      case qub::VT_COMPLEX_FLOAT:
        frame = CreateLabeledWin<std::complex<float>>(overlayType, images, overlays, pos, size, false);
        break;
      default:
        if (knownOverlay)
          LogUnknownType(overlays[0], images[0], kLabeledImageTypes);
        else
          LogUnknownType(overlays[0], overlays[0], kLabelTypes);
        return nullptr;
    }
  } catch (...) {
    // Both lists are passed so that the failure text can quote any image or label file it names.
    wxArrayString names = images;
    WX_APPEND_ARRAY(names, overlays);
    LogOpenFailure(names);
    return nullptr;
  }
  return Present(frame, keepHidden, requested);
}

}  // namespace brontel
