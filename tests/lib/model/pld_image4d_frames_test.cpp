// Inserting and removing frames.
#include "model/pld_image4d.h"

#include "model_test_support.h"

#include <gtest/gtest.h>
#include <qub/exceptions.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using model_test::ExpectInternal;
using model_test::Fill;
using model_test::Frame;
using model_test::kOffset;
using model_test::kRes;
using model_test::TempDir;
using Img = hyx::Image4d<int>;
// The NaN case below expects a refusal even when the sequence and the frame carry the same NaN
// offset, since NaN never compares equal to itself.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Three frames of 3 x 2 x 2 voxels, frame k holding values 10k .. 10k + 11, named f0, f1, f2.
void Sample(Img& img) {
  // Frame k holds 10k + i, so frame 0 spans 0..11 and frame 2 spans 20..31; Fill then caches 0 as
  // the minimum and 31 as the maximum.
  Fill<int>(img, 3, 2, 2, 3, [](size_t i, size_t k) { return int(10 * k + i); });
  for (size_t k = 0; k < 3; ++k) img.SetImageName(k, wxString::Format("f%d", int(k)));
}

// Every voxel is v; the default offset, resolution and 3 x 2 x 2 size match Sample, so only an
// argument that is changed, such as x = 4 or 7, makes the frame inconsistent.
Img::Frame Constant(int v, const qub::Vector3d<float>& offset = kOffset, const qub::Resolution& res = kRes,
                    size_t x = 3) {
  return Frame<int>(
      x, 2, 2, [v](size_t) { return v; }, offset, res);
}

// Names are converted to UTF-8 so they can be compared with vectors of string literals.
std::vector<std::string> NamesOf(const Img& img) {
  std::vector<std::string> out;
  for (size_t t = 0; t < img.GetNumFrames(); ++t) out.push_back(img.GetImageName(t).utf8_string());
  return out;
}

TEST(Image4dFrames, InsertionRefusalsLeaveTheSequenceAsItWas) {
  struct Case {
    const char* what;
    std::function<void(Img&)> insert;
    const char* text;
  };
  const char* const geometry = "InsertFrame(): Inserted image is not consistent with the sequence!";
  const char* const time = "InsertFrame(): Incorrect value of the time parameter.";
  const std::vector<Case> cases = {
      {"null pointer", [](Img& i) { i.InsertFrame(nullptr, "n", 0); }, "InsertFrame(): NULL image pointer given."},
      {"t equal to the count", [](Img& i) { i.InsertFrame(Constant(1), "n", 3); }, time},
      {"t below -1", [](Img& i) { i.InsertFrame(Constant(1), "n", -2); }, time},
      {"other size", [](Img& i) { i.InsertFrame(Constant(1, kOffset, kRes, 4), "n", 0); }, geometry},
      {"other offset", [](Img& i) { i.InsertFrame(Constant(1, qub::Vector3d<float>(0, 0, 0)), "n", 0); }, geometry},
      {"other resolution", [](Img& i) { i.InsertFrame(Constant(1, kOffset, qub::Vector3d<float>(1, 1, 1)), "n", -1); },
       geometry},
      {"NaN offset in both",
       [](Img& i) {
         const qub::Vector3d<float> nan(kNaN, 0, 0);
         i.SetOffset(nan);
         i.InsertFrame(Constant(1, nan), "n", -1);
       },
       geometry},
      {"empty file name", [](Img& i) { i.InsertFrame(wxString(), 0); }, "InsertFrame(): Empty image name given!"},
      {"counts disagree",
       [](Img& i) {
         // A null slot makes storage longer than the frame count, which trips the metadata check;
         // f releases the refused frame, and the catch removes the slot before rethrowing so the
         // checks that follow see three frames.
         i.GetVoxelData().push_back(nullptr);
         std::unique_ptr<Img::Frame> f(new Img::Frame(Constant(1)));
         try {
           i.InsertFrame(f.get(), "n", -1);
         } catch (...) {
           i.GetVoxelData().pop_back();
           throw;
         }
       },
       "InsertFrame(): Image4d metadata is not consistent."},
  };
  // Each case starts from a fresh Sample; after the refusal, the frame count, storage length,
  // names and cached maximum must all be as before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Img img;
    Sample(img);
    ExpectInternal([&] { c.insert(img); }, c.text);
    EXPECT_EQ(img.GetNumFrames(), 3u);
    EXPECT_EQ(img.GetVoxelData().size(), 3u);
    EXPECT_EQ(NamesOf(img), (std::vector<std::string>{"f0", "f1", "f2"}));
    EXPECT_EQ(img.GetCachedMaxValue(), 31);
  }
}

