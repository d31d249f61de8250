#include "io/ome_xml.h"

#include "io/io_util.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace qub::detail {
namespace {

// Without namespace processing an element or attribute keeps its prefix ("ome:Pixels"); only the
// local part counts, so a prefix that is declared and one that is not read alike.
const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Attribute names of the three axes' sizes and units.
const char* const kSize[3] = {"PhysicalSizeX", "PhysicalSizeY", "PhysicalSizeZ"};
const char* const kUnit[3] = {"PhysicalSizeXUnit", "PhysicalSizeYUnit", "PhysicalSizeZUnit"};

// What an image's Pixels element says, kept as text until the image held here is known.
struct ImageEntry {
  OmeImages image;     // its sizes, order, samples and the runs naming this file
  bool sized = false;  // its Pixels element has been read
  std::string values[3], units[3];
  bool planesHere = false;
};

// Only the first image and the first held here are kept, so that memory does not grow with the
// number of images a document lists.
struct Walk {
  std::string fileName;  // the last part of the file's path
  std::string uuid;      // the document's own
  bool binaryOnly = false;
  std::string metadataFile;
  ImageEntry current, first, held;
  bool open = false;     // current is being read
  bool inImage = false;  // inside an Image element
  size_t images = 0, here = 0;
  // The TiffData element being read, and its UUID child.
  bool inPlanes = false, inUuid = false, planesNamed = false;
  std::string planesUuid, planesFile;
  OmePlaneRun run;
  std::string runProblem;  // of that TiffData's attributes
};

void Begin(Walk& w) {
  w.current = ImageEntry();
  w.open = true;
}

void Finish(Walk& w) {
  if (!w.open) return;
  w.open = false;
  if (w.images++ == 0) w.first = w.current;
  if (w.current.planesHere && w.here++ == 0) w.held = std::move(w.current);
}

// As strtol reads it, without its locale: leading blanks skipped, 0 when no number, out of range
// clamped.
long LongValue(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  if (*text == '+') ++text;
  long v = 0;
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, v);
  if (r.ec == std::errc::result_out_of_range)
    return *text == '-' ? std::numeric_limits<long>::min() : std::numeric_limits<long>::max();
  return r.ec == std::errc() ? v : 0;
}

// A whole number as written, blanks around it allowed; out of range clamped. False for anything
// else ("abc", "3.5", "2x", ""): such a plane number would name some other plane. One pass: a
// document may hold a TiffData per plane.
bool WholeNumber(const char* p, long& v) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (blank(*p)) ++p;
  const bool minus = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  constexpr long kMost = std::numeric_limits<long>::max();
  long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) n = n > (kMost - 9) / 10 ? kMost : n * 10 + (*p - '0');
  while (blank(*p)) ++p;
  if (*p) return false;
  v = minus ? -n : n;
  return true;
}

bool Named(const char* local, const char* name) { return local[0] == name[0] && std::strcmp(local, name) == 0; }

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}

// Writers on either system name the files of a set with a path or without one.
std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// UUIDs are hexadecimal digits, written in either case.
bool SameUuid(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a == b || (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
                      return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
                    }));
}

