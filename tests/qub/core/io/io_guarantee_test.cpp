// A failed read leaves the image as it was; a failed save leaves no file and keeps the old one.
#include "full_file_system.h"
#include "io_test_util.h"

#include <csignal>
#include <numeric>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using pld::test::TempDir;
using qub::Image3d;
using qub::Vector3d;
using qubtest::Bytes;

Image3d<unsigned short> Filled() {
  const Vector3d<float> off(3.f, 2.f, 1.f);
  const qub::Resolution res(Vector3d<float>(2.f, 2.f, 0.5f));
  Image3d<unsigned short> im(&off, &res);
  im.MakeRoom(8, 8, 8);
  std::iota(im.begin(), im.end(), static_cast<unsigned short>(1));
  im.SetDescription({{"keep", "me"}});
  return im;
}

void ExpectSame(const Image3d<unsigned short>& a, const Image3d<unsigned short>& b) {
  EXPECT_EQ(a.GetSize(), b.GetSize());
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
  EXPECT_EQ(a.GetOffset(), b.GetOffset());
  EXPECT_EQ(a.GetResolution().GetRes(), b.GetResolution().GetRes());
  EXPECT_EQ(a.GetDescription(), b.GetDescription());
}

TEST(StrongGuarantee, FailedReadsLeaveTheImageUnchanged) {
  TempDir dir;
  const Image3d<unsigned short> original = Filled();
  // Another type, a truncated file, a missing file, a directory.
  Image3d<unsigned char> other;
  other.MakeRoom(3, 3, 3);
  const std::string wrongType = dir.file("u8.tif");
  other.SaveImage(wrongType.c_str());
  const std::string cut = dir.file("cut.qub");
  original.SaveImage(cut.c_str());
  Bytes b = qubtest::ReadBytes(cut);
  b.resize(b.size() - 1);
  qubtest::WriteBytes(cut, b);

  struct Case {
    std::string name, expected;
  };
  const Case cases[] = {
      {wrongType, "holds 8-bit gray voxels, not 16-bit gray"},
      {cut, "truncated"},
      {dir.file("missing.tif"), "cannot be opened"},
      {dir.path(), "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image3d<unsigned short> im = Filled();
    const unsigned short* storage = im.GetFirstVoxelAddr();
    const std::string msg = qubtest::IOError([&] { im.ReadImage(c.name.c_str()); });
    EXPECT_EQ(msg.rfind(c.name + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
    ExpectSame(im, original);
    EXPECT_EQ(im.GetFirstVoxelAddr(), storage);
  }
}

TEST(StrongGuarantee, RefusedSavesWriteNothing) {
  TempDir dir;
  const Image3d<unsigned short> im = Filled();
  const std::string existing = dir.file("there.tif");
  Image3d<unsigned short> old;
  old.MakeRoom(2, 2, 2);
  old.SaveImage(existing.c_str());
  const Bytes before = qubtest::ReadBytes(existing);

  // Not overwriting an existing file.
  std::string msg = qubtest::IOError([&] { im.SaveImage(existing.c_str(), qub::FF_AUTO, false); });
  EXPECT_NE(msg.find("exists"), std::string::npos) << msg;
  // Unknown and missing extensions, DICOM, a directory that does not exist.
  for (const std::string& name : {dir.file("x.bmp"), dir.file("noext"), dir.file("x.dcm"), dir.file("nodir/x.tif")}) {
    msg = qubtest::IOError([&] { im.SaveImage(name.c_str()); });
    EXPECT_EQ(msg.rfind(name + ": ", 0), 0u) << msg;
  }
  EXPECT_NE(qubtest::IOError([&] { im.SaveImage(dir.file("x.dcm").c_str()); }).find("writing DICOM is not supported"),
            std::string::npos);
  EXPECT_NE(qubtest::IOError([&] { im.SaveImage(dir.file("x.bmp").c_str()); }).find(".tif"), std::string::npos);
  EXPECT_THROW(im.SaveImage(dir.file("x.tif").c_str(), 42), qub::InternalException);
  EXPECT_EQ(qubtest::Entries(dir), std::set<std::string>{"there.tif"});
  EXPECT_EQ(qubtest::ReadBytes(existing), before);

  // Overwriting is the default.
  im.SaveImage(existing.c_str());
  Image3d<unsigned short> back(existing.c_str(), nullptr, false, -1, nullptr, nullptr);
  ExpectSame(back, im);
}

// A save that a file-size limit or a full disk stops, before its first byte or half-way: the
// message names the file chosen and the system's reason, the file it was to replace stays byte for
// byte, and nothing is left beside it. Each case runs in a child process of its own.
struct StoppedWrite {
  const char* what;
  bool fullDisk;  // else a file-size limit
  size_t room;    // bytes that can still be written
};
struct WrittenFormat {
  const char* ext;
  bool flat;                   // holds one plane
  const char *before, *after;  // around the reason in the message
};

// Runs in the child; returns the folder (the small file system's lies elsewhere), the message,
// whether the old file is intact, and the folder's entries.
std::string SaveThatIsStopped(const std::string& dir, const WrittenFormat& f, const StoppedWrite& stop,
                              const pld::test::SmallFileSystem* fs) {
  // PNG and JPEG compress: values without a pattern keep the written file large.
  std::minstd_rand random(7);
  Image3d<unsigned char> flatBig, flatOld;
  Image3d<unsigned short> big;
  if (f.flat) {
    flatBig.MakeRoom(512, 512, 1);
    for (unsigned char& v : flatBig) v = static_cast<unsigned char>(random());
    flatOld.MakeRoom(8, 8, 1);
  } else {
    big.MakeRoom(64, 64, 16);
    for (unsigned short& v : big) v = static_cast<unsigned short>(random());
  }
  const std::string name = dir + "/keep." + f.ext;
  f.flat ? flatOld.SaveImage(name.c_str()) : Filled().SaveImage(name.c_str());
  const Bytes before = qubtest::ReadBytes(name);

  std::signal(SIGXFSZ, SIG_IGN);
  if (fs && !fs->Fill(stop.room)) return "the file system could not be filled";
  const rlimit low{stop.room, RLIM_INFINITY};
  if (!fs && ::setrlimit(RLIMIT_FSIZE, &low) != 0) return "the limit could not be set";
  std::string msg = "saved";
  try {
    f.flat ? flatBig.SaveImage(name.c_str()) : big.SaveImage(name.c_str());
  } catch (const std::exception& e) {
    msg = e.what();
  }
  std::string entries;
  for (const std::string& e : qubtest::Entries(dir)) entries += e + " ";
  return dir + "\n" + msg + "\n" + (qubtest::ReadBytes(name) == before ? "intact" : "changed") + "\n" + entries;
}

TEST(StrongGuarantee, WriteErrorsMidwayKeepTheOldFile) {
  const WrittenFormat formats[] = {
      {"tif", false, "cannot be written: ", ""}, {"ics", false, "cannot be written: ", ""},
      {"qub", false, "cannot be written: ", ""}, {"h5", false, "cannot write the HDF5 data (", ")"},
      {"png", true, "cannot write PNG: ", ""},   {"jpg", true, "cannot write JPEG: ", ""},
      {"tga", true, "cannot write TGA: ", ""},
  };
  const StoppedWrite stops[] = {
      {"size limit 0", false, 0},
      {"size limit 16 KiB", false, 16 << 10},
      {"full disk", true, 0},
      {"disk full after 16 KiB", true, 16 << 10},
  };
  std::string skipped;
  for (const WrittenFormat& f : formats) {
    for (const StoppedWrite& stop : stops) {
      SCOPED_TRACE(std::string(f.ext) + ", " + stop.what);
      const TempDir scratch;
      using pld::test::SmallFileSystem;
      const pld::test::ChildOutcome out =
          stop.fullDisk
              ? pld::test::OnSmallFileSystem(
                    1 << 20, [&](const SmallFileSystem& fs) { return SaveThatIsStopped(fs.dir(), f, stop, &fs); })
              : pld::test::InChild([&] { return SaveThatIsStopped(scratch.path(), f, stop, nullptr); });
      if (!out.skipped.empty()) {
        skipped = out.skipped;
        continue;
      }
      std::istringstream lines(out.findings);
      std::string where, msg, intact, entries;
      std::getline(lines, where);
      std::getline(lines, msg);
      std::getline(lines, intact);
      std::getline(lines, entries);
      const std::string reason = stop.fullDisk ? "No space left on device" : "File too large";
      // The name chosen, never the temporary beside it.
      EXPECT_EQ(msg, where + "/keep." + f.ext + ": " + f.before + reason + f.after) << out.findings;
      EXPECT_EQ(intact, "intact");
      EXPECT_EQ(entries, "keep." + std::string(f.ext) + " ");
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "the full disk cases: " << skipped;
}

// Run by an ordinary user (a child that gives up root), so that file rights count.
TEST(StrongGuarantee, ReadOnlyTargetIsRefusedUnderItsOwnName) {
  TempDir dir;
  const std::string name = dir.file("locked.tif");
  Filled().SaveImage(name.c_str());
  const Bytes before = qubtest::ReadBytes(name);
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const std::string msg = qubtest::IOError([&] { Filled().SaveImage(name.c_str()); });
    ::_exit(msg.rfind(name + ": cannot be written: Permission denied", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(qubtest::ReadBytes(name), before);
  EXPECT_EQ(qubtest::Entries(dir), std::set<std::string>{"locked.tif"});
}

TEST(StrongGuarantee, IcsSavesToNamesWithoutIcsExtensionLandBesideThem) {
  TempDir dir;
  const Image3d<unsigned short> im = Filled();
  const std::string name = dir.file("series.img");
  im.SaveImage(name.c_str(), qub::FF_ICS);
  EXPECT_EQ(qubtest::Entries(dir), std::set<std::string>{"series.img.ics"});
  Image3d<unsigned short> back((name + ".ics").c_str(), nullptr, false, -1, nullptr, nullptr);
  ExpectSame(back, im);
}

bool IsLinkTo(const std::string& link, const std::string& to) {
  struct stat st;
  char buf[512];
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return ::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && n >= 0 && std::string(buf, size_t(n)) == to;
}

// Every writer saves through a symbolic link into the file it names, also when that file does
// not exist yet, and the link stays as it was.
TEST(StrongGuarantee, SavesOntoLinksReplaceTheFileTheyName) {
  Image3d<unsigned char> old, im;
  old.MakeRoom(2, 2, 1);
  im.MakeRoom(5, 3, 1);
  std::iota(im.begin(), im.end(), static_cast<unsigned char>(1));
  for (const char* ext : {"tif", "ics", "qub", "png", "jpg", "tga", "h5"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    const std::string data = dir.file("data");
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    const std::string real = "real." + std::string(ext), fresh = "fresh." + std::string(ext);
    old.SaveImage((data + "/" + real).c_str());
    const std::string link = dir.file("link." + std::string(ext)), dangling = dir.file("new." + std::string(ext));
    ASSERT_EQ(::symlink(("data/" + real).c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(("data/" + fresh).c_str(), dangling.c_str()), 0);

    im.SaveImage(link.c_str());
    im.SaveImage(dangling.c_str(), qub::FF_AUTO, false);
    EXPECT_TRUE(IsLinkTo(link, "data/" + real));
    EXPECT_TRUE(IsLinkTo(dangling, "data/" + fresh));
    EXPECT_EQ(qubtest::Entries(dir),
              (std::set<std::string>{"data", "link." + std::string(ext), "new." + std::string(ext)}));
    EXPECT_EQ(qubtest::Entries(data), (std::set<std::string>{real, fresh}));
    for (const std::string& file : {real, fresh}) {
      Image3d<unsigned char> back((data + "/" + file).c_str(), nullptr, false, -1, nullptr, nullptr);
      EXPECT_EQ(back.GetSize(), im.GetSize()) << file;
    }
  }
}

// A FIFO, a device or a folder as the target, directly or through a link, is refused at once
// (a FIFO would block the writer) and left as it was.
TEST(StrongGuarantee, SavesOntoFilesThatAreNotRegularAreRefused) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.tif"), link = dir.file("link.tif"), folder = dir.file("folder.tif");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("pipe.tif", link.c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  Image3d<unsigned char> im;
  im.MakeRoom(2, 2, 2);
  for (const std::string& name : {fifo, link, folder})
    EXPECT_EQ(qubtest::IOError([&] { im.SaveImage(name.c_str()); }), name + ": is not a regular file");
  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(IsLinkTo(link, "pipe.tif"));
  EXPECT_EQ(qubtest::Entries(dir), (std::set<std::string>{"folder.tif", "link.tif", "pipe.tif"}));
}

}  // namespace
