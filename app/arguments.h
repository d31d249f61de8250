#pragma once
// Command-line arguments: the absolute form in which both instances pass them on, and the
// options that the first argument may carry.
#include <wx/string.h>

namespace brontel {

// An absolute argument is kept as given; a relative one is resolved against the current
// directory, with "." and ".." removed and a leading "~" replaced by the home directory.
wxString AbsolutePath(const wxString& arg);

enum class Option { None, Help, Seq, OverlayPair, ComplexPair };

// The option named by the last path component of the first argument, so that an option
// made absolute ("/dir/-seq") is still one, while a file in a folder named "run-seq" is not.
Option OptionOf(const wxString& firstArg);

}  // namespace brontel