std::string_view TrimmedView(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto& w = *static_cast<Walk*>(user);
  const char* local = LocalName(name);
  auto attr = [attrs](const char* key) -> const char* {
    for (const XML_Char** a = attrs; a[0] && a[1]; a += 2)
      if (std::strcmp(LocalName(a[0]), key) == 0) return a[1];
    return nullptr;
  };
  if (Named(local, "OME")) {
    if (const char* u = attr("UUID")) w.uuid = Trimmed(u);
  } else if (Named(local, "BinaryOnly")) {
    w.binaryOnly = true;
    if (const char* f = attr("MetadataFile")) w.metadataFile = f;
  } else if (Named(local, "Image")) {
    Finish(w);
    Begin(w);
    w.inImage = true;
  } else if (Named(local, "Pixels")) {
    // A Pixels element outside an Image stands for one.
    if (!w.inImage) Begin(w);
    ImageEntry& entry = w.current;
    if (entry.sized) return;
    entry.sized = true;
    OmeImages& image = entry.image;
    long* const sizes[3] = {&image.sizeZ, &image.sizeC, &image.sizeT};
    auto note = [&image](const std::string& problem) {
      if (image.planesProblem.empty()) image.planesProblem = "Pixels " + problem;
    };
    for (int k = 0; k < 3; ++k) {
      const char* key = k == 0 ? "SizeZ" : k == 1 ? "SizeC" : "SizeT";
      long n = 0;
      if (const char* text = attr(key); text && !(WholeNumber(text, n) && n > 0))
        note(std::string(key) + " \"" + text + "\" is not a positive whole number");
      else if (text)
        *sizes[k] = n;
    }
    // Any order of Z, C and T after X and Y; none leaves the default.
    if (const char* o = attr("DimensionOrder")) {
      const std::string rest = std::strlen(o) == 5 && std::strncmp(o, "XY", 2) == 0 ? o + 2 : "";
      if (rest.size() == 3 && std::is_permutation(rest.begin(), rest.end(), std::string("ZCT").begin()))
        std::memcpy(image.order, o + 2, 3);
      else
        note(std::string("DimensionOrder \"") + o + "\" is not an order of X, Y, Z, C and T");
    }
    for (int axis = 0; axis < 3; ++axis) {
      if (const char* v = attr(kSize[axis])) entry.values[axis] = v;
      if (const char* u = attr(kUnit[axis])) entry.units[axis] = u;
    }
  } else if (w.open && Named(local, "Channel")) {
    OmeImages& image = w.current.image;
    if (const char* n = attr("SamplesPerPixel")) {
      const long samples = std::max(1L, LongValue(n));
      if (image.samples == 0)
        image.samples = samples;
      else if (samples != image.samples && image.otherSamples == 0)
        image.otherSamples = samples;
    }
  } else if (w.open && Named(local, "TiffData")) {
    w.inPlanes = true;
    w.planesNamed = false;
    w.planesUuid.clear();
    w.planesFile.clear();
    OmePlaneRun& run = w.run;
    run = OmePlaneRun();
    w.runProblem.clear();
    // One pass over its attributes: a document may hold one TiffData per plane.
    for (const XML_Char** a = attrs; a[0] && a[1]; a += 2) {
      const char* key = LocalName(a[0]);
      long* to = Named(key, "IFD")          ? &run.ifd
                 : Named(key, "FirstZ")     ? &run.z
                 : Named(key, "FirstC")     ? &run.c
                 : Named(key, "FirstT")     ? &run.t
                 : Named(key, "PlaneCount") ? &run.count
                                            : nullptr;
      if (!to) continue;
      if (!WholeNumber(a[1], *to) || (to == &run.count && run.count < 0)) {
        if (w.runProblem.empty())
          w.runProblem = std::string("TiffData ") + key + " \"" + a[1] + "\" is not a whole number" +
                         (to == &run.count ? " of 0 or more" : "");
        *to = to == &run.count ? -1 : 0;
      }
      run.ifdGiven = run.ifdGiven || to == &run.ifd;
    }
    // A PlaneCount of 0 stands for every plane from the first on, an IFD given or not.
    if (run.count == 0) run.count = std::numeric_limits<long>::max();
  } else if (w.inPlanes && Named(local, "UUID")) {
    w.inUuid = w.planesNamed = true;
    if (const char* f = attr("FileName")) w.planesFile = f;
  }
}

void OnText(void* user, const XML_Char* text, int length) {
  auto& w = *static_cast<Walk*>(user);
  // A UUID is short: more text than that is no UUID of ours, and is not kept.
  if (w.inUuid && w.planesUuid.size() < 256) w.planesUuid.append(text, size_t(length));
}

// Runs kept per image: beyond them a document names planes no file of ours holds.
constexpr size_t kMaxRuns = size_t(1) << 20;

void OnEnd(void* user, const XML_Char* name) {
  auto& w = *static_cast<Walk*>(user);
  const char* local = LocalName(name);
  if (Named(local, "Image") || (!w.inImage && Named(local, "Pixels"))) {
    Finish(w);
    w.inImage = false;
  } else if (w.inUuid && Named(local, "UUID")) {
    w.inUuid = false;
  } else if (w.inPlanes && Named(local, "TiffData")) {
    w.inPlanes = false;
    const std::string_view uuid = TrimmedView(w.planesUuid);
    const bool here = !w.planesNamed                     ? true
                      : !w.uuid.empty() && !uuid.empty() ? SameUuid(uuid, w.uuid)
                                                         : LastPart(w.planesFile) == w.fileName;
    if (!here) return;
    w.current.planesHere = true;
    // Only the first image held here is read; the runs of a second would be dropped.
    if (w.here != 0) return;
    OmeImages& image = w.current.image;
    if (image.runs.size() < kMaxRuns) image.runs.push_back(w.run);
    // Without a depth the planes named cannot be placed in z.
    if (image.planesProblem.empty())
      image.planesProblem = !w.runProblem.empty() ? w.runProblem
                            : image.sizeZ == 0    ? "Pixels element gives no SizeZ for the planes its TiffData name"
                                                  : "";
  }
}

