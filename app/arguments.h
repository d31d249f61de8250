#pragma once
// Command-line arguments: the absolute form in which both instances pass them on, and the
// options that the first argument may carry.
#include <wx/arrstr.h>
#include <wx/string.h>

namespace brontel {

// An absolute argument is kept as given; a relative one is resolved against the current
// directory, with "." and ".." removed and a leading "~" replaced by the home directory.
wxString AbsolutePath(const wxString& arg);

// A name as messages quote it: one longer than maxLength keeps its start and its end around
// an ellipsis, so that a huge argument never fills a message box or the log.
wxString QuoteName(const wxString& name, size_t maxLength = 200);
// text with every long name of names in it quoted so; what is still too long is cut the same way.
wxString QuoteNamesIn(wxString text, const wxArrayString& names);

enum class Option { None, Help, Seq, OverlayPair, ComplexPair };

// What -help prints.
const char* UsageText();

// The option named by the last path component of the first argument, so that an option
// made absolute ("/dir/-seq") is still one, while a file in a folder named "run-seq" is not.
Option OptionOf(const wxString& firstArg);

}  // namespace brontel
