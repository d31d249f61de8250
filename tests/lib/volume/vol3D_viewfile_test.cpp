/*
 * Tests saving and loading a volume view state as a one-line text file of 34 numbers. They cover
 * the exact text of the default view, a round trip of a changed view, and the extension rules for
 * names the user types. They check that parsing stops at the first bad token and leaves unread
 * fields alone, and that failed reads and writes give a reason and change nothing. A full disk is
 * produced two ways: a file-size limit in a forked child, and a small file system. The remaining
 * tests cover non-regular files and saving through symbolic links.
 */
#include "volume/vol3D_viewfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "full_file_system.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

using pld::vol3D_ViewState;

// One static directory is shared by every test in the process that names a file through this
// helper, so names must differ between tests.
std::string TempPath(const char* name) {
  static const pld::test::TempDir dir;
  return dir.file(name);
}

TEST(VolumeViewFile, DefaultViewTextAndRoundTrip) {
  vol3D_ViewState v;
  const std::string text = pld::vol3D_FormatView(v);
  // rfind with position 0 matches only at the start, so this checks that the default view begins
  // with eyeZ -5 followed by a model matrix starting 1, 0, each written with 11 decimals.
  EXPECT_EQ(text.rfind("-5.00000000000 1.00000000000 0.00000000000 ", 0), 0u) << text;
  EXPECT_EQ(text.back(), ' ');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  std::istringstream in(text);
  int count = 0;
  for (std::string tok; in >> tok;) ++count;
  // The default view must be exactly 34 whitespace-separated tokens on one line, each followed by
  // a space, with no newline.
  EXPECT_EQ(count, 34);

  vol3D_ViewState changed;
  // Two drags on a 300 by 300 viewport, the second in plane mode, move the model and plane
  // matrices away from their defaults, so the round trip compares values that are not the
  // defaults.
  changed.viewportWidth = changed.viewportHeight = 300;
  changed.LeftDown(150, 150);
  changed.Motion(210, 100);
  changed.PrepareFrame();
  changed.planeMode = true;
  changed.LeftDown(150, 150);
  changed.Motion(100, 190);
  changed.PrepareFrame();
  changed.eyeZ = -3.25f;
  changed.clipPlane[3] = 0.123456789;
  const std::string path = TempPath("round.pldview");
  ASSERT_TRUE(pld::vol3D_WriteViewFile(path, changed));
  vol3D_ViewState back;
  // numSlices is set to a value the writer never saw, to show that reading leaves fields outside
  // the file untouched.
  back.numSlices = 40;  // not part of the file
  ASSERT_TRUE(pld::vol3D_ReadViewFile(path, back));
  // -3.25 is exact in binary, so it must come back bit for bit; the matrices are floats and get a
  // 1e-7 tolerance.
  EXPECT_EQ(back.eyeZ, changed.eyeZ);
  EXPECT_NEAR(back.clipPlane[3], changed.clipPlane[3], 1e-11);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(back.modelMatrix[i], changed.modelMatrix[i], 1e-7);
    EXPECT_NEAR(back.planeMatrix[i], changed.planeMatrix[i], 1e-7);
  }
  EXPECT_EQ(back.numSlices, 40);
  std::remove(path.c_str());
}

TEST(VolumeViewFile, ANameTypedWithoutExtensionGetsTheViewExtension) {
  const struct {
    const char* typed;
    const char* saved;
  } cases[] = {
      {"/d/myview", "/d/myview.pldview"},
      {"myview", "myview.pldview"},
      {"/d/myview.", "/d/myview.pldview"},
      {"/d/.myview", "/d/.myview.pldview"},    // a hidden name, not an extension
      {"/d.x/myview", "/d.x/myview.pldview"},  // the folder's dot is not the file's
      {"/d/myview.pldview", "/d/myview.pldview"},
      {"/d/myview.PLDVIEW", "/d/myview.PLDVIEW"},
      {"/d/cell.v2", "/d/cell.v2"},
  };
  // An extension is added only when the last path component has none. A trailing dot is completed
  // rather than doubled, a leading dot marks a hidden name, a dot in a folder is ignored, and any
  // existing extension is kept whatever its case.
  for (const auto& c : cases) EXPECT_EQ(pld::vol3D_ViewFileName(c.typed), c.saved) << c.typed;
}