// The voxel sizes of one image's Pixels element; problem set when one cannot be used.
void ReadSizes(const ImageEntry& image, OmePixelSize& size) {
  auto note = [&size](const std::string& problem) {
    if (size.problem.empty()) size.problem = problem;
  };
  for (int axis = 0; axis < 3; ++axis) {
    const std::string text = Trimmed(image.values[axis]);
    if (text.empty()) continue;  // not given
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v) || v <= 0) {
      note(std::string(kSize[axis]) + " \"" + text + "\" is not a positive number");
      continue;
    }
    const std::string unit = image.units[axis].empty() ? "\xc2\xb5m" : image.units[axis];
    const double perUnit = MicronsPerUnit(unit);
    if (perUnit <= 0) {
      note(std::string(kUnit[axis]) + " \"" + unit + "\" is not a unit of length");
      continue;
    }
    const double microns = v * perUnit;
    if (!UsableVoxelSize(microns)) {
      note(std::string(kSize[axis]) + " \"" + text + "\" is out of range");
      continue;
    }
    size.microns[axis] = microns;
  }
}

// --- the quick scan ---------------------------------------------------------------------------
// Microscopes and converters write plain documents: ASCII names, the predefined entities, no
// document type. Such a document is read here at a fraction of expat's cost, to the same calls of
// the walk expat would make; at anything else (a document type, another encoding, a name
// outside ASCII, a fault of any kind) the scan gives up and expat reads the document, so that its
// verdict and what it gives before a fault stay as they were.

// What each byte may be: one table look-up a byte.
enum : unsigned char { kBlank = 1, kNameStart = 2, kNameChar = 4 };
struct ByteClasses {
  unsigned char of[256] = {};
  constexpr ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
      const bool digit = (c >= '0' && c <= '9') || c == '.' || c == '-';
      of[c] = static_cast<unsigned char>((c == ' ' || c == '\t' || c == '\n' || c == '\r' ? kBlank : 0) |
                                         (letter ? kNameStart | kNameChar : 0) | (digit ? kNameChar : 0));
    }
  }
};
constexpr ByteClasses kClasses;
// Inlined in every build: the scan calls them for each byte.
#define PLD_BYTE_TEST inline __attribute__((always_inline))
PLD_BYTE_TEST bool IsBlank(unsigned char c) { return kClasses.of[c] & kBlank; }
PLD_BYTE_TEST bool IsNameStart(unsigned char c) { return kClasses.of[c] & kNameStart; }
PLD_BYTE_TEST bool IsNameChar(unsigned char c) { return kClasses.of[c] & kNameChar; }
#undef PLD_BYTE_TEST

// Every byte a character XML allows, in valid UTF-8.
bool ValidCharacters(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  constexpr std::uint64_t kHigh = 0x8080808080808080u, kControl = 0x2020202020202020u;
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // No byte above 0x7f, none below 0x20 (the test may flag a byte after a low one; then
      // the bytes are looked at one by one).
      if (!(w & kHigh) && !((w - kControl) & ~w & kHigh)) {
        i += 8;
        continue;
      }
    }
    const size_t stop = std::min(n, i + 8);
    while (i < stop) {
      const unsigned c = p[i];
      if (c < 0x80) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        ++i;
        continue;
      }
      const size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
      if (len == 0 || len > n - i) return false;
      std::uint32_t cp = c & (0x7f >> len);
      for (size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xc0) != 0x80) return false;
        cp = cp << 6 | (p[i + k] & 0x3f);
      }
      const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfffe || cp == 0xffff)
        return false;
      i += len;
    }
  }
  return true;
}

class Scan {
 public:
  Scan(std::string_view xml, Walk& w) : m_at(xml.data()), m_begin(xml.data()), m_end(xml.data() + xml.size()), m_w(w) {}

