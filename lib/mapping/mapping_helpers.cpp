/*
 * Implements the mapping helpers that touch tables or the toolkit. They cover the gamma curve with
 * failures shown in a message box, histogram equalisation into a lookup table, the colour-table
 * fill, palette choice from a menu item or a file, and restoring check marks. The table templates
 * are instantiated for unsigned char, unsigned short, int and float.
 */
#include "mapping/mapping_helpers.h"

#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "model/report.h"

namespace pld {
namespace mapping {

template <class T>
bool CreateGammaShown(qub::LUT<T, unsigned char>& lut, T inMin, T inMax, double gamma, unsigned char outMin,
                      unsigned char outMax) {
  try {
    // Any std::exception from the table counts as a refusal and is shown to the user.
    lut.CreateGamma(inMin, inMax, GammaAsFloat(gamma), outMin, outMax);
    return true;
  } catch (const std::exception& e) {
    wxMessageBox(wxString::FromUTF8(e.what()));
    return false;
  }
}

template <class T>
EqualiseResult Equalise(qub::LUT<T, unsigned char>& lut, const Histogram<T>& sub, T lo, T hi) {
  const size_t p1 = sub.GetBinPos(lo);
  // Taking the larger position means hi below lo still covers one bin.
  const size_t p2 = std::max(p1, sub.GetBinPos(hi));
  std::uint64_t total = 0;
  for (size_t p = p1; p <= p2; ++p) total += sub[p];
  const size_t count = p2 - p1 + 1;
  // The size is checked before anything is written, so lut stays untouched on TooLong.
  if (size_t(lut.GetCount()) < count) {
    Report(Severity::Error, "The function does nothing because sub-histogram is longer than the current lut.");
    return EqualiseResult::TooLong;
  }
  // Zero counts are checked before the fill, so NoCounts also leaves lut as it was.
  if (total == 0) return EqualiseResult::NoCounts;
  std::fill(lut.GetEntries().begin(), lut.GetEntries().end(), 0);
  // Worked example: counts 1, 1, 2 (total 4) give 63, 127, 255. The last bin always reaches 255
  // because cum equals total there. Entries that are not bin centres stay 0.
  unsigned __int128 cum = 0;  // count * 255 may exceed 64 bits
  for (size_t p = p1; p <= p2; ++p) {
    cum += sub[p];
    lut.Set(sub.GetBinCenter(p), static_cast<unsigned char>(cum * 255 / total));
  }
  return EqualiseResult::Done;
}

void FillColourTable(qub::LUT<unsigned char, qub::RGB_generic<unsigned char>>& table, const Palette& palette) {
  if (palette.empty()) return;  // nothing to index: the colour table stays
  try {
    // Entry 0 is always black, whatever the palette holds.
    table.Set(0, qub::RGB_generic<unsigned char>(0, 0, 0));
    const int last = table.GetLast();
    // Entry i takes palette[i % size]; with 3 colours, entries 1, 2, 3 get colours 1, 2, 0.
    for (int i = 1; i <= last; ++i) table.Set((unsigned char)i, palette[size_t(i) % palette.size()]);
  } catch (const qub::LibException& e) {
    // Entries written before the refused one keep their new colours.
    wxMessageBox(wxString::FromUTF8(e.GetMessageText().c_str()));
  }
}

bool PaletteForItem(int item, wxWindow* parent, Palette& palette) {
  switch (item) {
    // Relative items 9, 10 and 11 choose built-in palettes; every other item opens the file
    // dialog.
    case 9:
      pld_CreatePalette(1, palette);
      return true;
    case 10:
      pld_CreatePalette(0, palette);
      return true;
    case 11:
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

void RestoreCheck(wxMenu* menu, int chosenId, int storedId) {
  if (!menu) return;
  // When the chosen item is the stored one, it ends up checked.
  menu->Check(chosenId, chosenId == storedId);
  menu->Check(storedId, true);
}

#define PLD_MAPPING_HELPERS(T)                                                                              \
  template bool CreateGammaShown<T>(qub::LUT<T, unsigned char>&, T, T, double, unsigned char, unsigned char); \
  template EqualiseResult Equalise<T>(qub::LUT<T, unsigned char>&, const Histogram<T>&, T, T);
PLD_MAPPING_HELPERS(unsigned char)
PLD_MAPPING_HELPERS(unsigned short)
PLD_MAPPING_HELPERS(int)
PLD_MAPPING_HELPERS(float)
#undef PLD_MAPPING_HELPERS

}  // namespace mapping
}  // namespace pld
