/*
 * Turns a palette menu choice into a 256-entry colour table. The choice is one of three built-in
 * palettes or a palette file picked in a file dialog, and the chosen item is kept as the mode.
 * When a choice fails, the mode and the table stay as they were, and the menu's check marks are
 * put back to match the stored mode.
 */
#include "mapping/palette_choice.h"

#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

namespace pld {

namespace {

// The palette of an item; false when the file item was cancelled or its file could not be used.
bool PaletteForItem(int item, wxWindow* parent, Palette& palette) {
  // Items 9, 10 and 11 each take a built-in palette. Any other item falls through to the file
  // dialog.
  switch (item) {
    case kPaletteSaturation:
      pld_CreatePalette(1, palette);
      return true;
    case kPaletteLabels:
      pld_CreatePalette(0, palette);
      return true;
    case kPalettePeriodic:
      pld_CreatePalette(2, palette);
      return true;
    default:
      break;
  }
  const wxString path = wxFileSelector("Load palette", wxEmptyString, wxEmptyString, "pal",
                                       "Palettes (*.pal)|*.pal| Text files (*.txt)|*.txt|All files (*.*)|*.*",
                                       wxFD_OPEN | wxFD_FILE_MUST_EXIST, parent);
  // An empty path means the dialog was cancelled.
  if (path.empty()) return false;
  if (!pld_LoadPalette(palette, path)) {
    wxMessageBox(wxString::Format("The palette file \"%s\" cannot be used: it must hold one colour a line, "
                                  "three numbers separated by single blanks, colons or commas.",
                                  path),
                 "Palette", wxOK | wxICON_ERROR, parent);
    return false;
  }
  return true;
}

}  // namespace

void PaletteChoice::AppendItems(wxMenu* menu, int base) {
  menu->AppendSeparator();
  menu->AppendCheckItem(base + kPaletteGray, "Gray", "View the data in gray levels");
  menu->AppendCheckItem(base + kPaletteSaturation, "Saturation", "Show saturated values in colours");
  menu->AppendCheckItem(base + kPaletteLabels, "Labels", "View the data as labels");
  menu->AppendCheckItem(base + kPalettePeriodic, "Periodic", "View the data with a periodic palette");
  menu->AppendCheckItem(base + kPaletteCustom, "Palette...", "Select custom palette");
}

void PaletteChoice::Choose(int item, wxWindow* parent, wxMenu* menu, int base) {
  // The gray view reads no colour table, so only the mode changes and the table keeps its old
  // colours.
  if (item == kPaletteGray) {
    m_mode = item;
    return;
  }
  Palette palette;
  if (!PaletteForItem(item, parent, palette)) {
    // The toolkit has already toggled the clicked check item, so the marks are set back to the
    // stored mode.
    RestoreCheck(menu, base + item, base + m_mode);
    return;
  }
  // The mode changes only once a palette was obtained.
  m_mode = item;
  Fill(palette);
}

void PaletteChoice::Fill(const Palette& palette) {
  if (palette.empty()) return;  // nothing to index: the colour table stays
  try {
    m_table.Set(0, RGB8(0, 0, 0));
    const int last = m_table.GetLast();
    // With a 3-colour palette, entries 1, 2 and 3 get palette[1], palette[2] and palette[0], and
    // the pattern repeats up to the last entry.
    for (int i = 1; i <= last; ++i) m_table.Set((unsigned char)i, palette[size_t(i) % palette.size()]);
  } catch (const qub::LibException& e) {
    wxMessageBox(wxString::FromUTF8(e.GetMessageText().c_str()));
  }
}

void RestoreCheck(wxMenu* menu, int chosenId, int storedId) {
  if (!menu) return;
  // Unchecking comes first, so that when both ids are the same the item ends up checked.
  menu->Check(chosenId, chosenId == storedId);
  menu->Check(storedId, true);
}

}  // namespace pld