  // True when the whole document was read; false when it is left to expat.
  bool Run() {
    if (!ValidCharacters(std::string_view(m_begin, size_t(m_end - m_begin)))) return false;
    if (Starts("<?xml") && m_end - m_at > 5 && IsBlank(m_at[5]) && !Declaration()) return false;
    bool rootDone = false;
    while (m_at < m_end) {
      const char* lt = static_cast<const char*>(std::memchr(m_at, '<', size_t(m_end - m_at)));
      if (!lt) lt = m_end;
      if (!Text(lt)) return false;
      m_at = lt;
      if (m_at == m_end) break;
      if (Starts("<!--")) {
        if (!Comment()) return false;
      } else if (Starts("<![CDATA[")) {
        if (m_open.empty() || !CData()) return false;
      } else if (Starts("<?")) {
        if (!Instruction()) return false;
      } else if (Starts("</")) {
        if (m_open.empty() || !EndTag()) return false;
        rootDone = m_open.empty();
      } else if (Starts("<!")) {
        return false;  // a document type: its entities and defaults are expat's
      } else {
        if (rootDone || !StartTag()) return false;
        rootDone = m_open.empty();
      }
    }
    return rootDone;
  }

 private:
  bool Starts(const char* s) const {
    const size_t len = std::strlen(s);
    return size_t(m_end - m_at) >= len && std::memcmp(m_at, s, len) == 0;
  }
  void SkipBlanks() {
    while (m_at < m_end && IsBlank(static_cast<unsigned char>(*m_at))) ++m_at;
  }
  bool Name(std::string_view& name) {
    const char* b = m_at;
    if (m_at == m_end || !IsNameStart(static_cast<unsigned char>(*m_at))) return false;
    while (m_at < m_end && IsNameChar(static_cast<unsigned char>(*m_at))) ++m_at;
    name = std::string_view(b, size_t(m_at - b));
    return true;
  }

