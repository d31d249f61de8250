/*
 * Tests hyx::LabeledImage4d label sequences. These cover building each label frame's component
 * records, reading label files in lock-step with a 16-bit image, geometry checks against a
 * reference image and then the first label file, frame-list changes, copies, saving and
 * SequenceFileName. Builder exposes the protected CreateRegions so single frames can be labeled
 * directly. ReferenceTable recomputes the records voxel by voxel, and ExpectSameTable compares two
 * record maps entry by entry in key order. The LockStep fixture writes image and label files into
 * one temporary directory shared by its tests.
 */
#include "model/pld_labeledimage4d.h"

#include "model/sequence_io.h"
#include "model_test_support.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using model_test::ExpectInternal;
using model_test::Fill;
using model_test::Frame;
using model_test::kOffset;
using model_test::kRes;
using model_test::Names;
using model_test::ReportRecorder;
using model_test::TempDir;
using pld::Severity;

// Opens the protected frame builder to the tests.
template <class O>
struct Builder : hyx::LabeledImage4d<unsigned short, O> {
  // The flag is forwarded to the base class. FindComponentsLabelsConnectedForeground passes true.
  explicit Builder(bool findComponents = false) : hyx::LabeledImage4d<unsigned short, O>(findComponents) {}
  std::unique_ptr<qub::LabeledImage3d<unsigned short, O>> Build(const qub::Image3d<O>& image) {
    // CreateRegions returns a raw pointer, which the unique_ptr takes over. nb3D_6 is the
    // neighbourhood passed to it.
    return std::unique_ptr<qub::LabeledImage3d<unsigned short, O>>(this->CreateRegions(image, qub::nb3D_6));
  }
};

template <class O>
using Table = typename qub::LabeledImage3d<unsigned short, O>::ComponentTable;

// The record table as the voxel-by-voxel rule defines it: a map entry per distinct non-zero
// value, its box grown voxel by voxel, its border flag from the layer's own border test.
template <class O>
Table<O> ReferenceTable(const qub::Image3d<O>& image) {
  Table<O> table;
  for (size_t i = 0; i < image.GetNumVoxels(); ++i) {
    const O v = image.GetVoxel(i);
    if (v == O()) continue;
    // The key is the voxel value as unsigned short, so a true bool voxel lands under label 1.
    auto& rec = table[static_cast<unsigned short>(v)];
    const qub::VOI<qub::T_pair<size_t, size_t>> one(image.GetPos(i), qub::Vector3d<size_t>(1, 1, 1));
    // A volume of 0 marks an entry just created by the map lookup, since any real record has at
    // least one voxel.
    if (rec.volume != 0) {
      ++rec.volume;
      rec.onBorder = rec.onBorder || image.OnBorder(i);
      // Growing the box by a one-voxel box makes the final box span every voxel of that value.
      rec.boundingBox += one;
    } else {
      rec.boundingBox = one;
      rec.volume = 1;
      rec.value = v;
      rec.onBorder = image.OnBorder(i);
    }
  }
  return table;
}

template <class O>
void ExpectSameTable(const Table<O>& got, const Table<O>& want) {
  // The sizes are asserted first so that walking both ordered maps side by side cannot run past an
  // end.
  ASSERT_EQ(got.size(), want.size());
  for (auto g = got.begin(), w = want.begin(); g != got.end(); ++g, ++w) {
    SCOPED_TRACE(testing::Message() << "label " << w->first);
    EXPECT_EQ(g->first, w->first);
    EXPECT_EQ(g->second.boundingBox, w->second.boundingBox);
    EXPECT_EQ(g->second.volume, w->second.volume);
    EXPECT_EQ(g->second.value, w->second.value);
    EXPECT_EQ(g->second.onBorder, w->second.onBorder);
  }
}

