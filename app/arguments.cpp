#include "arguments.h"

#include <wx/filename.h>

namespace brontel {

wxString AbsolutePath(const wxString& arg) {
  wxFileName name(arg);
  if (name.IsAbsolute()) return arg;
  name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
  return name.GetFullPath();
}

Option OptionOf(const wxString& firstArg) {
  const wxString last = wxFileName(firstArg).GetFullName();
  if (last == "-help") return Option::Help;
  if (last == "-seq") return Option::Seq;
  if (last == "-overlaypair") return Option::OverlayPair;
  if (last == "-complexpair") return Option::ComplexPair;
  return Option::None;
}

}  // namespace brontel