  // A reference at p (at '&'): the character it stands for, and p moved past it; false when it is
  // not one of the predefined entities or a character reference to a character XML allows.
  static bool Reference(const char*& p, const char* end, std::uint32_t& cp) {
    const char* semi = static_cast<const char*>(std::memchr(p, ';', size_t(std::min<std::ptrdiff_t>(end - p, 12))));
    if (!semi) return false;
    const std::string_view ref(p + 1, size_t(semi - p - 1));
    static const std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    const auto named =
        std::find_if(std::begin(kNamed), std::end(kNamed), [&](const auto& e) { return e.first == ref; });
    if (named != std::end(kNamed)) {
      cp = std::uint32_t(named->second);
    } else if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const char* digits = ref.data() + (hex ? 2 : 1);
      const char* stop = ref.data() + ref.size();
      if (digits == stop) return false;
      const auto r = std::from_chars(digits, stop, cp, hex ? 16 : 10);
      if (r.ec != std::errc() || r.ptr != stop || *digits == '+' || *digits == '-') return false;
      const bool allowed = cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp <= 0xd7ff) ||
                           (cp >= 0xe000 && cp <= 0xfffd) || (cp >= 0x10000 && cp <= 0x10ffff);
      if (!allowed) return false;
    } else {
      return false;
    }
    p = semi + 1;
    return true;
  }
  static void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xc0 | cp >> 6), out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += char(0xe0 | cp >> 12), out += char(0x80 | (cp >> 6 & 0x3f)), out += char(0x80 | (cp & 0x3f));
    } else {
      out += char(0xf0 | cp >> 18), out += char(0x80 | (cp >> 12 & 0x3f)), out += char(0x80 | (cp >> 6 & 0x3f)),
          out += char(0x80 | (cp & 0x3f));
    }
  }

  // Character data up to stop: blanks only outside the root; its references valid and no "]]>"
  // inside it. Handed to the walk while it reads a UUID, with line ends as expat gives them.
  bool Text(const char* stop) {
    if (m_at == stop) return true;
    if (m_open.empty()) {
      for (const char* p = m_at; p < stop; ++p)
        if (!IsBlank(static_cast<unsigned char>(*p))) return false;
      return true;
    }
    const bool keep = m_w.inUuid;
    std::string kept;
    for (const char* p = m_at; p < stop;) {
      const char c = *p;
      if (c == '&') {
        std::uint32_t cp = 0;
        if (!Reference(p, stop, cp)) return false;
        if (keep) AppendUtf8(kept, cp);
        continue;
      }
      if (c == '>' && p - m_at >= 2 && p[-1] == ']' && p[-2] == ']') return false;
      if (keep) {
        if (c == '\r') {
          kept += '\n';
          if (p + 1 < stop && p[1] == '\n') ++p;
        } else {
          kept += c;
        }
      } else {
        // Nothing else to look at: on to the next character that matters.
        const char* amp = static_cast<const char*>(std::memchr(p + 1, '&', size_t(stop - p - 1)));
        const char* gt = static_cast<const char*>(std::memchr(p + 1, '>', size_t((amp ? amp : stop) - p - 1)));
        p = gt ? gt : amp ? amp : stop;
        continue;
      }
      ++p;
    }
    if (keep && !kept.empty()) OnText(&m_w, kept.data(), int(kept.size()));
    return true;
  }

  bool Comment() {
    const char* from = m_at + 4;
    for (;;) {
      const char* dash = static_cast<const char*>(std::memchr(from, '-', size_t(m_end - from)));
      if (!dash || m_end - dash < 3) return false;
      if (dash[1] == '-') {
        if (dash[2] != '>') return false;  // "--" inside a comment
        m_at = dash + 3;
        return true;
      }
      from = dash + 1;
    }
  }

  bool CData() {
    const char* from = m_at + 9;
    const std::string_view rest(from, size_t(m_end - from));
    const size_t close = rest.find("]]>");
    if (close == std::string_view::npos) return false;
    if (m_w.inUuid && close > 0) {
      std::string kept;
      for (size_t i = 0; i < close; ++i) {
        if (rest[i] == '\r') {
          kept += '\n';
          if (i + 1 < close && rest[i + 1] == '\n') ++i;
        } else {
          kept += rest[i];
        }
      }
      OnText(&m_w, kept.data(), int(kept.size()));
    }
    m_at = from + close + 3;
    return true;
  }

  // A processing instruction other than the declaration.
  bool Instruction() {
    m_at += 2;
    std::string_view target;
    if (!Name(target)) return false;
    if (target.size() == 3 && std::tolower(static_cast<unsigned char>(target[0])) == 'x' &&
        std::tolower(static_cast<unsigned char>(target[1])) == 'm' &&
        std::tolower(static_cast<unsigned char>(target[2])) == 'l')
      return false;
    if (!Starts("?>") && (m_at == m_end || !IsBlank(static_cast<unsigned char>(*m_at)))) return false;
    const size_t close = std::string_view(m_at, size_t(m_end - m_at)).find("?>");
    if (close == std::string_view::npos) return false;
    m_at += close + 2;
    return true;
  }

  // The declaration at the start: version 1.0, an encoding of UTF-8 if any, standalone if any.
  bool Declaration() {
    m_at += 5;
    const char* const keys[3] = {"version", "encoding", "standalone"};
    int next = 0;
    for (;;) {
      const bool blank = m_at < m_end && IsBlank(static_cast<unsigned char>(*m_at));
      SkipBlanks();
      if (Starts("?>")) {
        m_at += 2;
        return next > 0;
      }
      std::string_view key, value;
      if (!blank || !Name(key)) return false;
      while (next < 3 && key != keys[next]) {
        if (next == 0) return false;  // the version comes first
        ++next;
      }
      if (next == 3) return false;
      SkipBlanks();
      if (m_at == m_end || *m_at != '=') return false;
      ++m_at;
      SkipBlanks();
      if (!Quoted(value)) return false;
      std::string v(value);
      std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::toupper(c)); });
      if ((next == 0 && value != "1.0") || (next == 1 && v != "UTF-8") ||
          (next == 2 && value != "yes" && value != "no"))
        return false;
      ++next;
    }
  }

  // A quoted value, its text between the quotes; '<' inside it is a fault.
  bool Quoted(std::string_view& value) {
    if (m_at == m_end || (*m_at != '"' && *m_at != '\'')) return false;
    const char quote = *m_at++;
    const char* b = m_at;
    while (m_at < m_end && *m_at != quote) {
      if (*m_at == '<') return false;
      ++m_at;
    }
    if (m_at == m_end) return false;
    value = std::string_view(b, size_t(m_at - b));
    ++m_at;
    return true;
  }

  // An attribute's value as expat gives it: references replaced, each blank and line end a space.
  static bool Value(std::string_view raw, std::string& out) {
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end) {
      if (*p == '&') {
        std::uint32_t cp = 0;
        if (!Reference(p, end, cp)) return false;
        AppendUtf8(out, cp);
        continue;
      }
      if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
      out += IsBlank(static_cast<unsigned char>(*p)) ? ' ' : *p;
      ++p;
    }
    return true;
  }

  static bool Wanted(std::string_view name) {
    const size_t colon = name.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    // The elements the walk reads, by the length of their names: one comparison at most.
    static const char* const kByLength[11] = {nullptr,  nullptr,   nullptr,    "OME",   "UUID",      "Image",
                                              "Pixels", "Channel", "TiffData", nullptr, "BinaryOnly"};
    return local.size() < 11 && kByLength[local.size()] && local == kByLength[local.size()];
  }

  static constexpr size_t kMostAttributes = 64;

  bool StartTag() {
    ++m_at;
    std::string_view name;
    if (!Name(name)) return false;
    const bool wanted = Wanted(name);
    m_attrNames.clear();
    m_attrValues.clear();
    // Local pointers: the stores into the lists would make the members be loaded again.
    const char* p = m_at;
    const char* const end = m_end;
    for (;;) {
      const char* const before = p;
      while (p < end && IsBlank(static_cast<unsigned char>(*p))) ++p;
      if (p == end) return false;
      if (*p == '>' || *p == '/') break;
      // An attribute: a blank before it, its name, '=', its quoted value.
      if (p == before || !IsNameStart(static_cast<unsigned char>(*p))) return false;
      const char* const key = p;
      while (p < end && IsNameChar(static_cast<unsigned char>(*p))) ++p;
      const std::string_view k(key, size_t(p - key));
      while (p < end && IsBlank(static_cast<unsigned char>(*p))) ++p;
      if (p == end || *p != '=') return false;
      ++p;
      while (p < end && IsBlank(static_cast<unsigned char>(*p))) ++p;
      if (p == end || (*p != '"' && *p != '\'')) return false;
      const char quote = *p++;
      const char* const value = p;
      bool reference = false;
      for (; p < end && *p != quote; ++p) {
        if (*p == '<') return false;
        reference |= *p == '&';
      }
      if (p == end) return false;
      const std::string_view v(value, size_t(p - value));
      ++p;
      // Each name against those before: an element of many attributes is expat's, which hashes them.
      if (m_attrNames.size() == kMostAttributes) return false;
      for (const std::string_view& seen : m_attrNames)
        if (seen.size() == k.size() && seen.back() == k.back() && seen == k) return false;  // given twice
      m_attrNames.push_back(k);
      // References are checked in every value, kept only where the walk reads them.
      if (wanted) {
        m_attrValues.push_back(v);
      } else if (reference) {
        std::string ignored;
        if (!Value(v, ignored)) return false;
      }
    }
    m_at = p;
    const bool empty = *m_at == '/';
    if (empty && (m_end - m_at < 2 || m_at[1] != '>')) return false;
    m_at += empty ? 2 : 1;
    if (wanted) {
      // NUL-terminated copies, as expat hands them over.
      std::string& text = m_text;
      text.assign(name);
      text += '\0';
      m_offsets.clear();
      for (size_t i = 0; i < m_attrNames.size(); ++i) {
        m_offsets.push_back(text.size());
        text.append(m_attrNames[i]);
        text += '\0';
        m_offsets.push_back(text.size());
        if (!Value(m_attrValues[i], text)) return false;
        text += '\0';
      }
      m_attrs.clear();
      for (size_t offset : m_offsets) m_attrs.push_back(text.data() + offset);
      m_attrs.push_back(nullptr);
      m_attrs.push_back(nullptr);
      OnStart(&m_w, text.data(), m_attrs.data());
      if (empty) OnEnd(&m_w, text.data());
    }
    if (!empty) m_open.push_back(name);
    return true;
  }

  bool EndTag() {
    m_at += 2;
    std::string_view name;
    if (!Name(name)) return false;
    SkipBlanks();
    if (m_at == m_end || *m_at != '>' || name != m_open.back()) return false;
    ++m_at;
    m_open.pop_back();
    if (Wanted(name)) {
      m_text.assign(name);
      OnEnd(&m_w, m_text.c_str());
    }
    return true;
  }

  const char* m_at;
  const char* const m_begin;
  const char* const m_end;
  Walk& m_w;
  std::vector<std::string_view> m_open;  // the elements open, outermost first
  std::vector<std::string_view> m_attrNames, m_attrValues;
  // Kept from one element to the next, so that their memory is taken once.
  std::string m_text;
  std::vector<size_t> m_offsets;
  std::vector<const XML_Char*> m_attrs;
};

}  // namespace