// Checks records of hand-made frames: two equal voxels, two separate blobs plus an interior voxel,
// an all-zero frame, a bool frame and a frame with no voxels.
TEST(LabeledImage4d, RecordsOfSmallFrames) {
  Builder<unsigned char> b;
  // Two voxels of value 5: one label, one record.
  auto two = b.Build(Frame<unsigned char>(2, 1, 1, [](size_t) { return 5; }));
  EXPECT_EQ(two->GetVoxel(0), 5);
  EXPECT_EQ(two->GetVoxel(1), 5);
  ASSERT_EQ(two->GetComponents().size(), 1u);
  const auto& r = two->GetComponents().at(5);
  EXPECT_EQ(r.boundingBox.offset, qub::Vector3d<size_t>(0, 0, 0));
  EXPECT_EQ(r.boundingBox.size, qub::Vector3d<size_t>(2, 1, 1));
  EXPECT_EQ(r.volume, 2u);
  EXPECT_EQ(r.value, 5);
  EXPECT_TRUE(r.onBorder);
  EXPECT_EQ(two->GetOffset(), kOffset);
  EXPECT_EQ(two->GetResolution().GetRes(), kRes.GetRes());

  // Separate blobs of one value form one label whose box spans both; an interior blob is off the border.
  auto blobs = b.Build(Frame<unsigned char>(7, 5, 3, [](size_t i) {
    // 43 is (1, 1, 1) and 96 is (5, 3, 2) in a 7 x 5 x 3 frame, both holding 9. Value 4 sits at
    // index 52, which is (3, 2, 1). The box for 9 is therefore offset (1, 1, 1) with size 5 x 3 x
    // 2.
    return (i == 7 * 5 + 7 + 1 || i == 2 * 7 * 5 + 3 * 7 + 5) ? 9 : (i == 7 * 5 + 2 * 7 + 3 ? 4 : 0);
  }));
  const auto& t = blobs->GetComponents();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.at(9).boundingBox.offset, qub::Vector3d<size_t>(1, 1, 1));
  EXPECT_EQ(t.at(9).boundingBox.size, qub::Vector3d<size_t>(5, 3, 2));
  EXPECT_EQ(t.at(9).volume, 2u);
  EXPECT_TRUE(t.at(9).onBorder);  // z = 2 is the last slice
  // (3, 2, 1) is off every first and last position of the 7 x 5 x 3 extents.
  EXPECT_FALSE(t.at(4).onBorder);
  // Records are keyed by value in ascending order, so label 4 comes first.
  EXPECT_EQ(t.begin()->first, 4);

  EXPECT_TRUE(b.Build(Frame<unsigned char>(3, 3, 3, [](size_t) { return 0; }))->GetComponents().empty());

  Builder<bool> bits;
  // Voxels 0, 1, 0, 1 give one record under label 1 of volume 2, and the label voxels equal the
  // input.
  auto binary = bits.Build(Frame<bool>(4, 1, 1, [](size_t i) { return i % 2 == 1; }));
  EXPECT_EQ(binary->GetVoxel(0), 0);
  EXPECT_EQ(binary->GetVoxel(3), 1);
  ASSERT_EQ(binary->GetComponents().size(), 1u);
  EXPECT_EQ(binary->GetComponents().at(1).volume, 2u);
  EXPECT_TRUE(binary->GetComponents().at(1).value);

  // No voxels: an empty label frame with the image's geometry.
  auto none = b.Build(qub::Image3d<unsigned char>(&kOffset, &kRes));
  EXPECT_EQ(none->GetNumVoxels(), 0u);
  EXPECT_EQ(none->GetOffset(), kOffset);
  EXPECT_TRUE(none->GetComponents().empty());
}

