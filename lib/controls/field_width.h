#pragma once
// Fields and choices as wide as the texts they show, measured at their own font.
#include <wx/arrstr.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

namespace pld {

// Sets field's minimum width to the widest of texts plus the entry's padding, never below
// atLeast pixels; the height stays the toolkit's.
void pld_FitFieldWidth(wxTextCtrl* field, const wxArrayString& texts, int atLeast);
// Texts as wide as any a field of a float shows (FormatRoundTrip: fifteen characters at most),
// for fields whose value changes while they are shown.
wxArrayString pld_WidestFloatTexts();
// After its items changed: as wide as the longest item needs, never narrower than its minimum
// size (as laid out).
void pld_FitChoiceWidth(wxChoice* choice);

}  // namespace pld