namespace {

// The walk's result: the image held here, its sizes read; problem is why the document is
// malformed ("" when it is not).
OmeImages Result(Walk& w, const std::string& problem) {
  Finish(w);  // an image a malformed document leaves open
  OmeImages out;
  ImageEntry* held = w.here ? &w.held : w.images ? &w.first : nullptr;
  if (held) {
    out = std::move(held->image);
    out.here = std::max<size_t>(w.here, 1);
    ReadSizes(*held, out.pixelSize);
  }
  out.binaryOnly = w.binaryOnly;
  out.metadataFile = w.metadataFile;
  // Sizes partly usable are not used at all.
  const std::string why = problem.empty() ? out.pixelSize.problem : problem;
  if (!why.empty()) {
    out.pixelSize = OmePixelSize();
    out.pixelSize.problem = why;
  }
  return out;
}

}  // namespace

OmeImages ParseOmeWithExpat(std::string_view xml, const std::string& fileName) {
  Walk w;
  w.fileName = LastPart(fileName);
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) throw std::bad_alloc();
  XML_SetUserData(parser, &w);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  // Descriptions are far below expat's int length limit; a larger one is no OME-XML of ours.
  const bool fits = xml.size() <= size_t(std::numeric_limits<int>::max());
  const bool parsed = fits && XML_Parse(parser, xml.data(), int(xml.size()), 1) == XML_STATUS_OK;
  std::string problem;
  if (!parsed)
    problem = fits ? std::string("malformed XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                         std::to_string(XML_GetCurrentLineNumber(parser))
                   : std::string("the description is too long");
  XML_ParserFree(parser);
  return Result(w, problem);
}

