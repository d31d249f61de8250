#include "model/sequence_io.h"

#include "model/report.h"

#include <qub/exceptions.h>
#include <wx/strconv.h>

#include <cstdio>

namespace hyx {

wxString SequenceFileName(const char* prefix, int digits, const char* suffix, int index) {
  char format[32];
  std::snprintf(format, sizeof format, "%%0%dd", digits);
  const int n = std::snprintf(nullptr, 0, format, index);
  if (n < 0) throw qub::InternalException("SaveSequence(): Incorrect number of digits.");
  std::string number(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&number[0], number.size(), format, index);
  number.resize(static_cast<size_t>(n));
  return wxString::FromUTF8(prefix ? prefix : "") + wxString::FromUTF8(number.c_str()) +
         wxString::FromUTF8(suffix ? suffix : "");
}

std::string FileNameArg(const wxString& name) {
  const wxScopedCharBuffer narrow = name.mb_str(*wxConvFileName);
  if (!narrow.data() || (narrow.length() == 0 && !name.empty()))
    throw qub::IOException(name.utf8_string() + ": the name cannot be converted to a file name");
  return std::string(narrow.data(), narrow.length());
}

void LogFileStep(const char* what, const wxString& name) {
  pld::Report(pld::Severity::Message, what + name.utf8_string());
}

}  // namespace hyx
