#include "viewer/playback.h"

#include "base/command_ids.h"
#include "controls/dlg_set_range.h"

#include <qub/exceptions.h>

#include <wx/window.h>

#include <utility>
#include <vector>

namespace pld {

namespace {

const char kStopped[] = "Stopped auto browsing.";
const char kFps[] = "FPS set to %d.";
const char kStep[] = "Browsing by %d frames.";
const char kForward[] = "Forward auto browsing.";
const char kBackward[] = "Backward auto browsing.";
const char kNoChange[] = "No change.";

}  // namespace

std::vector<wxString> pld_Playback::Messages() {
  // Rates and steps of five digits: more frames than a stack holds in practice.
  const int widest = 99999;
  return {kStopped, wxString::Format(kFps, widest), wxString::Format(kStep, widest), kForward, kBackward, kNoChange};
}

pld_Playback::pld_Playback(wxWindow& window, std::function<void()> timeChanged)
    : m_window(window), m_timeChanged(std::move(timeChanged)), m_iterator(0, 0) {
  m_timer.SetOwner(&window, wxID_ANY);
}

pld_Playback::~pld_Playback() { m_timer.Stop(); }

void pld_Playback::RunCommand(int id, wxString& message) {
  try {
    switch (id) {
      case pld_CommandIds::ID_STOP_BROWSING:
        m_timer.Stop();
        message += kStopped;
        break;
      case pld_CommandIds::ID_SET_BROWSING_RANGE: {
        long first = m_iterator.GetFirst(), last = m_iterator.GetLast();
        if (!GetLongRangeFromUser(&m_window, m_iterator.GetAvailableFirst(), m_iterator.GetAvailableLast(), first,
                                  last))
          break;
        // The iterator's SetRange checks only the available range: a reversed range is
        // refused here so that the browsing range stays ordered.
        if (first > last) throw qub::InternalException("Incorrect index given.");
        m_iterator.SetRange(static_cast<int>(first), static_cast<int>(last));
        TimeMoved();
        break;
      }
      case pld_CommandIds::ID_INCREASE_SPEED:
      case pld_CommandIds::ID_DECREASE_SPEED:
        m_iterator.SetFPS(m_iterator.GetFPS() + (id == pld_CommandIds::ID_INCREASE_SPEED ? 1 : -1));
        if (m_timer.IsRunning()) StartTimer();
        message += wxString::Format(kFps, m_iterator.GetFPS());
        break;
      case pld_CommandIds::ID_INCREASE_STEP:
      case pld_CommandIds::ID_DECREASE_STEP:
        m_iterator.SetStep(m_iterator.GetStep() + (id == pld_CommandIds::ID_INCREASE_STEP ? 1 : -1));
        message += wxString::Format(kStep, m_iterator.GetStep());
        break;
      case pld_CommandIds::ID_BROWSE_FORWARD:
      case pld_CommandIds::ID_BROWSE_BACKWARD: {
        const bool forward = id == pld_CommandIds::ID_BROWSE_FORWARD;
        m_iterator.SetDirection(forward ? 1 : -1);
        TimeMoved();
        if (!m_timer.IsRunning()) StartTimer();
        message += forward ? kForward : kBackward;
        break;
      }
      case pld_CommandIds::ID_LOOP_MODE:
        m_iterator.SetLoop(!m_iterator.GetLoop());
        break;
      case pld_CommandIds::ID_OSCILLATION_MODE:
        m_iterator.SetOscillation(!m_iterator.GetOscillation());
        break;
      default:
        break;
    }
  } catch (...) {
    // The iterator's setters check before they store: nothing has changed.
    message += kNoChange;
  }
}

bool pld_Playback::Update(const hyx::ImageIterator& it) {
  // Applied to a copy first: the browsing range is set as a whole (an export range beyond the
  // current one is fine), and a refused value leaves the iterator as it was.
  hyx::ImageIterator next(m_iterator);
  // The order keeps every intermediate range valid, so each setter checks its own bound.
  if (it.GetFirst() > next.GetLast()) {
    next.SetLast(it.GetLast());
    next.SetFirst(it.GetFirst());
  } else {
    next.SetFirst(it.GetFirst());
    next.SetLast(it.GetLast());
  }
  next.SetStep(it.GetStep());
  next.SetNamePattern(it.GetNamePattern());
  next.SetFPS(it.GetFPS());
  next.RewindToStart();
  return Set(next);
}

bool pld_Playback::Set(const hyx::ImageIterator& it) {
  const bool moved = it.GetCurrent() != m_iterator.GetCurrent();
  m_iterator = it;
  if (moved) m_timeChanged();
  return moved;
}

bool pld_Playback::TimeMoved() {
  // Read before the canvas hears of it: its clamp clears the flag.
  const bool moved = m_iterator.IsChanged();
  if (moved) m_timeChanged();
  return moved;
}

bool pld_Playback::Step(int direction) {
  if (direction < 0)
    m_iterator.Previous();
  else
    m_iterator.Next();
  return TimeMoved();
}

bool pld_Playback::Rewind() {
  m_iterator.RewindToStart();
  return TimeMoved();
}

bool pld_Playback::ToEnd() {
  m_iterator.RewindToEnd();
  return TimeMoved();
}

void pld_Playback::PlayStep() {
  m_iterator.PlayStep();
  if (!TimeMoved()) m_timer.Stop();
}

void pld_Playback::StartTimer() {
  const int fps = m_iterator.GetFPS() > 0 ? m_iterator.GetFPS() : 1;
  m_timer.Start(1000 / fps, wxTIMER_CONTINUOUS);
}

}  // namespace pld