bool ScanOme(std::string_view xml, const std::string& fileName, OmeImages& out) {
  Walk w;
  w.fileName = LastPart(fileName);
  if (!Scan(xml, w).Run()) return false;
  out = Result(w, "");
  return true;
}

namespace {

OmeImages Parse(std::string_view xml, const std::string& fileName) {
  OmeImages out;
  return ScanOme(xml, fileName, out) ? out : ParseOmeWithExpat(xml, fileName);
}

// Tells a document read before from another, in four lanes of eight bytes a step: the type pass
// and the read of one file see the same description, and a large one costs far more to parse
// than to digest.
struct Digest {
  std::uint64_t lane[4] = {0, 0, 0, 0};
  size_t size = 0;
  bool operator==(const Digest& o) const { return std::equal(lane, lane + 4, o.lane) && size == o.size; }
};

Digest DigestOf(std::string_view text) {
  Digest d;
  d.size = text.size();
  std::uint64_t* l = d.lane;
  const std::uint64_t k[4] = {0x9e3779b97f4a7c15u, 0xc2b2ae3d27d4eb4fu, 0xff51afd7ed558ccdu, 0xc4ceb9fe1a85ec53u};
  for (int i = 0; i < 4; ++i) l[i] = k[i] ^ text.size();
  auto mix = [](std::uint64_t x, std::uint64_t word, std::uint64_t key) {
    x = (x ^ word) * key;
    return x << 31 | x >> 33;
  };
  size_t at = 0;
  for (; at + 32 <= text.size(); at += 32) {
    std::uint64_t w[4];
    std::memcpy(w, text.data() + at, 32);
    for (int i = 0; i < 4; ++i) l[i] = mix(l[i], w[i], k[i]);
  }
  std::uint64_t tail[4] = {0, 0, 0, 0};
  if (at < text.size()) std::memcpy(tail, text.data() + at, text.size() - at);
  for (int i = 0; i < 4; ++i) l[i] = mix(l[i], tail[i], k[i]);
  return d;
}

}  // namespace

std::shared_ptr<const OmeImages> ReadOmeImages(std::string_view xml, const std::string& fileName) {
  static std::mutex lock;
  static Digest lastDigest;
  static std::string lastName;
  static std::shared_ptr<const OmeImages> last;
  const Digest digest = DigestOf(xml);
  const std::string name = LastPart(fileName);
  {
    std::lock_guard<std::mutex> hold(lock);
    if (last && digest == lastDigest && name == lastName) return last;
  }
  auto images = std::make_shared<const OmeImages>(Parse(xml, fileName));
  std::lock_guard<std::mutex> hold(lock);
  lastDigest = digest;
  lastName = name;
  last = images;
  return images;
}

