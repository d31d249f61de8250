/*
 * Implements the checks and moves of ImageIterator. The setters refuse bad values before storing,
 * then pull the current index back into the browsed range with ClampCurrent. The three movers
 * compute the next index in 64 bits and wrap through the rewinds when looping; MoveTo then drops
 * any target outside [first, last]. GetFileName turns the current index into an export file name
 * from the pattern.
 */
#include "model/image_iterator.h"

#include <qub/exceptions.h>

namespace hyx {

namespace {
const char* const kLastBeforeFirst = "Last index can't be smaller than the first index.";
const char* const kBadIndex = "Incorrect index given.";
}  // namespace

// Both the available and the browsed range start as [first, last], with the current index at
// first.
ImageIterator::ImageIterator(int first, int last)
    : m_availableFirst(first), m_availableLast(last), m_first(first), m_last(last), m_current(first) {
  if (last < first) throw qub::InternalException(kLastBeforeFirst);
}

void ImageIterator::SetAvailableRange(int first, int last) {
  if (last < first) throw qub::InternalException(kLastBeforeFirst);
  m_availableFirst = first;
  m_availableLast = last;
  // The browsed range is narrowed to fit: browsed [2, 8] with a new available range [4, 6] becomes
  // [4, 6].
  if (m_first < first) m_first = first;
  if (m_last > last) m_last = last;
  ClampCurrent();
}

void ImageIterator::SetRange(int first, int last) {
  if (first < m_availableFirst || last > m_availableLast) throw qub::InternalException(kBadIndex);
  m_first = first;
  m_last = last;
  ClampCurrent();
}

void ImageIterator::SetFirst(int first) {
  if (first < m_availableFirst || first > m_last) throw qub::InternalException(kBadIndex);
  m_first = first;
  ClampCurrent();
}

void ImageIterator::SetLast(int last) {
  if (last < m_first || last > m_availableLast) throw qub::InternalException(kBadIndex);
  m_last = last;
  ClampCurrent();
}

void ImageIterator::SetStep(int step) {
  // Counted in 64 bits so a range over all ints cannot overflow; for [0, 9] the span is 10, so
  // steps 1 to 10 pass and 11 is refused.
  const long long span = static_cast<long long>(m_last) - m_first + 1;
  if (step < 1 || step > span) throw qub::InternalException("Incorrect step size given.");
  m_step = step;
}

void ImageIterator::SetNamePattern(const std::string& pattern) {
  // Assigning the stored pattern to itself changes nothing.
  if (&pattern == &m_namePattern) return;
  if (pattern.find('X') == std::string::npos)
    throw qub::InternalException("Missing the number-replacement character 'X'.");
  // Export files land in the folder the user chose, never elsewhere.
  if (pattern.find('/') != std::string::npos || pattern.find("..") != std::string::npos)
    throw qub::InternalException("The template name must be a file name: it may not contain '/' or '..'.");
  m_namePattern = pattern;
}

void ImageIterator::SetFPS(int fps) {
  if (fps < 1) throw qub::InternalException("Incorrect FPS requested.");
  m_fps = fps;
}

std::string ImageIterator::GetFileName() const {
  const std::size_t p = m_namePattern.find('X');
  if (p == std::string::npos) throw qub::InternalException("Missing the number-replacement character 'X'.");
  // e is the first character after the first run of 'X'; npos means that run ends the pattern.
  const std::size_t e = m_namePattern.find_first_not_of('X', p);
  if (e == std::string::npos) throw qub::InternalException("Missing suffix in the template name.");
  // Widened so that negating INT_MIN does not overflow; the sign goes before the padding: with
  // imageXXX.tif, 7 gives image007.tif, -7 gives image-007.tif and 12345 gives image12345.tif.
  const long long index = m_current;
  std::string number = std::to_string(index < 0 ? -index : index);
  const std::size_t n = e - p;
  if (number.size() < n) number.insert(0, n - number.size(), '0');
  if (index < 0) number.insert(0, 1, '-');
  return m_namePattern.substr(0, p) + number + m_namePattern.substr(e);
}

int ImageIterator::PlayStep() {
  ClampCurrent();
  // With range [0, 9], step 3, direction +1 and current 9, n is 12. Looping with oscillation turns
  // round to 6, looping without it rewinds to 0 (9 - 0 is a multiple of 3), and without looping
  // MoveTo drops 12 and the index stays.
  long long n = static_cast<long long>(m_current) + static_cast<long long>(m_step) * m_direction;
  if (n > m_last && m_loop) {
    if (m_oscillation) {
      m_direction = -m_direction;
      n = static_cast<long long>(m_current) + static_cast<long long>(m_step) * m_direction;
    } else {
      RewindToStart();
      // The rewind has already moved; n equal to the current index makes MoveTo a no-op, so the
      // changed flag set by the rewind stands.
      n = m_current;
    }
  } else if (n < m_first && m_loop) {
    if (m_oscillation) {
      m_direction = -m_direction;
      n = static_cast<long long>(m_current) + static_cast<long long>(m_step) * m_direction;
    } else {
      RewindToEnd();
      n = m_current;
    }
  }
  MoveTo(n);
  return m_current;
}

int ImageIterator::Next() {
  ClampCurrent();
  // Next and Previous ignore the direction; only looping wraps them, through the same rewinds.
  long long n = static_cast<long long>(m_current) + m_step;
  if (n > m_last && m_loop) {
    RewindToStart();
    n = m_current;
  }
  MoveTo(n);
  return m_current;
}

int ImageIterator::Previous() {
  ClampCurrent();
  long long n = static_cast<long long>(m_current) - m_step;
  if (n < m_first && m_loop) {
    RewindToEnd();
    n = m_current;
  }
  MoveTo(n);
  return m_current;
}

}  // namespace hyx
