#pragma once
// View files of the volume view: one line of 34 numbers (eye distance, model matrix, clip
// distance, plane matrix), each written "%.11f " with a decimal point whatever the locale.
#include <string>

#include "volume/vol3D_view_state.h"

namespace pld {

// The name a view is saved under: the name as typed, with ".pldview" added when its last
// component has no extension (a leading dot does not start one).
std::string vol3D_ViewFileName(const std::string& typed);

std::string vol3D_FormatView(const vol3D_ViewState& view);
// Reads numbers in file order into the view until one cannot be read (end of text, a word, a
// value that is not finite); that one and all later ones keep their values. Returns how many
// numbers were taken.
int vol3D_ParseView(const std::string& text, vol3D_ViewState& view);
// Replaces the file only after the whole text was written and closed; false (the old file
// untouched, reason set to "path: cause") when it cannot be created or written.
bool vol3D_WriteViewFile(const std::string& path, const vol3D_ViewState& view, std::string* reason = nullptr);
// false (reason set to "path: cause") when the file cannot be opened or read, or is not a
// regular file (a FIFO would wait for a writer forever).
bool vol3D_ReadViewFile(const std::string& path, vol3D_ViewState& view, std::string* reason = nullptr);

}  // namespace pld
