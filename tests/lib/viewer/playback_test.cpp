/*
 * Drives playback of a typed canvas through its sequence menu handler, using a four-time-point
 * image. Run sends one menu command and returns the status message. Reference replays a copy of
 * the canvas's iterator to give the time points the timer should visit. The tests compare the
 * timer's steps, its interval and the frame title with what the iterator and FPS imply. They also
 * check that a range from the range dialog or from UpdateImageIterator is taken whole or not at
 * all.
 */
#include "typed_canvas_fixture.h"

#include "gui_test.h"
#include "wdr/set_range_wdr.h"

#include <qub/exceptions.h>
#include <wx/dialog.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

namespace pldtest {
namespace {

// Four time points of a small image.
class TypedPlayback : public TypedCanvasTest {
 protected:
  void SetUp() override { Open(MakeCodedImage({16, 12, 6}, 4, {0, 0, 0}, {1, 1, 1}), wxSize(200, 160)); }
  wxString Run(int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    wxString message;
    canvas->OnSequenceMenuHandler(e, message);
    return message;
  }
  // The time points the iterator itself goes through from the canvas's state, n steps.
  std::vector<int> Reference(hyx::ImageIterator it, std::size_t n) {
    std::vector<int> times;
    // The iterator is a copy, so the canvas's own is untouched. A step that changes nothing marks
    // the end, and n caps runs that loop forever.
    while (times.size() < n) {
      it.PlayStep();
      if (!it.IsChanged()) break;
      times.push_back(it.GetCurrent());
    }
    return times;
  }
};

TEST_F(TypedPlayback, TimerStepsAsTheIteratorSaysUntilStoppedOrAtTheEnd) {
  const struct {
    const char* what;
    bool loop, oscillation;
  } cases[] = {{"plain", false, false}, {"loop", true, false}, {"oscillation", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts at time 0 with loop and oscillation off, then switches them on through the
    // menu commands, so the UpdateUI checks below see those commands' effect.
    canvas->Iterator().RewindToStart();
    canvas->OnTimeChange();
    canvas->Iterator().SetLoop(false);
    canvas->Iterator().SetOscillation(false);
    if (c.loop) {
      EXPECT_EQ(Run(6020), "");
    }
    if (c.oscillation) {
      EXPECT_EQ(Run(6021), "");
    }
    EXPECT_EQ(canvas->OnSequenceMenuUpdateUI_Loop(), c.loop);
    EXPECT_EQ(canvas->OnSequenceMenuUpdateUI_Oscillation(), c.oscillation);
    canvas->Iterator().SetFPS(50);
    // Snapshot taken before starting, so Reference replays from the same time point and settings
    // the timer starts from.
    const hyx::ImageIterator start = canvas->GetImageIterator();
    canvas->times.clear();

    EXPECT_EQ(Run(6018), "Forward auto browsing.");
    // 50 FPS gives 1000 / 50 = 20 ms per tick.
    EXPECT_EQ(canvas->Timer().GetInterval(), 20);
    if (!c.loop) {
      // Ends by itself on the last time point.
      ASSERT_TRUE(PumpUntil([&] { return !canvas->Timer().IsRunning(); }, 5000));
      // Without loop the run from 0 gives 1, 2, 3 and then stops; 10 is only an upper bound.
      EXPECT_EQ(canvas->times, Reference(start, 10));
      EXPECT_EQ(canvas->GetTime(), 3);
      EXPECT_EQ(frame->GetTitle(), "cell_t3.tif");
      continue;
    }
    // Nine steps are more than the three a run without loop can make, so the loop or oscillation
    // must have turned round.
    ASSERT_TRUE(PumpUntil([&] { return canvas->times.size() >= 9; }, 5000));
    EXPECT_EQ(Run(6002), "Stopped auto browsing.");
    EXPECT_FALSE(canvas->Timer().IsRunning());
    EXPECT_EQ(canvas->times, Reference(start, canvas->times.size()));
    EXPECT_EQ(frame->GetTitle(), wxString::Format("cell_t%d.tif", canvas->GetTime()));
  }
}

TEST_F(TypedPlayback, IntervalFollowsTheFps) {
  EXPECT_EQ(Run(6004), "FPS set to 2.");
  EXPECT_EQ(Run(6004), "FPS set to 3.");
  canvas->Iterator().SetLoop(true);
  EXPECT_EQ(Run(6018), "Forward auto browsing.");
  // Two raises from FPS 1 give 3, and 1000 / 3 truncates to 333 ms; one step down gives 2 and 500
  // ms.
  EXPECT_EQ(canvas->Timer().GetInterval(), 333);
  EXPECT_EQ(Run(6005), "FPS set to 2.");
  EXPECT_EQ(canvas->Timer().GetInterval(), 500);
  EXPECT_TRUE(canvas->OnSequenceMenuUpdateUI_PlayingForward());
  EXPECT_EQ(Run(6002), "Stopped auto browsing.");
  EXPECT_FALSE(canvas->OnSequenceMenuUpdateUI_PlayingForward());
}

// Enters a range in the range dialog and accepts it.
class EnterRange : public wxExpectModalBase<wxDialog, EnterRange> {
 public:
  EnterRange(const char* lo, const char* hi) : m_lo(lo), m_hi(hi) {}

 protected:
  int OnInvoked(wxDialog* dlg) const override {
    dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MIN_VALUE))->SetValue(m_lo);
    dynamic_cast<wxTextCtrl*>(dlg->FindWindow(pld::ID_RANGE_MAX_VALUE))->SetValue(m_hi);
    // OK only when the dialog's validators accept the texts and transfer them, as pressing OK
    // would.
    return dlg->Validate() && dlg->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
  }

