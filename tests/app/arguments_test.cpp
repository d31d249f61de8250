// Arguments as they travel from a second start to the running instance.
#include "arguments.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include "ipc_channel.h"

using brontel::AbsolutePath;
using brontel::Option;
using brontel::OptionOf;

TEST(Arguments, AbsolutePathResolvesAgainstTheWorkingDirectory) {
  const wxString cwd = wxGetCwd();
  const wxString home = wxGetHomeDir();
  struct Case {
    wxString arg, expected;
  } const cases[] = {
      {"/already/../absolute", "/already/../absolute"},  // taken unchanged
      {"a.tif", cwd + "/a.tif"},
      {"./sub/../b.tif", cwd + "/b.tif"},
      {"-seq", cwd + "/-seq"},
      {"~/c.tif", home + "/c.tif"},
      {"Mixed Case.TIF", cwd + "/Mixed Case.TIF"},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsolutePath(c.arg), c.expected) << c.arg;
}

TEST(Arguments, OptionIsTheWholeLastComponentOfTheFirstArgument) {
  struct Case {
    wxString arg;
    Option expected;
  } const cases[] = {
      {"-help", Option::Help},
      {"/home/u/-seq", Option::Seq},
      {"/x/-overlaypair", Option::OverlayPair},
      {"/x/-complexpair", Option::ComplexPair},
      {"/data/run-seq/a.tif", Option::None},
      {"/data/-seq/a.tif", Option::None},
      {"/x/my-seq", Option::None},
      {"/x/-seqx", Option::None},
      {"", Option::None},
  };
  for (const Case& c : cases) EXPECT_EQ(OptionOf(c.arg), c.expected) << c.arg;
}

TEST(Arguments, PayloadSplitsIntoTheSameElements) {
  const std::vector<std::vector<wxString>> lists = {
      {"/w/-seq", "/w/a b.tif", "/w/ä.tif"},
      {"/only"},
      {"", "/w/x", ""},
  };
  for (const auto& list : lists) {
    wxArrayString args;
    for (const wxString& a : list) args.Add(a);
    const wxString data = brontel::JoinArguments(args);
    size_t separators = 0;
    for (size_t p = 0; (p = data.find(brontel::kArgumentSeparator, p)) != wxString::npos; p += 15) ++separators;
    EXPECT_EQ(separators, list.size() - 1);
    const wxArrayString back = brontel::SplitArguments(data);
    ASSERT_EQ(back.size(), list.size()) << data;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(back[i], list[i]);
  }
  EXPECT_EQ(brontel::JoinArguments(wxArrayString()), "");
  EXPECT_EQ(std::string(brontel::kArgumentSeparator).size(), 15u);
}