TEST(Image4dFrames, InsertionPlacesFrameAndName) {
  Img img;
  Sample(img);
  img.InsertFrame(Constant(25), "front", 0);
  EXPECT_EQ(NamesOf(img), (std::vector<std::string>{"front", "f0", "f1", "f2"}));
  EXPECT_EQ(img.GetVoxel(0, 0), 25);
  // Frame 1 is now the old f0, whose voxel 0 is 0, so the existing frames have moved back by one.
  EXPECT_EQ(img.GetVoxel(0, 1), 0);
  // A frame inside the range leaves the extremes; the pointer overload stores the frame itself.
  auto* own = new Img::Frame(Constant(12));
  img.InsertFrame(own, "middle", 2);
  EXPECT_EQ(img.GetImage(2), own);
  // Appending at -1 with value -4 lowers the cached minimum to -4, while 31 stays the maximum; an
  // empty name is accepted here, unlike in the file overload.
  img.InsertFrame(Constant(-4), "", -1);
  EXPECT_EQ(NamesOf(img), (std::vector<std::string>{"front", "f0", "middle", "f1", "f2", ""}));
  EXPECT_EQ(img.GetNumFrames(), 6u);
  EXPECT_EQ(img.TestConsistency(), 0);
  EXPECT_EQ(img.GetCachedMinValue(), -4);
  EXPECT_EQ(img.GetCachedMaxValue(), 31);
}

TEST(Image4dFrames, EmptySequence) {
  Img fresh;
  // A default sequence has no offset or resolution set, so even an append is refused as
  // inconsistent.
  ExpectInternal([&] { fresh.InsertFrame(Constant(1), "n", -1); },
                 "InsertFrame(): Inserted image is not consistent with the sequence!");

  Img img;
  img.SetOffset(kOffset);
  img.SetResolution(kRes);
  img.MakeRoom(3, 2, 2, 0);
  // With zero frames, t = 0 equals the count and is refused; only -1 appends, and the single
  // frame's -7 then becomes both extremes.
  ExpectInternal([&] { img.InsertFrame(Constant(1), "n", 0); },
                 "InsertFrame(): Incorrect value of the time parameter.");
  img.InsertFrame(Constant(-7), "n", -1);
  EXPECT_EQ(img.GetNumFrames(), 1u);
  EXPECT_EQ(img.GetCachedMinValue(), -7);
  EXPECT_EQ(img.GetCachedMaxValue(), -7);
}

TEST(Image4dFrames, InsertionFromAFile) {
  TempDir dir;
  const std::string path = dir.file("f.qub");
  Constant(99).SaveImage(path.c_str());
  Img img;
  Sample(img);
  // The path becomes the frame's name, and the loaded 99s raise the cached maximum from 31.
  img.InsertFrame(wxString::FromUTF8(path.c_str()), 1);
  EXPECT_EQ(img.GetImageName(1).utf8_string(), path);
  EXPECT_EQ(img.GetVoxel(4, 1), 99);
  EXPECT_EQ(img.GetCachedMaxValue(), 99);

  // A refused file frame is released (the sanitizer build checks that nothing leaks).
  const std::string other = dir.file("other.qub");
  Constant(5, kOffset, kRes, 7).SaveImage(other.c_str());
  ExpectInternal([&] { img.InsertFrame(wxString::FromUTF8(other.c_str()), -1); },
                 "InsertFrame(): Inserted image is not consistent with the sequence!");
  // A missing file throws IOException rather than InternalException; neither refusal changes the
  // count of four.
  EXPECT_THROW(img.InsertFrame(wxString::FromUTF8(dir.file("missing.qub").c_str()), -1), qub::IOException);
  EXPECT_EQ(img.GetNumFrames(), 4u);
}

TEST(Image4dFrames, Removal) {
  Img img;
  Sample(img);
  const char* const time = "InsertFrame(): Incorrect value of the time parameter.";
  // RemoveFrame reports with the same InsertFrame() text; here -1 is out of range just like 3,
  // with no append meaning.
  ExpectInternal([&] { img.RemoveFrame(-1); }, time);
  ExpectInternal([&] { img.RemoveFrame(3); }, time);
  img.RemoveFrame(2);  // held the maximum
  // Without f2, the maximum falls to 21, the top of f1; removing f0 next raises the minimum to 10.
  EXPECT_EQ(img.GetCachedMaxValue(), 21);
  EXPECT_EQ(NamesOf(img), (std::vector<std::string>{"f0", "f1"}));
  img.RemoveFrame(0);
  EXPECT_EQ(img.GetCachedMinValue(), 10);
  EXPECT_EQ(NamesOf(img), (std::vector<std::string>{"f1"}));
  img.RemoveFrame(0);
  // The last removal keeps size, offset and resolution, while the cached extremes fall back to the
  // int maximum and minimum.
  EXPECT_EQ(img.GetNumFrames(), 0u);
  EXPECT_EQ(img.GetSize(), qub::Vector3d<size_t>(3, 2, 2));
  EXPECT_EQ(img.GetOffset(), kOffset);
  EXPECT_EQ(img.GetResolution().GetRes(), kRes.GetRes());
  EXPECT_EQ(img.GetCachedMinValue(), 2147483647);
  EXPECT_EQ(img.GetCachedMaxValue(), -2147483647 - 1);

  Img longer;
  Sample(longer);
  // Storage is again made longer than the frame count, so removal is refused and no frame is lost.
  longer.GetVoxelData().push_back(nullptr);
  ExpectInternal([&] { longer.RemoveFrame(0); }, "InsertFrame(): Image4d metadata is not consistent.");
  longer.GetVoxelData().pop_back();
  EXPECT_EQ(longer.GetNumFrames(), 3u);
}

}  // namespace