// The one-pass builder against the voxel-by-voxel rule on random label volumes, including
// extents of 1 (no border on that axis) and long runs along rows.
TEST(LabeledImage4d, RecordsMatchTheVoxelRule) {
  // The fixed seed makes every run draw the same volumes.
  std::mt19937 rng(7);
  const qub::Vector3d<size_t> sizes[] = {{9, 7, 5}, {1, 6, 4}, {12, 1, 1}, {5, 5, 1}, {1, 1, 1}};
  for (const auto& s : sizes) {
    for (int density : {1, 4}) {
      SCOPED_TRACE(testing::Message() << s.x << "x" << s.y << "x" << s.z << " density " << density);
      // A new value is drawn when keep is non-zero. With density 1 about half of the voxels repeat
      // the previous one, with density 4 about one in five.
      std::uniform_int_distribution<int> label(0, 6), keep(0, density);
      unsigned short last = 0;
      auto value = [&](size_t) {
        // Labels 0..6 times 9001 mod 65536, so 0 is background and the others spread over the
        // 16-bit range.
        if (keep(rng) != 0) last = static_cast<unsigned short>(label(rng) * 9001 % 65536);
        return last;
      };
      const auto u16 = Frame<unsigned short>(s.x, s.y, s.z, value);
      ExpectSameTable<unsigned short>(Builder<unsigned short>().Build(u16)->GetComponents(), ReferenceTable(u16));
      const auto u8 =
          Frame<unsigned char>(s.x, s.y, s.z, [&](size_t i) { return static_cast<unsigned char>(value(i) % 7); });
      const auto labels = Builder<unsigned char>().Build(u8);
      ExpectSameTable<unsigned char>(labels->GetComponents(), ReferenceTable(u8));
      // Without component finding, the label voxels are the input values unchanged.
      for (size_t i = 0; i < u8.GetNumVoxels(); ++i) ASSERT_EQ(labels->GetVoxel(i), u8.GetVoxel(i));
      // Odd values become true voxels for the bool builder.
      const auto b = Frame<bool>(s.x, s.y, s.z, [&](size_t i) { return value(i) % 2 == 1; });
      ExpectSameTable<bool>(Builder<bool>().Build(b)->GetComponents(), ReferenceTable(b));
    }
  }
}

// With component finding on, 7, 7, 0, 7, 7 splits into two components with different labels,
// although both ends hold 7.
TEST(LabeledImage4d, FindComponentsLabelsConnectedForeground) {
  Builder<unsigned char> b(true);
  auto f = b.Build(Frame<unsigned char>(5, 1, 1, [](size_t i) { return i == 2 ? 0 : 7; }));
  EXPECT_EQ(f->GetComponents().size(), 2u);
  EXPECT_NE(f->GetVoxel(0), f->GetVoxel(4));
  EXPECT_EQ(f->GetOffset(), kOffset);
}

// Label files of each voxel type, read in lock-step with a 16-bit image.
class LockStep : public testing::Test {
 protected:
  // Writes a 16-bit image whose voxel i holds i, with the standard offset and the given size and
  // resolution.
  std::string Image(const std::string& name, const qub::Vector3d<size_t>& size = {4, 3, 2},
                    const qub::Resolution& res = kRes) {
    const std::string path = dir.file(name);
    Frame<unsigned short>(
        size.x, size.y, size.z, [](size_t i) { return static_cast<unsigned short>(i); }, kOffset, res)
        .SaveImage(path.c_str());
    return path;
  }
  // Voxel i holds 0 when i times seed is divisible by 3, and seed otherwise. For seed 2 this gives
  // 0, 2, 2, 0, 2, 2 ...
  template <class O>
  std::string Labels(const std::string& name, int seed, const qub::Vector3d<size_t>& size = {4, 3, 2},
                     const qub::Resolution& res = kRes) {
    const std::string path = dir.file(name);
    Frame<O>(
        size.x, size.y, size.z, [seed](size_t i) { return static_cast<O>((i * seed) % 3 == 0 ? 0 : seed); }, kOffset,
        res)
        .SaveImage(path.c_str());
    return path;
  }
  TempDir dir;
};

// Reads the first image frame, then the first label frame checked against the image. After that it
// alternates next image and next label until all images are read, so the log runs I, L, I, L, I,
// L.
template <class O>
void ReadLockStep(const wxArrayString& images, const wxArrayString& labels, hyx::Image4d<unsigned short>& img,
                  hyx::LabeledImage4d<unsigned short, O>& seq) {
  img.ReadSequence_First(images, false);
  seq.ReadSequence_First(labels, &img);
  while (img.GetNumFrames() < images.size()) {
    img.ReadSequence_Next(images, false);
    seq.ReadSequence_Next(labels);
  }
}

