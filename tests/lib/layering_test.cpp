// Every include of lib/ runs downward (one table of what each folder may include), the display-free
// folders (model/, base/) use no wx GUI header, and only volume/ sees OpenGL, also through
// the headers it includes. The build enforces the same table (lib/CMakeLists.txt compiles each
// folder against a view of the folders it may include); this test states it readably and checks
// that the two tables agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
// GCC 12 at -O1 with the sanitizers takes std::function's moved-from state inside <regex> for
// uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"model", {}},
    {"base", {"model"}},
    {"wdr", {}},
    {"controls", {"base", "model", "wdr"}},
    {"mapping", {"controls", "base", "model", "wdr"}},
    {"overlaying", {"controls", "base", "model", "wdr"}},
    {"volume", {"model", "wdr"}},
    {"viewer", {"model", "base", "wdr", "controls", "mapping", "overlaying", "volume"}},
};

// wx headers of the toolkit's base library: all that display-free units may use.
const std::set<std::string> kWxBase = {
    "wx/arrstr.h",  "wx/convauto.h", "wx/event.h",    "wx/ffile.h",   "wx/file.h",  "wx/filename.h", "wx/log.h",
    "wx/strconv.h", "wx/string.h",   "wx/textfile.h", "wx/tokenzr.h", "wx/utils.h", "wx/wxcrt.h",    "wx/defs.h",
};

bool IsGl(const std::string& header) {
  return header.rfind("GL/", 0) == 0 || header == "wx/glcanvas.h" || header.rfind("OpenGL/", 0) == 0;
}

struct Include {
  int line;
  std::string header;  // as written
  std::string libPath;  // below lib/ when it names a file of lib/ ("viewer/x.h"), else empty
};

// The includes of a file of lib/ (path below lib/), with the lib/ file each names: a quoted name
// is looked up beside the file first ("../viewer/x.h" from base/ is viewer/x.h), then, like an
// angle-bracket name, below lib/ itself.
std::vector<Include> Includes(const std::string& path, const std::string& text) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> all;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    const std::string header = m[2];
    std::string lib;
    const auto asLibPath = [](const fs::path& p) {
      const std::string s = p.lexically_normal().generic_string();
      const auto slash = s.find('/');
      return slash != std::string::npos && kMayInclude.count(s.substr(0, slash)) ? s : std::string();
    };
    if (m[1] == "\"" && (header.rfind("../", 0) == 0 || header.rfind("./", 0) == 0))
      lib = asLibPath(fs::path(path).parent_path() / header);
    else
      lib = asLibPath(header);
    all.push_back({n, header, lib});
  }
  return all;
}

// Faults of one file of lib/ given its path below lib/ and its text, each as "<file>:<line>: <what>".
// glHeaders: files of lib/ that bring OpenGL in, directly or through other files of lib/.
std::vector<std::string> CheckIncludes(const std::string& path, const std::string& text,
                                       const std::set<std::string>& glHeaders = {}) {
  const std::string file = "lib/" + path;
  const std::string folder = path.substr(0, path.find('/'));
  const auto allowed = kMayInclude.find(folder);
  if (allowed == kMayInclude.end()) return {file + ":1: folder '" + folder + "' is not in the layer table"};
  const bool displayFree = folder == "model" || folder == "base";
  std::vector<std::string> faults;
  for (const Include& inc : Includes(path, text)) {
    const std::string where = file + ":" + std::to_string(inc.line) + ": ";
    if (folder != "volume" && IsGl(inc.header)) faults.push_back(where + "OpenGL header " + inc.header + " outside volume/");
    if (folder != "volume" && glHeaders.count(inc.libPath))
      faults.push_back(where + inc.libPath + " brings OpenGL outside volume/");
    if (displayFree && inc.header.rfind("wx/", 0) == 0 && !kWxBase.count(inc.header))
      faults.push_back(where + "display-free units may use wx base headers only, not " + inc.header);
    if (inc.libPath.empty()) continue;
    const std::string target = inc.libPath.substr(0, inc.libPath.find('/'));
    if (target != folder && !allowed->second.count(target))
      faults.push_back(where + folder + "/ may not include " + inc.header);
  }
  return faults;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every .h and .cpp of lib/ below a folder, by path below lib/.
std::map<std::string, std::string> LibraryFiles() {
  const fs::path root = fs::path(PLD_SOURCE_DIR) / "lib";
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const fs::path rel = fs::relative(e.path(), root);
    if (std::next(rel.begin()) == rel.end()) continue;  // lib/ itself
    files[rel.generic_string()] = ReadText(e.path());
  }
  return files;
}

