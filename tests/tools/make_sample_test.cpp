// The sample generator as scripts run it: options, usage errors and the output folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_files.h"

namespace {

// status stays -1 when the shell could not run or the tool did not exit normally, for instance
// when a signal ended it.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the tool in cwd with args (each quoted for the shell).
Outcome MakeSample(const std::string& cwd, const std::vector<std::string>& args) {
  // PLD_MAKE_SAMPLE is a string literal joined to the command when compiling; the tool's output is
  // redirected to two files in cwd, which is why every listing there holds err.txt and out.txt.
  std::string command = "cd '" + cwd + "' && '" PLD_MAKE_SAMPLE "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >out.txt 2>err.txt";
  Outcome run;
  const int rc = std::system(command.c_str());
  if (rc != -1 && WIFEXITED(rc)) run.status = WEXITSTATUS(rc);
  run.out = pldtest::ReadFile(cwd + "/out.txt");
  run.err = pldtest::ReadFile(cwd + "/err.txt");
  return run;
}

TEST(MakeSample, OptionsAndUsageErrorsWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* says;  // in stdout when the status is 0, else in stderr
  };
  const Case cases[] = {
      {"long help", {"--help"}, 0, "Usage: make_sample"},
      {"short help", {"-h"}, 0, "Usage: make_sample"},
      {"help after the folder", {"out", "--help"}, 0, "Usage: make_sample"},
      {"unknown option", {"--frames=3", "out"}, 2, "unknown option '--frames=3'"},
      {"no folder", {}, 2, "expected one output directory"},
      {"two folders", {"a", "b"}, 2, "expected one output directory"},
  };
  // Each case gets a fresh working folder, so the listing check sees only what that one run left:
  // the two capture files and nothing written by the tool.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pld::test::TempDir cwd;
    const Outcome run = MakeSample(cwd.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.says), std::string::npos) << run.out << run.err;
    EXPECT_EQ(cwd.list(), (std::vector<std::string>{"err.txt", "out.txt"}));
  }
}

TEST(MakeSample, CreatesMissingParentFolders) {
  pld::test::TempDir cwd;
  // After "--" a folder may begin with a dash.
  const Outcome run = MakeSample(cwd.path(), {"--", "-new/deeper/sample"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::filesystem::path dir = cwd.file("-new/deeper/sample");
  // The first and last of the twelve time points, of both series, stand for the whole output.
  for (const char* name : {"blobs_t00.tif", "blobs_t11.tif", "labels_t00.tif", "labels_t11.tif"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / name)) << name;
}

TEST(MakeSample, RefusesAFileWhereTheFolderShouldBe) {
  pld::test::TempDir cwd;
  pldtest::WriteFile(cwd.file("taken"), "x");
  const Outcome run = MakeSample(cwd.path(), {"taken/sample"});
  // Status 1 is the tool's failure to create the folder, unlike 2 for usage errors; the file named
  // taken stands where a parent folder is needed.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot create the directory"), std::string::npos) << run.err;
}

}  // namespace