TEST_F(LockStep, ThreeTimePointsOfEachLabelType) {
  const wxArrayString images = Names({Image("i0.tif"), Image("i1.tif"), Image("i2.tif")});
  // The same check runs for each label voxel type, which is taken from the tag argument.
  auto check = [&](auto tag, const char* ext) {
    using O = decltype(tag);
    const wxArrayString labels = Names({this->template Labels<O>(std::string("l0") + ext, 1),
                                        this->template Labels<O>(std::string("l1") + ext, 2),
                                        this->template Labels<O>(std::string("l2") + ext, 1)});
    hyx::Image4d<unsigned short> img;
    hyx::LabeledImage4d<unsigned short, O> seq;
    ReportRecorder log;
    ReadLockStep(images, labels, img, seq);
    EXPECT_EQ(seq.GetNumFrames(), 3u);
    EXPECT_EQ(seq.TestConsistency(), 0);
    EXPECT_EQ(seq.GetSize(), img.GetSize());
    EXPECT_EQ(seq.GetOffset(), kOffset);
    EXPECT_EQ(seq.GetImageName(2), labels[2]);
    const std::vector<std::string> messages = log.Logged(Severity::Message);
    // Six messages: an image and a label reading for each of the three time points.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[1], "L_Reading: " + labels[0].utf8_string());
    EXPECT_EQ(messages[2], "I_Reading: " + images[1].utf8_string());
    EXPECT_EQ(messages[5], "L_Reading: " + labels[2].utf8_string());
    // Frame 1 came from l1 with seed 2, so its records must match those of the seed-2 pattern.
    const auto frame = Frame<O>(4, 3, 2, [](size_t i) { return static_cast<O>((i * 2) % 3 == 0 ? 0 : 2); });
    ExpectSameTable<O>(seq.GetImage(1)->GetComponents(), ReferenceTable(frame));
    // Voxel 1 of the seed-2 frame holds 2. As a bool that is true, which reads back as label 1.
    EXPECT_EQ(seq.GetVoxel(1, 1), static_cast<unsigned short>(static_cast<O>(2)));
  };
  check((unsigned char)0, ".tif");
  check((unsigned short)0, ".qub");
  check(false, ".tif");
}

// The first label file is compared with the reference image, and each later file with the first
// label file. Each mismatch names the file and what differs.
TEST_F(LockStep, GeometryIsCheckedAgainstReferenceThenFirstFrame) {
  const qub::Resolution other(qub::Vector3d<float>(2.f, 4.f, 1.f));
  const wxArrayString images = Names({Image("i0.tif"), Image("i1.tif"), Image("i2.tif")});
  hyx::Image4d<unsigned short> img;
  img.ReadSequence(images);

  struct Case {
    const char* what;
    qub::Vector3d<size_t> size;
    qub::Resolution res;
  };
  for (const Case& c : {Case{"size", {4, 3, 3}, kRes}, Case{"voxel size", {4, 3, 2}, other}}) {
    SCOPED_TRACE(c.what);
    hyx::LabeledImage4d<unsigned short, unsigned char> seq;
    const wxArrayString first = Names({Labels<unsigned char>("bad0.qub", 1, c.size, c.res)});
    model_test::ReportRecorder log;
    // A first file that disagrees with the image is refused with the reference message, and no
    // frame stays.
    ExpectInternal([&] { seq.ReadSequence(first, &img); },
                   "ReadSequence(): The frame metadata differs from the reference metadata!");
    ASSERT_EQ(log.Logged(pld::Severity::Warning).size(), 1u);
    EXPECT_EQ(log.Logged(pld::Severity::Warning)[0].rfind(first[0].utf8_string() + ": its " + c.what, 0), 0u)
        << log.Logged(pld::Severity::Warning)[0];
    // The warning compares with the image's values, not with another label file.
    EXPECT_NE(log.Logged(pld::Severity::Warning)[0].find(" differs from the image's "), std::string::npos);
    EXPECT_EQ(seq.GetNumFrames(), 0u);
    EXPECT_TRUE(seq.GetVoxelData().empty());
    // Without a reference the first file sets the geometry unchecked.
    seq.ReadSequence(first, static_cast<const hyx::Image4d<float>*>(nullptr));
    EXPECT_EQ(seq.GetSize(), c.size);

    // A later file is compared with the first label file, not with the image.
    const wxArrayString later = Names({Labels<unsigned char>("ok0.qub", 1), Labels<unsigned char>("ok1.qub", 1),
                                       Labels<unsigned char>("bad2.qub", 1, c.size, c.res)});
    ExpectInternal([&] { seq.ReadSequence(later, &img); },
                   "ReadSequence(): The frame metadata differs from the sequence metadata!");
    ASSERT_EQ(log.Logged(pld::Severity::Warning).size(), 2u);
    EXPECT_EQ(log.Logged(pld::Severity::Warning)[1].rfind(later[2].utf8_string() + ": its " + c.what, 0), 0u);
    EXPECT_EQ(seq.GetNumFrames(), 2u);
    EXPECT_EQ(seq.TestConsistency(), 0);
  }
}

