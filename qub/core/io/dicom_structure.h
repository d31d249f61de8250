#pragma once
// Our own walk over a DICOM file's element structure, run before GDCM sees the file; never
// installed. This build of GDCM stops the process with an assertion on some damaged files (a
// file meta group cut short, for one), so every element, item and fragment must lie within the
// file and within its parent first, and compressed frames must agree with the data set.
#include "io/backend.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qub::detail {

class DicomStructure {
 public:
  // Reads from src's memory, or from its file through fd (open, and left open here); every
  // failure is an IOException naming name.
  DicomStructure(const std::string& name, const Source& src, std::uint64_t size, int fd = -1);
  DicomStructure(const DicomStructure&) = delete;
  DicomStructure& operator=(const DicomStructure&) = delete;

  // Walks the meta group and the data set (not a deflated one: see deflatedAt).
  void Run();

  // Native pixel data of the top-level data set: where the value starts, its length and VR.
  std::uint64_t pixelAt = 0, pixelLength = 0;
  char pixelVr[2] = {0, 0};
  // A deflated data set is not walked: where it starts, and where the meta group keeps its
  // length value and the transfer syntax element (header to end of value), so that the
  // inflated copy can say what it holds.
  std::uint64_t deflatedAt = 0, groupLengthAt = 0, syntaxAt = 0, syntaxEnd = 0;
  // The fragments of encapsulated pixel data (offset, length): offset table first.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& FragmentList() const { return m_fragments; }
  // After CheckCodeStreams: where each frame's fragments begin in FragmentList, and one past
  // the last fragment.
  const std::vector<size_t>& FrameStarts() const { return m_frameStarts; }

  // GDCM's run-length decoder writes and reads out of bounds on inconsistent data (found by
  // fuzzing), so the frames are decoded here first, counting only: one fragment per frame (after
  // the offset table), a 64-byte header, one segment per sample byte, each yielding exactly
  // the plane's bytes.
  void CheckRunLength(unsigned frames, std::uint64_t planeBytes, unsigned segments);
  // GDCM's JPEG, JPEG-LS and JPEG 2000 paths assert (or worse) when a code stream's frame
  // header disagrees with the data set, so each frame's header is compared first: one code
  // stream start per frame, its size, components and precision as the data set says, and, for
  // Huffman-coded JPEG, enough bytes to give that many samples (for JPEG-LS, that many rows).
  // A frame's fragments are those the basic offset table gives it when the table has an entry
  // for each frame, else a frame starts with the fragment that starts a code stream after one
  // that ends one. sequentialOnly: every frame must be sequential Huffman-coded JPEG (baseline
  // or extended).
  void CheckCodeStreams(unsigned frames, unsigned rows, unsigned columns, unsigned samples, unsigned bitsAllocated,
                        bool sequentialOnly);

  // n bytes at at; false when they are not all within the file.
  bool Read(std::uint64_t at, void* out, size_t n);

 private:
  struct Element {
    unsigned group, element;
    char vr[2];
    std::uint64_t value, length;
    bool undefined;
  };

  [[noreturn]] void Bad(const std::string& what);
  static unsigned U16(const unsigned char* p, bool big) {
    return big ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
  }
  static std::uint64_t U32(const unsigned char* p, bool big);
  static bool IsVr(const unsigned char* v) { return v[0] >= 'A' && v[0] <= 'Z' && v[1] >= 'A' && v[1] <= 'Z'; }
  static bool KnownVr(const char* v);
  // The value representations with a 16-bit length; GDCM reads any other (an unknown one too)
  // with a 32-bit length after two reserved bytes, and so must this walk.
  static bool LongVr(const char* v);
  unsigned Group(std::uint64_t at, bool big);
  // The element header at pos; its value must end within end (unless of undefined length).
  Element Header(std::uint64_t pos, bool explicitVr, bool big, std::uint64_t end);
  // Elements from pos up to end; within an item of undefined length, up to its delimiter.
  // Returns where it stopped (after the delimiter when there was one).
  std::uint64_t DataSet(std::uint64_t pos, std::uint64_t end, bool untilDelimiter, bool explicitVr, int depth);
  // A value that opens with an item tag is read as a sequence (implicit VR, or UN).
  bool StartsWithItem(const Element& e);
  std::uint64_t Sequence(std::uint64_t pos, std::uint64_t end, bool untilDelimiter, bool explicitVr, int depth);
  // Encapsulated pixel data: items of defined length, then a sequence delimiter.
  std::uint64_t Fragments(std::uint64_t pos, std::uint64_t end, bool record);
  // Markers up to the first frame header (SOFn, or SOF55 of JPEG-LS), in the first bytes of a
  // code stream; marker is the header's own (0xc0 .. 0xcf, 0xf7).
  static bool JpegFrame(const std::vector<unsigned char>& s, unsigned& h, unsigned& w, unsigned& nf, unsigned& p,
                        unsigned& marker);
  // The frame starts by the offset table, when it names a fragment for each of `frames`.
  bool FramesByOffsetTable(unsigned frames);
  // The SIZ segment that must follow the start of a JPEG 2000 code stream, in its first bytes,
  // and the main header's marker segments, within the frame's bytes.
  static bool J2kFrame(const std::vector<unsigned char>& s, std::uint64_t frameBytes, unsigned& h, unsigned& w,
                       unsigned& nc, unsigned& p);

  std::string m_name;
  std::uint64_t m_size;
  const unsigned char* m_data = nullptr;
  int m_fd = -1;
  bool m_big = false;
  bool m_pixelDataSeen = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_fragments;
  std::vector<size_t> m_frameStarts;
};

}  // namespace qub::detail
