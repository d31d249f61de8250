#pragma once
// Counts of voxel values in bins whose centres run evenly from a minimum to a maximum.
// Below the GUI: wx base only (the file operations take wxString names).
#include "model/export.h"
#include "base/canvas_types.h"
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pld {

template <class T>
class PLD_EXPORT Histogram {
 public:
  using Count = std::uint64_t;

  Histogram() = default;
  Histogram(const Histogram& other) { GetCopy(other); }
  Histogram& operator=(const Histogram& other) {
    GetCopy(other);
    return *this;
  }
  virtual ~Histogram() = default;

  // Frees both arrays, then holds n bins whose counts and centres are not set.
  void Allocate(size_t n);
  void Dispose();
  // Every count 0; size and centres stay.
  void Clear();
  // n bins, counts 0, centre i = min + i * (max - min) / (n - 1) (one bin: (min + max) / 2),
  // computed in double; integer types truncate toward zero, float rounds.
  void Init(const T& min, const T& max, size_t n);

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  Count& operator[](size_t i) { return m_counts[i]; }
  const Count& operator[](size_t i) const { return m_counts[i]; }
  Count* begin() { return m_counts.get(); }
  // The address of the LAST count, not one past it (null when empty).
  Count* end() { return m_size ? m_counts.get() + m_size - 1 : nullptr; }

  // Values at or below the first centre go to bin 0, values at or above the last centre to the
  // last bin, NaN to bin 0. In between, an integer type takes bin
  // floor((v - first) * (size - 1) / (last - first)), computed exactly: bin i runs from the
  // untruncated centre i up to the untruncated centre i + 1, so a value equal to a truncated
  // centre may land in the bin below. A floating type takes the bin of the largest stored
  // centre not above v.
  size_t GetBinPos(T v) const;
  Count& GetBin(const T& v) { return m_counts[GetBinPos(v)]; }

  T GetBinCenter(size_t i) const { return m_centres[i]; }
  T GetLeftCenter() const { return m_centres[0]; }
  T GetRightCenter() const { return m_centres[m_size - 1]; }

  // Lowest non-empty bin, or size - 1 when there is none.
  size_t FindFirstNonZero() const;
  // Highest non-empty bin, or 0 when there is none.
  size_t FindLastNonZero() const;
  // First bin at which the share of counts summed from the left reaches p (else the last bin);
  // an all-zero histogram gives 0.
  size_t FindLeftPercentil(double p) const;
  // The same from the right; an all-zero histogram gives size - 1.
  size_t FindRightPercentil(double p) const;
  Count GetSum() const;

  // The bins of source from the bin of lowValue to the bin of highValue, counts and centres.
  // With highValue below lowValue, the bin of lowValue alone.
  void CreateSubHist(const Histogram& source, T lowValue, T highValue);
  void GetCopy(const Histogram& other);
  // Adds the counts of the common leading bins; size and centres stay.
  Histogram& operator+=(const Histogram& other);
  // Same size and the same end centres; counts are not compared.
  bool operator==(const Histogram& other) const;
  bool operator!=(const Histogram& other) const { return !(*this == other); }

  // Adds n voxels at p to the counts (NaN voxels are not counted).
  void CountValues(const T* p, size_t n);

  // Text file: type name; "size first last "; "min max"; the counts of bins first..last.
  // Save is false when the file cannot be written completely (or the histogram is empty);
  // a failed Load leaves the histogram as it was.
  bool Save(const wxString& fileName) const;
  bool Load(const wxString& fileName);

 private:
  void Swap(Histogram& other) noexcept;

  size_t m_size = 0;
  std::unique_ptr<Count[]> m_counts;
  std::unique_ptr<T[]> m_centres;
};

// The type name written in histogram files and shown in messages.
template <class T>
const char* VoxelTypeName();

#define PLD_EXTERN_HISTOGRAM(T) extern template class Histogram<T>;
PLD_FOR_EACH_CHANNEL_TYPE(PLD_EXTERN_HISTOGRAM)
PLD_EXTERN_HISTOGRAM(double)
#undef PLD_EXTERN_HISTOGRAM

}  // namespace pld
