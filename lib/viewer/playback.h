#pragma once
// Playback of a canvas's time series: the image iterator, the timer that steps it and the
// Sequence menu's commands. The canvas owns it and is told when the time point moved.
#include "model/image_iterator.h"

#include <wx/string.h>
#include <wx/timer.h>

#include <functional>
#include <vector>

class wxWindow;

namespace pld {

class pld_Playback {
 public:
  // window: the timer's owner (its timer events go there) and the range dialog's parent.
  // timeChanged: called whenever the iterator's current index moved.
  pld_Playback(wxWindow& window, std::function<void()> timeChanged);
  ~pld_Playback();
  pld_Playback(const pld_Playback&) = delete;
  pld_Playback& operator=(const pld_Playback&) = delete;

  hyx::ImageIterator& Iterator() { return m_iterator; }
  const hyx::ImageIterator& Iterator() const { return m_iterator; }
  const wxTimer& Timer() const { return m_timer; }

  // Carries out the Sequence menu command of the id and appends a status text to message ("No
  // change." when the iterator refused the values).
  void RunCommand(int id, wxString& message);
  // Every text RunCommand can leave, its numbers at their widest in practice: what a field
  // showing them must hold.
  static std::vector<wxString> Messages();
  // Applies the browsing range (first and last together), step, name pattern and FPS of it, then
  // rewinds; the iterator's exceptions reach the caller, and then nothing has changed. True when
  // the time point moved.
  bool Update(const hyx::ImageIterator& it);
  // Takes it whole; true when the time point moved.
  bool Set(const hyx::ImageIterator& it);
  // One step forward (direction 1) or back (-1); true when the time point moved.
  bool Step(int direction);
  // To the first or the last time point of the browsing range; true when the time point moved.
  bool Rewind();
  bool ToEnd();
  // One step of the timer; the timer stops at the end.
  void PlayStep();

  bool PlayingForward() const { return m_timer.IsRunning() && m_iterator.GetDirection() == 1; }
  bool PlayingBackward() const { return m_timer.IsRunning() && m_iterator.GetDirection() == -1; }
  // (Re)starts the timer, repeating at 1000 / FPS ms.
  void StartTimer();
  void StopTimer() { m_timer.Stop(); }

 private:
  // Tells the canvas when the iterator's last move changed the time point.
  bool TimeMoved();

  wxWindow& m_window;
  std::function<void()> m_timeChanged;
  hyx::ImageIterator m_iterator;
  wxTimer m_timer;
};

}  // namespace pld