OmePlanesInPages PlanesInPages(const OmeImages& im, long samplesPerPage) {
  OmePlanesInPages out;
  const long samples = std::max(1L, samplesPerPage), sizeC = std::max(1L, im.sizeC);
  if (im.otherSamples) {
    out.mixed = "channels of " + std::to_string(im.samples) + " and of " + std::to_string(im.otherSamples) +
                " samples per pixel";
    return out;
  }
  if (sizeC % samples) {
    out.mixed = std::to_string(sizeC) + " samples per pixel (SizeC), in pages of " + std::to_string(samples) +
                " samples: channels of several numbers of samples per pixel";
    return out;
  }
  // SizeC counts samples: an RGB image is one channel of three samples, stored in one page.
  const long channels = sizeC / samples;
  if (im.runs.empty()) {
    out.channels = channels;
    out.timePoints = im.sizeT;
    return out;
  }
  // The planes of the image in its dimension order, Z, C and T each counted from the fastest.
  // An image of more planes than a page index reaches names no file of ours: its sizes alone count.
  constexpr long kMaxIndex = long(1) << 32;
  long size[3], stride[3];
  long total = 1;
  for (int k = 0; k < 3; ++k) {
    const char axis = im.order[k];
    size[k] = std::max(1L, axis == 'Z' ? im.sizeZ : axis == 'C' ? channels : im.sizeT);
    stride[k] = total;
    if (size[k] > kMaxIndex / total) {
      out.channels = channels;
      out.timePoints = im.sizeT;
      return out;
    }
    total *= size[k];
  }
  auto axisOf = [&im](char axis) { return int(std::find(im.order, im.order + 3, axis) - im.order); };
  const int z = axisOf('Z'), c = axisOf('C'), t = axisOf('T');
  // Every plane visited once at most, and no more than a million in all.
  constexpr size_t kMaxPlanes = size_t(1) << 20;
  std::vector<long> cs, ts;
  for (const OmePlaneRun& run : im.runs) {
    long first[3];
    first[z] = run.z, first[c] = run.c, first[t] = run.t;
    long at = 0;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      inside = inside && first[k] >= 0 && first[k] < size[k];
      at += inside ? first[k] * stride[k] : 0;
    }
    if (!inside || run.ifd < 0 || run.ifd > kMaxIndex) {
      auto count = [](long n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
      if (out.outside.empty())
        out.outside = "IFD " + std::to_string(run.ifd) + " as z " + std::to_string(run.z) + ", channel " +
                      std::to_string(run.c) + ", time point " + std::to_string(run.t) + ", in an image of " +
                      count(size[z], "z plane") + ", " + count(size[c], "channel") + " and " +
                      count(size[t], "time point");
      continue;
    }
    const long count = std::min(run.count >= 0 ? run.count : run.ifdGiven ? 1 : total - at, total - at);
    for (long j = 0; j < count && out.planes.size() < kMaxPlanes; ++j) {
      const long plane = at + j;
      const long pc = plane / stride[c] % size[c], pt = plane / stride[t] % size[t];
      if (cs.empty() || cs.back() != pc) cs.push_back(pc);
      if (ts.empty() || ts.back() != pt) ts.push_back(pt);
      out.planes.push_back({run.ifd + j, plane / stride[z] % size[z]});
    }
  }
  for (std::vector<long>* values : {&cs, &ts}) {
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
  }
  out.channels = long(cs.size());
  out.timePoints = long(ts.size());
  out.depth = size[z];
  return out;
}

double MicronsPerUnit(std::string u) {
  std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Micro sign, Greek mu, and the escaped form some writers leave in their text.
  if (u == "micron" || u == "microns" || u == "um" || u == "\xc2\xb5m" || u == "\xce\xbcm" || u == "\\u00b5m" ||
      u == "micrometer" || u == "micrometre")
    return 1;
  if (u == "nm" || u == "nanometer" || u == "nanometre") return 1e-3;
  if (u == "pm" || u == "picometer" || u == "picometre") return 1e-6;
  if (u == "\xc3\x85" || u == "\xe2\x84\xab" || u == "angstrom") return 1e-4;  // Å, as letter or sign
  if (u == "mm" || u == "millimeter" || u == "millimetre") return 1e3;
  if (u == "cm" || u == "centimeter" || u == "centimetre") return 1e4;
  if (u == "m" || u == "meter" || u == "metre") return 1e6;
  if (u == "inch" || u == "in") return 25400;
  return 0;
}

}  // namespace qub::detail
