#pragma once
// The palette items of the gray and complex modules and the colour table they fill: the gray
// level of a voxel becomes a colour unless the gray view is chosen.
#include <qub/lut.h>
#include <qub/rgb.h>

#include "base/palette.h"

class WXDLLIMPEXP_FWD_CORE wxMenu;
class WXDLLIMPEXP_FWD_CORE wxWindow;

namespace pld {

// Relative menu ids of the palette items; they are also the stored palette modes.
enum GrayPaletteMode {
  kPaletteGray = 8,
  kPaletteSaturation = 9,
  kPaletteLabels = 10,
  kPalettePeriodic = 11,
  kPaletteCustom = 12,
};

class PaletteChoice {
 public:
  using RGB8 = qub::RGB_generic<unsigned char>;
  using Table = qub::LUT<unsigned char, RGB8>;

  PaletteChoice() { m_table.Init(256, 0, 255); }

  // A separator and the five check items, ids base + 8 .. base + 12.
  static void AppendItems(wxMenu* menu, int base);
  static bool IsItem(int relativeId) { return relativeId >= kPaletteGray && relativeId <= kPaletteCustom; }

  // The palette of item 8 .. 12; "Palette..." asks for a file. A cancelled or unusable file (a
  // message box names it) keeps the mode and the table, and the stored item keeps its mark.
  void Choose(int item, wxWindow* parent, wxMenu* menu, int base);
  // Entry 0 black, entry i palette[i % size]. An empty palette leaves the table; a refused entry
  // stops the fill and is shown in a message box.
  void Fill(const Palette& palette);

  int GetMode() const { return m_mode; }
  bool IsGray() const { return m_mode == kPaletteGray; }
  const Table& GetTable() const { return m_table; }

 private:
  int m_mode = kPaletteGray;
  Table m_table;
};

// After a refused check item: the chosen item loses the mark the toolkit gave it and the stored
// item keeps its mark.
void RestoreCheck(wxMenu* menu, int chosenId, int storedId);

}  // namespace pld