// Empty lists, reading past the end and a missing file are all refused. The missing file throws
// IOException and leaves no frame behind.
TEST_F(LockStep, NameListRefusals) {
  hyx::LabeledImage4d<unsigned short, unsigned short> seq;
  const hyx::Image4d<unsigned short>* none = nullptr;
  const char* const empty = "ReadSequence(): array Names cannot be empty!";
  ExpectInternal([&] { seq.ReadSequence(wxArrayString(), none); }, empty);
  ExpectInternal([&] { seq.ReadSequence_Next(wxArrayString()); }, empty);
  const wxArrayString one = Names({Labels<unsigned short>("l.tif", 1)});
  seq.ReadSequence(one, none);
  ExpectInternal([&] { seq.ReadSequence_Next(one); }, "ReadSequence(): all names have been read.");
  EXPECT_EQ(seq.GetNumFrames(), 1u);
  EXPECT_THROW(seq.ReadSequence(Names({dir.file("missing.tif")}), none), qub::IOException);
  EXPECT_EQ(seq.GetNumFrames(), 0u);
}

// A sequence of three 2 x 2 x 1 label frames with records, built from values k + 1.
hyx::LabeledImage4d<unsigned short, unsigned char> Sequence(const TempDir& dir) {
  std::vector<std::string> names;
  for (int k = 0; k < 3; ++k) {
    names.push_back(dir.file("s" + std::to_string(k) + ".qub"));
    Frame<unsigned char>(2, 2, 1, [k](size_t) {
      return static_cast<unsigned char>(k + 1);
    }).SaveImage(names.back().c_str());
  }
  hyx::LabeledImage4d<unsigned short, unsigned char> seq;
  // The null reference is cast to a concrete image type so one overload is picked, and no geometry
  // check is made.
  seq.ReadSequence(Names(names), static_cast<const hyx::Image4d<unsigned char>*>(nullptr));
  return seq;
}