// Files that include OpenGL, or a file of lib/ that does, to any depth.
std::set<std::string> GlHeaders(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::vector<Include>> includes;
  for (const auto& [path, text] : files) includes[path] = Includes(path, text);
  std::set<std::string> gl;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [path, list] : includes) {
      if (gl.count(path)) continue;
      for (const Include& inc : list)
        if (IsGl(inc.header) || gl.count(inc.libPath)) {
          gl.insert(path);
          grew = true;
          break;
        }
    }
  }
  return gl;
}

TEST(Layering, CheckerNamesFileAndLineOfAWrongInclude) {
  struct Case {
    const char* what;
    const char* path;
    const char* text;
    std::vector<std::string> faults;
  };
  const std::set<std::string> gl = {"volume/vol3D_canvas.h"};
  const Case cases[] = {
      {"quoted, upward", "mapping/x.cpp", "#include \"base/histogram.h\"\n\n#include \"viewer/pld_frame.h\"\n",
       {"lib/mapping/x.cpp:3: mapping/ may not include viewer/pld_frame.h"}},
      {"angle brackets", "base/x.cpp", "#include <viewer/pld_frame.h>\n",
       {"lib/base/x.cpp:1: base/ may not include viewer/pld_frame.h"}},
      {"beside the file", "base/x.cpp", "#include \"../viewer/pld_frame.h\"\n",
       {"lib/base/x.cpp:1: base/ may not include ../viewer/pld_frame.h"}},
      {"beside the file, own folder", "viewer/export/x.cpp", "#include \"../pld_frame.h\"\n", {}},
      {"OpenGL", "viewer/y.cpp", "#include <GL/glew.h>\n", {"lib/viewer/y.cpp:1: OpenGL header GL/glew.h outside volume/"}},
      {"OpenGL through volume/", "viewer/y.cpp", "#include \"volume/vol3D_canvas.h\"\n",
       {"lib/viewer/y.cpp:1: volume/vol3D_canvas.h brings OpenGL outside volume/"}},
      {"GUI header in base/", "base/z.h", "  #  include <wx/window.h>\n",
       {"lib/base/z.h:1: display-free units may use wx base headers only, not wx/window.h"}},
      {"GUI header in model/", "model/w.cpp", "#include <wx/frame.h>\n",
       {"lib/model/w.cpp:1: display-free units may use wx base headers only, not wx/frame.h"}},
      {"allowed", "viewer/y.cpp", "#include \"mapping/mapper_factory.h\"\n#include <wx/frame.h>\n", {}},
      {"unknown folder", "extra/w.h", "", {"lib/extra/w.h:1: folder 'extra' is not in the layer table"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckIncludes(c.path, c.text, gl), c.faults);
  }
}

TEST(Layering, EveryIncludeOfTheLibraryRunsDownward) {
  const auto files = LibraryFiles();
  const auto gl = GlHeaders(files);
  std::vector<std::string> faults;
  for (const auto& [path, text] : files) {
    const auto f = CheckIncludes(path, text, gl);
    faults.insert(faults.end(), f.begin(), f.end());
  }
  EXPECT_GT(files.size(), 100u);
  EXPECT_TRUE(gl.count("volume/vol3D_canvas.h"));
  EXPECT_TRUE(faults.empty()) << Join(faults);
}

TEST(Layering, TheBuildEnforcesTheSameTable) {
  const std::string cmake = ReadText(fs::path(PLD_SOURCE_DIR) / "lib" / "CMakeLists.txt");
  static const std::regex row(R"(set\(PLD_LAYER_(\w+)\s+([^)]*)\))");
  std::map<std::string, std::set<std::string>> built;
  for (std::sregex_iterator it(cmake.begin(), cmake.end(), row), end; it != end; ++it) {
    std::istringstream words((*it)[2].str());
    std::set<std::string>& may = built[(*it)[1]];
    for (std::string w; words >> w;)
      if (w != "\"\"") may.insert(w);
  }
  EXPECT_EQ(built, kMayInclude);
  static const std::regex wx(R"(set\(PLD_WX_BASE_HEADERS\s+([^)]*)\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(cmake, m, wx));
  std::istringstream words(m[1].str());
  std::set<std::string> headers;
  for (std::string w; words >> w;) headers.insert("wx/" + w + ".h");
  EXPECT_EQ(headers, kWxBase);
}

TEST(Layering, OnlyTheVolumeViewSeesOpenGL) {
  const fs::path src(PLD_SOURCE_DIR);
  const auto gl = GlHeaders(LibraryFiles());
  std::vector<std::string> faults;
  for (const char* dir : {"app", "qub"}) {
    for (const auto& e : fs::recursive_directory_iterator(src / dir)) {
      if (!e.is_regular_file()) continue;
      const std::string path = fs::relative(e.path(), src).generic_string();
      for (const Include& inc : Includes(path, ReadText(e.path())))
        if (IsGl(inc.header) || gl.count(inc.header)) faults.push_back(path + ":" + std::to_string(inc.line));
    }
  }
  EXPECT_TRUE(faults.empty()) << Join(faults);
}

}  // namespace
