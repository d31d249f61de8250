// Every include of lib/ runs downward (one table of what each folder may include), the folders
// below the GUI use no wx GUI header, and only volume/ sees OpenGL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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

// wx headers of the toolkit's base library: all that model/ and base/ may use.
const std::set<std::string> kWxBase = {
    "wx/arrstr.h",  "wx/convauto.h", "wx/event.h",    "wx/ffile.h",   "wx/file.h",  "wx/filename.h", "wx/log.h",
    "wx/strconv.h", "wx/string.h",   "wx/textfile.h", "wx/tokenzr.h", "wx/utils.h", "wx/wxcrt.h",    "wx/defs.h",
};

bool IsGl(const std::string& header) {
  return header.rfind("GL/", 0) == 0 || header == "wx/glcanvas.h" || header.rfind("OpenGL/", 0) == 0;
}

// Faults of one file of lib/ given its folder (the first component below lib/) and its text, each
// as "<file>:<line>: <what>".
std::vector<std::string> CheckIncludes(const std::string& file, const std::string& folder, const std::string& text) {
  std::vector<std::string> faults;
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  const auto allowed = kMayInclude.find(folder);
  if (allowed == kMayInclude.end()) return {file + ":1: folder '" + folder + "' is not in the layer table"};
  const bool belowGui = folder == "model" || folder == "base";
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    const std::string header = m[2];
    const std::string where = file + ":" + std::to_string(n) + ": ";
    if (IsGl(header) && folder != "volume") faults.push_back(where + "OpenGL header " + header + " outside volume/");
    if (header.rfind("wx/", 0) == 0 && belowGui && !kWxBase.count(header))
      faults.push_back(where + folder + "/ may use wx base headers only, not " + header);
    if (m[1] != "\"") continue;
    const auto slash = header.find('/');
    if (slash == std::string::npos) continue;
    const std::string target = header.substr(0, slash);
    if (!kMayInclude.count(target) || target == folder) continue;
    if (!allowed->second.count(target)) faults.push_back(where + folder + "/ may not include " + header);
  }
  return faults;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

TEST(Layering, CheckerNamesFileAndLineOfAWrongInclude) {
  const std::string text = "#include \"base/histogram.h\"\n\n#include \"viewer/pld_frame.h\"\n";
  EXPECT_EQ(CheckIncludes("lib/mapping/x.cpp", "mapping", text),
            std::vector<std::string>{"lib/mapping/x.cpp:3: mapping/ may not include viewer/pld_frame.h"});
  EXPECT_EQ(CheckIncludes("lib/viewer/y.cpp", "viewer", "#include <GL/glew.h>\n"),
            std::vector<std::string>{"lib/viewer/y.cpp:1: OpenGL header GL/glew.h outside volume/"});
  EXPECT_EQ(CheckIncludes("lib/base/z.h", "base", "  #  include <wx/window.h>\n"),
            std::vector<std::string>{"lib/base/z.h:1: base/ may use wx base headers only, not wx/window.h"});
  EXPECT_TRUE(CheckIncludes("lib/viewer/y.cpp", "viewer", "#include \"mapping/mapper_factory.h\"\n").empty());
  EXPECT_EQ(CheckIncludes("lib/extra/w.h", "extra", "").size(), 1u);
}

TEST(Layering, EveryIncludeOfTheLibraryRunsDownward) {
  const fs::path root = fs::path(PLD_SOURCE_DIR) / "lib";
  std::vector<std::string> faults;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const fs::path rel = fs::relative(e.path(), root);
    if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) continue;  // lib/ itself
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    const auto f = CheckIncludes("lib/" + rel.generic_string(), rel.begin()->string(), text.str());
    faults.insert(faults.end(), f.begin(), f.end());
    ++files;
  }
  EXPECT_GT(files, 100);
  EXPECT_TRUE(faults.empty()) << Join(faults);
}

TEST(Layering, OnlyTheVolumeViewSeesOpenGL) {
  const fs::path src(PLD_SOURCE_DIR);
  std::vector<std::string> faults;
  for (const char* dir : {"app", "qub"}) {
    for (const auto& e : fs::recursive_directory_iterator(src / dir)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n)
        if (line.find("#include <GL/") != std::string::npos || line.find("wx/glcanvas.h") != std::string::npos)
          faults.push_back(fs::relative(e.path(), src).generic_string() + ":" + std::to_string(n));
    }
  }
  EXPECT_TRUE(faults.empty()) << Join(faults);
}

}  // namespace
