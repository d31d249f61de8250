#include "arguments.h"

#include <wx/filename.h>

namespace brontel {

wxString AbsolutePath(const wxString& arg) {
  wxFileName name(arg);
  if (name.IsAbsolute()) return arg;
  name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
  return name.GetFullPath();
}

wxString QuoteName(const wxString& name, size_t maxLength) {
  if (name.length() <= maxLength) return name;
  const size_t keep = (maxLength - 1) / 2;
  return name.Left(keep) + wxString::FromUTF8("\u2026") + name.Right(keep);
}

wxString QuoteNamesIn(wxString text, const wxArrayString& names) {
  for (const wxString& name : names)
    if (name.length() > 200) text.Replace(name, QuoteName(name));
  return QuoteName(text, 1000);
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
