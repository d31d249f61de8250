#pragma once
// The viewer frame's three save commands: the dialog, then the export of the processor that
// its values make.
class wxWindow;

namespace pld {

class pld_BrontelCanvas;

void RunSave3dDataCommand(wxWindow* frame, pld_BrontelCanvas* canvas);
void RunSaveViewCommand(wxWindow* frame, pld_BrontelCanvas* canvas);
void RunSaveGalleryCommand(wxWindow* frame, pld_BrontelCanvas* canvas);

}  // namespace pld
