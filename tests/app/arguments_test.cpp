// Arguments as they travel from a second start to the running instance.
#include "arguments.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include "ipc_channel.h"

using brontel::AbsolutePath;
using brontel::Option;
using brontel::OptionOf;

// Absolute arguments pass through as written, with no normalising. Relative ones are joined to the
// working directory and normalised, so "./sub/../b.tif" becomes cwd + "/b.tif". A leading "~"
// becomes the home folder, and a leading dash is still treated as a file name.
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

// Only the text after the last "/" is compared, and it must be exactly the option with one or two
// dashes. So "---help", "a--help" and "-seqx" give None, and "-seq" as a middle folder does not
// count.
TEST(Arguments, OptionIsTheWholeLastComponentOfTheFirstArgument) {
  struct Case {
    wxString arg;
    Option expected;
  } const cases[] = {
      {"-help", Option::Help},
      {"--help", Option::Help},
      {"/x/--help", Option::Help},
      {"/x/a--help", Option::None},
      {"---help", Option::None},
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
  const wxString sep(brontel::kArgumentSeparator);
  // Names that are not UTF-8 keep their bytes, as file names are converted.
  const wxString notUtf8("/w/x\xff\xfe.tif", *wxConvFileName);
  const std::vector<std::vector<wxString>> lists = {
      {"/w/-seq", "/w/a b.tif", wxString::FromUTF8("/w/\xc3\xa4.tif")},
      {"/only"},
      {"", "/w/x", ""},
      {"/w/-seq", "/w/" + sep + ".tif", "/w/a" + sep + sep + "b", sep},
      {notUtf8, "/w/aqXzTrv", "WkLmPbHsY"},
  };
  for (const auto& list : lists) {
    wxArrayString args;
    for (const wxString& a : list) args.Add(a);
    const std::string data = brontel::JoinArguments(args);
    size_t separators = 0;
    // p advances past each match by the separator's 15 bytes, so two adjacent separators count
    // twice. The count equals the elements minus one only if separator text inside a name, as in
    // the fourth list, is encoded by JoinArguments and restored by SplitArguments.
    for (size_t p = 0; (p = data.find(brontel::kArgumentSeparator, p)) != std::string::npos; p += 15) ++separators;
    EXPECT_EQ(separators, list.size() - 1);
    const wxArrayString back = brontel::SplitArguments(data);
    ASSERT_EQ(back.size(), list.size()) << data;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(back[i], list[i]);
  }
  EXPECT_STREQ(wxString(notUtf8).fn_str().data(), "/w/x\xff\xfe.tif");
  // An empty list joins to an empty payload.
  EXPECT_EQ(brontel::JoinArguments(wxArrayString()), "");
  EXPECT_EQ(std::string(brontel::kArgumentSeparator).size(), 15u);
  // Raw bytes from another sender reach the file as well.
  EXPECT_EQ(brontel::SplitArguments("/w/x\xff\xfe.tif")[0], notUtf8);
}

TEST(Arguments, LongNamesAreQuotedWithTheirStartAndEnd) {
  const wxString longName = "/data/" + wxString('a', 100 * 1024) + "/end.tif";
  // A name of over 100 KiB is cut to at most 200 characters, keeping its start and its end; a
  // short name comes back unchanged.
  const wxString quoted = brontel::QuoteName(longName);
  EXPECT_LE(quoted.length(), 200u);
  EXPECT_TRUE(quoted.StartsWith("/data/aaa"));
  EXPECT_TRUE(quoted.EndsWith("aaa/end.tif"));
  EXPECT_EQ(brontel::QuoteName("/short.tif"), "/short.tif");

  wxArrayString names;
  names.Add(longName);
  // Each listed name inside the text is replaced by its quoted form, and the rest of the message
  // is kept.
  const wxString text = brontel::QuoteNamesIn(longName + ": cannot be opened: File name too long", names);
  EXPECT_EQ(text, quoted + ": cannot be opened: File name too long");
  // Even a text that does not contain the name is capped, here 50000 characters to at most 1000.
  EXPECT_LE(brontel::QuoteNamesIn(wxString('x', 50000), names).length(), 1000u);
}
