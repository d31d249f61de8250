/*
 * Converts a Description to and from key=value lines. Escape and Unescape are inverses under the
 * same style. KeySeparator finds where a line's key ends. DescriptionToLines writes one line per
 * map entry, and LinesToDescription splits text at line breaks and parses each line back.
 */
#include "io/description_text.h"

namespace qub::detail {

std::string Escape(const std::string& s, bool key, EscapeStyle style) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (key && c == '=')
      out += style == EscapeStyle::LetterE ? "\\e" : "\\=";
    else if (style == EscapeStyle::Fields && c == '\t')
      out += "\\t";
    else if (style == EscapeStyle::Fields && c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string Unescape(std::string_view s, EscapeStyle style) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the string is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char n = s[++i];
    if (n == 'n')
      out += '\n';
    else if (n == 'e' && style == EscapeStyle::LetterE)
      out += '=';
    else if (n == 't' && style == EscapeStyle::Fields)
      out += '\t';
    else if (n == 'r' && style == EscapeStyle::Fields)
      out += '\r';
    else
      out += n;
  }
  return out;
}

size_t KeySeparator(std::string_view line, EscapeStyle style) {
  // In LetterE style a key never holds a raw '=', so the first one is the separator.
  if (style == EscapeStyle::LetterE) return line.find('=');
  for (size_t k = 0; k < line.size(); ++k) {
    if (line[k] == '\\')
      ++k;
    else if (line[k] == '=')
      return k;
  }
  return std::string::npos;
}

std::string DescriptionToLines(const Description& d, EscapeStyle style) {
  std::string out;
  for (const auto& kv : d) out += Escape(kv.first, true, style) + "=" + Escape(kv.second, false, style) + "\n";
  return out;
}

void LinesToDescription(const std::string& text, EscapeStyle style, Description& d) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const size_t eq = KeySeparator(line, style);
    // A line with no key, including one that starts with '=', is appended to the comment.
    if (eq == std::string::npos || eq == 0) {
      std::string& c = d["comment"];
      if (!c.empty()) c += '\n';
      c += line;
    } else {
      // When a key repeats, the last line wins.
      d[Unescape(line.substr(0, eq), style)] = Unescape(line.substr(eq + 1), style);
    }
  }
}

}  // namespace qub::detail