TEST(VolumeViewFile, ShortOrMalformedFilesChangeOnlyWhatWasRead) {
  struct Case {
    const char* text;
    int taken;
    float eyeZ;
    float model0;
  } cases[] = {
      {"-3", 1, -3, 1},
      {"", 0, -5, 1},
      {"view -3 2", 0, -5, 1},
      {"-3 2abc 7", 2, -3, 2},
      {"  +1.5e0\n0.25", 2, 1.5f, 0.25f},
      {"-3 nan 4", 1, -3, 1},
      {"-3 1e999 4", 1, -3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vol3D_ViewState v;
    // The return value counts the numbers stored. "-3 2abc 7" stores -3 and 2, then stops, so 7 is
    // never read. A leading word stores nothing. NaN and an overflowing 1e999 are not stored and
    // end the parse.
    EXPECT_EQ(pld::vol3D_ParseView(c.text, v), c.taken);
    EXPECT_EQ(v.eyeZ, c.eyeZ);
    EXPECT_EQ(v.modelMatrix[0], c.model0);
    // Fields the parse never reached keep their defaults, 1 on the matrix diagonal and 1 in
    // clipPlane[3].
    EXPECT_EQ(v.modelMatrix[5], 1.f);
    EXPECT_EQ(v.clipPlane[3], 1.0);
  }
  // Anything after the 34th number is ignored.
  vol3D_ViewState v;
  std::string text = pld::vol3D_FormatView(v) + "9 9 9";
  // Three extra numbers after a full view still count only 34.
  EXPECT_EQ(pld::vol3D_ParseView(text, v), 34);
}

TEST(VolumeViewFile, UnwritableOrUnreadablePathsFail) {
  vol3D_ViewState v;
  v.eyeZ = -7;
  EXPECT_FALSE(pld::vol3D_WriteViewFile(TempPath("no/such/dir/x.pldview"), v));
  // The first path fails because its folders do not exist, the second because the file does not
  // exist, and the third because it is a directory; none of them may change eyeZ.
  EXPECT_FALSE(pld::vol3D_ReadViewFile(TempPath("missing.pldview"), v));
  EXPECT_FALSE(pld::vol3D_ReadViewFile(::testing::TempDir(), v));  // a directory
  EXPECT_EQ(v.eyeZ, -7.f);
}

// Entries of a directory other than "." and "..".
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  // An unopenable directory gives an empty list. Order follows readdir and is unspecified, so
  // callers compare against one name or sort first.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// A full disk, as a file-size limit in a child process: the save fails, says why, and the
// old file stays byte for byte with nothing left beside it.
TEST(VolumeViewFile, SaveThatCannotBeWrittenCompletelyKeepsTheOldFile) {
  const pld::test::TempDir dir;
  const std::string path = dir.file("kept.pldview");
  vol3D_ViewState old;
  old.eyeZ = -2.5f;
  ASSERT_TRUE(pld::vol3D_WriteViewFile(path, old));
  const std::string before = pldtest::ReadFile(path);
  ASSERT_EQ(Entries(dir.path()), std::vector<std::string>{"kept.pldview"});

  // A limit of 0 fails the first byte. The view text is over 400 bytes (34 tokens of at least 14
  // characters each), so a limit of 100 forces a partial write.
  for (rlim_t limit : {rlim_t(0), rlim_t(100)}) {
    SCOPED_TRACE(limit);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit fsize{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &fsize);
      vol3D_ViewState changed;
      changed.eyeZ = -9;
      std::string reason;
      const bool saved = pld::vol3D_WriteViewFile(path, changed, &reason);
      const bool named = reason.rfind(path + ": File too large", 0) == 0;
      ::_exit(saved ? 1 : named ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as saved, 2: reason does not name the file";
    EXPECT_EQ(pldtest::ReadFile(path), before);
    // The directory must still hold only the old file, so nothing written during the failed save
    // may remain.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"kept.pldview"});
  }
}

// The same on a full disk: the reason is the system's, the old view stays as it was.
TEST(VolumeViewFile, SaveOntoAFullDiskKeepsTheOldFile) {
  // A 64 KiB file system (64 << 10 = 65536 bytes) is filled after the old view is saved. The
  // lambda's returned text comes back as out.findings.
  const pld::test::ChildOutcome out = pld::test::OnSmallFileSystem(64 << 10, [](const pld::test::SmallFileSystem& fs) {
    const std::string path = fs.dir() + "/kept.pldview";
    vol3D_ViewState old, changed;
    old.eyeZ = -2.5f;
    changed.eyeZ = -9;
    if (!pld::vol3D_WriteViewFile(path, old) || !fs.Fill()) return std::string("no old file on a full disk");
    const std::string before = pldtest::ReadFile(path);
    std::string reason;
    const bool saved = pld::vol3D_WriteViewFile(path, changed, &reason);
    std::string entries;
    for (const std::string& e : Entries(fs.dir())) entries += " " + e;
    // The reason starts with the full path. Cutting off the directory leaves "/kept.pldview: …",
    // so the expected text does not depend on where the file system is mounted.
    const std::string said = reason.rfind(path, 0) == 0 ? reason.substr(fs.dir().size()) : reason;
    return (saved ? "saved" : said) + "\n" + (pldtest::ReadFile(path) == before ? "intact" : "changed") + "\n" +
           entries;
  });
  if (!out.skipped.empty()) GTEST_SKIP() << out.skipped;
  EXPECT_EQ(out.findings, "/kept.pldview: No space left on device\nintact\n kept.pldview");
}

// A view file that is no regular file is refused at once with the reason, as image files are:
// a FIFO with no writer would otherwise block the reader forever. Saving onto a device or a
// FIFO is refused the same way, and nothing is written.
TEST(VolumeViewFile, FilesThatAreNotRegularAreRefusedWithTheReason) {
  const pld::test::TempDir dir;
  const std::string fifo = dir.file("pipe.pldview");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  vol3D_ViewState v;
  v.eyeZ = -7;
  // A FIFO, a directory and a character device are each refused for reading, and the reason is
  // given verbatim.
  for (const std::string& path : {fifo, dir.path(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    std::string reason;
    EXPECT_FALSE(pld::vol3D_ReadViewFile(path, v, &reason));
    EXPECT_EQ(reason, path + ": is not a regular file");
  }
  // /dev/full would accept the open and fail the writes, so it must be refused before anything is
  // written.
  for (const std::string& path : {fifo, std::string("/dev/full")}) {
    SCOPED_TRACE(path);
    std::string reason;
    EXPECT_FALSE(pld::vol3D_WriteViewFile(path, v, &reason));
    EXPECT_EQ(reason, path + ": is not a regular file");
  }
  std::string reason;
  EXPECT_FALSE(pld::vol3D_ReadViewFile(dir.file("missing.pldview"), v, &reason));
  // A missing file gives a different reason, which ends with the system's error text.
  EXPECT_EQ(reason, dir.file("missing.pldview") + ": cannot be opened: No such file or directory");
  EXPECT_EQ(v.eyeZ, -7.f);
  // Only the FIFO remains, so the refused saves created no file beside it.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"pipe.pldview"});
}

// Saving through a link, also one that names no file yet, writes the file it names and keeps
// the link.
TEST(VolumeViewFile, SavesOntoLinksWriteTheFileTheyName) {
  const pld::test::TempDir dir;
  // A relative link target resolves against the link's own directory, so real.pldview is created
  // inside dir.
  ASSERT_EQ(::symlink("real.pldview", dir.file("link.pldview").c_str()), 0);
  vol3D_ViewState v;
  v.eyeZ = -4.5f;
  ASSERT_TRUE(pld::vol3D_WriteViewFile(dir.file("link.pldview"), v));  // dangling
  ASSERT_TRUE(pld::vol3D_WriteViewFile(dir.file("link.pldview"), v));  // the file exists now
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("link.pldview").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The file that the link names holds exactly the formatted view, with nothing added.
  EXPECT_EQ(pldtest::ReadFile(dir.file("real.pldview")), pld::vol3D_FormatView(v));
  std::vector<std::string> names = Entries(dir.path());
  // Sorted because readdir order is unspecified.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.pldview", "real.pldview"}));
}

}  // namespace
