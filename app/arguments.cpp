/*
 * Turns command-line arguments into absolute paths, shortens over-long names for messages, and
 * recognises the option word that may start the command line. QuoteNamesIn applies QuoteName to
 * each long name inside a text, then once more to the whole text.
 */
#include "arguments.h"

#include <wx/filename.h>

namespace brontel {

wxString AbsolutePath(const wxString& arg) {
  wxFileName name(arg);
  if (name.IsAbsolute()) return arg;
  // The relative name is resolved against the current directory at call time, so this must run
  // before anything changes that directory.
  name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
  return name.GetFullPath();
}

wxString QuoteName(const wxString& name, size_t maxLength) {
  if (name.length() <= maxLength) return name;
  // Keeps equal halves around the one-character ellipsis: for maxLength 200, keep is 99, so the
  // result is 99 + 1 + 99 = 199 characters, never more than maxLength.
  const size_t keep = (maxLength - 1) / 2;
  return name.Left(keep) + wxString::FromUTF8("\u2026") + name.Right(keep);
}

wxString QuoteNamesIn(wxString text, const wxArrayString& names) {
  // Only names above the default 200 characters are replaced, each wherever it occurs in text.
  for (const wxString& name : names)
    if (name.length() > 200) text.Replace(name, QuoteName(name));
  // The whole message is capped at 1000 characters: 499 from its start, the ellipsis and 499 from
  // its end.
  return QuoteName(text, 1000);
}

const char* UsageText() {
  return "Usage: brontel [OPTION] [FILE...]\n"
         "Shows 3D and time-lapse images. A second start hands its arguments to the running program.\n"
         "  FILE...                 choose what to open in the Open dialog, starting with these files\n"
         "  -seq FILE...            open the files as one time series (one file per time point)\n"
         "  -overlaypair FILE...    the same as -seq\n"
         "  -complexpair FILE...    the same as -seq\n"
         "  -help, --help           show this text\n";
}

Option OptionOf(const wxString& firstArg) {
  // GetFullName is the last path component, so "/home/u/-seq" gives "-seq", and "-seq" given alone
  // gives "-seq" too.
  const wxString last = wxFileName(firstArg).GetFullName();
  // The doubled dash is how most programs are asked for their usage: a newcomer tries it first.
  if (last == "-help" || last == "--help") return Option::Help;
  if (last == "-seq") return Option::Seq;
  if (last == "-overlaypair") return Option::OverlayPair;
  if (last == "-complexpair") return Option::ComplexPair;
  return Option::None;
}

}  // namespace brontel
