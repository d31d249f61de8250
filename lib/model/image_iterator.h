#pragma once
// Playback state over the time points of a sequence: which indices exist, which are browsed,
// the step, direction, speed, loop and oscillation, the current index, and the file-name
// pattern of sequence exports. Knows nothing of images; a plain copyable value.
#include "model/export.h"
#include <string>

namespace hyx {

class PLD_EXPORT ImageIterator {
 public:
  // Throws qub::InternalException when last < first.
  ImageIterator(int first, int last);
  ImageIterator(const ImageIterator&) = default;
  ImageIterator& operator=(const ImageIterator&) = default;
  ~ImageIterator() = default;

  // Setters check before they store: a refused call (qub::InternalException) changes nothing.
  void SetAvailableRange(int first, int last);
  void SetRange(int first, int last);
  void SetFirst(int first);
  void SetLast(int last);
  void SetStep(int step);
  void SetNamePattern(const std::string& pattern);
  void SetFPS(int fps);
  void SetLoop(bool loop) { m_loop = loop; }
  void SetOscillation(bool oscillation) { m_oscillation = oscillation; }

  // Clears the changed flag, then pulls the current index into [first, last].
  void ClampCurrent() {
    m_changed = false;
    if (m_current < m_first) {
      m_current = m_first;
      m_changed = true;
    } else if (m_current > m_last) {
      m_current = m_last;
      m_changed = true;
    }
  }
  // +1 or -1; any other value is taken by its sign (0 counts as +1).
  void SetDirection(int direction) {
    m_direction = direction < 0 ? -1 : 1;
    ClampCurrent();
  }
  // Rewinds keep the phase of the step: the lowest (highest) browsed index that differs from
  // the current one by a multiple of the step.
  void RewindToStart() {
    m_direction = 1;
    ClampCurrent();
    const long long offset = static_cast<long long>(m_current) - m_first;
    MoveTo(static_cast<long long>(m_first) + offset % m_step);
  }
  void RewindToEnd() {
    m_direction = -1;
    ClampCurrent();
    const long long room = static_cast<long long>(m_last) - m_current;
    MoveTo(static_cast<long long>(m_current) + static_cast<long long>(m_step) * (room / m_step));
  }

  // The pattern with its first run of 'X' replaced by the current index, zero-padded to the
  // run's length (a longer number is written whole, so that no two indices share a name).
  // Throws qub::InternalException when nothing follows the run.
  std::string GetFileName() const;

  // Each returns the current index afterwards; IsChanged() tells whether it moved.
  int PlayStep();
  int Next();
  int Previous();

  int GetAvailableFirst() const { return m_availableFirst; }
  int GetAvailableLast() const { return m_availableLast; }
  int GetFirst() const { return m_first; }
  int GetLast() const { return m_last; }
  int GetStep() const { return m_step; }
  const std::string& GetNamePattern() const { return m_namePattern; }
  int GetCurrent() const { return m_current; }
  bool IsChanged() const { return m_changed; }
  bool GetLoop() const { return m_loop; }
  bool GetOscillation() const { return m_oscillation; }
  int GetDirection() const { return m_direction; }
  int GetFPS() const { return m_fps; }

 private:
  // Moves to n when it lies in [first, last]; otherwise nothing changes. Indices are computed
  // in 64 bits so that a step past INT_MAX cannot overflow.
  void MoveTo(long long n) {
    if (n < m_first || n > m_last) return;
    if (n != m_current) {
      m_current = static_cast<int>(n);
      m_changed = true;
    }
  }

  int m_availableFirst;
  int m_availableLast;
  int m_first;
  int m_last;
  int m_step = 1;
  std::string m_namePattern = "imageXXX.tif";
  int m_current;
  bool m_changed = false;
  bool m_loop = false;
  bool m_oscillation = false;
  int m_direction = 1;
  int m_fps = 1;
};

}  // namespace hyx
