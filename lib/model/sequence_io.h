#pragma once
// Helpers shared by the image and label sequences for file names and their log records.
#include <wx/string.h>

#include <string>

namespace hyx {

// prefix + index zero-padded to at least `digits` characters + suffix; prefix and suffix are
// UTF-8. An index wider than `digits` is written in full.
wxString SequenceFileName(const char* prefix, int digits, const char* suffix, int index);

// The narrow name the image layer receives (the toolkit's file-name conversion).
std::string FileNameArg(const wxString& name);

// "<what><name>" as a message-level log record, before a file is touched.
void LogFileStep(const char* what, const wxString& name);

}  // namespace hyx
