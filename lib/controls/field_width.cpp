#include "controls/field_width.h"

#include <algorithm>

namespace pld {

void pld_FitFieldWidth(wxTextCtrl* field, const wxArrayString& texts, int atLeast) {
  int widest = 0;
  for (const wxString& t : texts) widest = std::max(widest, field->GetTextExtent(t).x);
  // The entry's padding is measured before the field is shown, when the theme may not have set
  // it all yet: one character more leaves room for the cursor and what the theme adds.
  field->SetMinSize(wxSize(std::max(atLeast, field->GetSizeFromTextSize(widest + field->GetCharWidth()).x), -1));
}

wxArrayString pld_WidestFloatTexts() {
  wxArrayString texts;
  for (const char* t : {"-8888888.888888", "-8.88888888e-38", "-1.17549435e+38"}) texts.Add(t);
  return texts;
}

void pld_FitChoiceWidth(wxChoice* choice) {
  choice->InvalidateBestSize();
  choice->SetMinSize(wxSize(std::max(choice->GetMinSize().x, choice->GetBestSize().x), -1));
}

}  // namespace pld