 private:
  const char* m_lo;
  const char* m_hi;
};

TEST_F(TypedPlayback, BrowsingRangeFromTheDialogMovesTheTimePoint) {
  wxString message;
  wxTEST_DIALOG(message = Run(6003), EnterRange("1", "2"));
  EXPECT_EQ(message, "");
  EXPECT_EQ(canvas->GetImageIterator().GetFirst(), 1);
  EXPECT_EQ(canvas->GetImageIterator().GetLast(), 2);
  EXPECT_EQ(canvas->times, std::vector<int>({1}));
  EXPECT_EQ(frame->GetTitle(), "cell_t1.tif");

  // A reversed range that got past the dialog is refused like any bad value.
  wxTEST_DIALOG(message = Run(6003), EnterRange("3", "0"));
  // A range of 3 to 0 gets through the dialog but is refused afterwards, and the previous 1 to 2
  // stays.
  EXPECT_EQ(message, "No change.");
  EXPECT_EQ(canvas->GetImageIterator().GetFirst(), 1);
  EXPECT_EQ(canvas->GetImageIterator().GetLast(), 2);
}

TEST_F(TypedPlayback, ExportRangeIsTakenAsAWholeOrNotAtAll) {
  // The browsing range is narrowed to 0..1 first, so the later 2..3 lies wholly outside it.
  canvas->Iterator().SetRange(0, 1);
  hyx::ImageIterator it = canvas->GetImageIterator();
  it.SetAvailableRange(0, 3);
  it.SetRange(2, 3);
  it.SetStep(2);
  it.SetNamePattern("out_XX.tif");
  canvas->UpdateImageIterator(it);
  const hyx::ImageIterator now = canvas->GetImageIterator();
  EXPECT_EQ(now.GetFirst(), 2);
  EXPECT_EQ(now.GetLast(), 3);
  EXPECT_EQ(now.GetStep(), 2);
  EXPECT_EQ(now.GetNamePattern(), "out_XX.tif");
  EXPECT_EQ(canvas->times, std::vector<int>({2}));
  EXPECT_EQ(frame->GetTitle(), "cell_t2.tif");

  hyx::ImageIterator bad = now;
  // An available range of 0..7 exceeds the four time points, so the update throws. Neither the
  // range, the FPS nor the time point changes, and no time point is recorded.
  bad.SetAvailableRange(0, 7);
  bad.SetRange(0, 7);
  bad.SetFPS(9);
  EXPECT_THROW(canvas->UpdateImageIterator(bad), qub::InternalException);
  EXPECT_EQ(canvas->GetImageIterator().GetLast(), 3);
  EXPECT_EQ(canvas->GetImageIterator().GetFPS(), now.GetFPS());
  EXPECT_EQ(canvas->times, std::vector<int>({2}));
}

}  // namespace
}  // namespace pldtest