// Covers deep copy and assignment, RemoveFrame bounds and shifting, and MakeRoom growing and
// shrinking the frame list.
TEST_F(LockStep, MakeRoomRemoveFrameAndCopies) {
  auto seq = Sequence(dir);
  {
    auto copy = std::make_unique<hyx::LabeledImage4d<unsigned short, unsigned char>>(seq);
    hyx::LabeledImage4d<unsigned short, unsigned char> assigned;
    assigned = *copy;
    copy.reset();
    // The assigned sequence outlives the copy it came from and still holds frame 2's record for
    // label 3, with its own frame objects.
    EXPECT_EQ(assigned.GetImage(2)->GetComponents().at(3).volume, 4u);
    EXPECT_EQ(assigned.GetImageName(1), seq.GetImageName(1));
    EXPECT_NE(assigned.GetImage(0), seq.GetImage(0));
  }

  // Both -1 and the frame count 3 are out of range and are refused with the same text.
  ExpectInternal([&] { seq.RemoveFrame(-1); }, "InsertFrame(): Incorrect value of the time parameter.");
  ExpectInternal([&] { seq.RemoveFrame(3); }, "InsertFrame(): Incorrect value of the time parameter.");
  seq.RemoveFrame(0);
  EXPECT_EQ(seq.GetNumFrames(), 2u);
  // After frame 0 is removed, the frame of value 2 moves to the front.
  EXPECT_EQ(seq.GetVoxel(0, 0), 2);

  auto* kept = seq.GetImage(0);
  // The kept frame object stays first. All four frames lose their names and records, since the
  // records would describe voxels that were resized.
  seq.MakeRoom(3, 3, 1, 4);
  EXPECT_EQ(seq.GetNumFrames(), 4u);
  EXPECT_EQ(seq.GetImage(0), kept);
  EXPECT_EQ(seq.TestConsistency(), 0);
  for (size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(seq.GetImageName(t), "no file specified");
    EXPECT_TRUE(seq.GetImage(t)->GetComponents().empty());  // old records describe nothing now
  }
  // Shrinking to one frame also shrinks the raw frame list to one entry.
  seq.MakeRoom(3, 3, 1, 1);
  EXPECT_EQ(seq.GetNumFrames(), 1u);
  EXPECT_EQ(seq.GetVoxelData().size(), 1u);
}

TEST_F(LockStep, SaveSequenceNamesAndRefusals) {
  auto seq = Sequence(dir);
  ReportRecorder log;
  // Frames 0..2 are saved as out_000.lab .. out_002.lab with three-digit numbers.
  seq.SaveSequence(dir.file("out_").c_str(), 3, ".lab", 0, 2);
  const std::vector<std::string> want = {"Saving: " + dir.file("out_000.lab"), "Saving: " + dir.file("out_001.lab"),
                                         "Saving: " + dir.file("out_002.lab")};
  EXPECT_EQ(log.Logged(Severity::Message), want);
  // Format 8 whatever the extension: the labels read back.
  qub::Image3d<unsigned short> back(dir.file("out_002.lab").c_str(), nullptr, false, -1, nullptr, nullptr);
  // Frame 2 holds value 3 everywhere, so any voxel read back from the .lab file gives 3.
  EXPECT_EQ(back.GetVoxel(3), 3);

  const std::string prefix = dir.file("never_");
  ExpectInternal([&] { seq.SaveSequence(prefix.c_str(), 3, ".qub", 2, 1); },
                 "SaveSequence(): StopIndex cannot be smaller than StartIndex!");
  ExpectInternal([&] { seq.SaveSequence(prefix.c_str(), 3, ".qub", 1, 3); },
                 "SaveSequence(): StartIndex and StopIndex must lie within the frames!");
  // Resizing frame 1 alone makes the sequence inconsistent for the third refusal.
  seq.GetImage(1)->MakeRoom(1, 1, 1);
  ExpectInternal([&] { seq.SaveSequence(prefix.c_str(), 3, ".qub", 0, 0); },
                 "SaveSequence(): The image is not consistent!");
  // None of the refused calls created a file with the never_ prefix.
  for (const auto& f : dir.list()) EXPECT_EQ(f.find("never_"), std::string::npos) << f;
}

// The index is zero-padded up to the digit count but never shortened. 1234 keeps four digits with
// three requested, an empty prefix and suffix leave only the number, and a UTF-8 prefix passes
// through unchanged.
TEST(SequenceFileName, PadsWithoutShortening) {
  EXPECT_EQ(hyx::SequenceFileName("p", 3, ".tif", 2), "p002.tif");
  EXPECT_EQ(hyx::SequenceFileName("p", 3, ".tif", 1234), "p1234.tif");
  EXPECT_EQ(hyx::SequenceFileName("", 1, "", 0), "0");
  EXPECT_EQ(hyx::SequenceFileName("d\xc3\xa9j\xc3\xa0_", 2, ".qub", 7).utf8_string(), "d\xc3\xa9j\xc3\xa0_07.qub");
}

}  // namespace
