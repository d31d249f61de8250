/*
 * Assembles DICOM files byte by byte through chained calls that append elements to the data set.
 * File then prefixes a 128-byte zero preamble, "DICM" and a little-endian meta group naming the
 * transfer syntax. The data set can optionally be raw-deflated. The byte order chosen at
 * construction applies only to the data set, never to the meta group.
 */
#pragma once
// DICOM files written byte by byte, for tests and benchmarks: the transfer syntaxes GDCM's
// writer does not make, encapsulated frames in any fragments, and deliberate damage.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace dicomtest {

using Bytes = std::vector<unsigned char>;

// Explicit VR, little or big endian, elements in the order they are added.
class DicomBytes {
 public:
  // syntax is the transfer syntax UID written into the meta group. big sets the byte order of
  // every 16- and 32-bit number in the data set.
  DicomBytes(std::string syntax, bool big) : m_syntax(std::move(syntax)), m_big(big) {}

  DicomBytes& US(unsigned group, unsigned element, unsigned v) {
    Header(group, element, "US", 2);
    U16(v);
    return *this;
  }
  DicomBytes& Text(unsigned group, unsigned element, const char* vr, std::string v) {
    // Values must have even length, so an odd text gets a trailing space; for example,
    // "MONOCHROME2" (11 bytes) is written as 12.
    if (v.size() % 2) v += ' ';
    Header(group, element, vr, v.size());
    m_set.insert(m_set.end(), v.begin(), v.end());
    return *this;
  }
  // Rows, columns, frames, samples, bits allocated and stored, photometric interpretation.
  DicomBytes& Image(unsigned rows, unsigned columns, unsigned frames, unsigned samples, unsigned bits, unsigned stored,
                    const char* photometric) {
    US(0x0028, 0x0002, samples).Text(0x0028, 0x0004, "CS", photometric);
    // Planar configuration 0 is written only for images with more than one sample per pixel.
    if (samples > 1) US(0x0028, 0x0006, 0);
    Text(0x0028, 0x0008, "IS", std::to_string(frames));
    US(0x0028, 0x0010, rows).US(0x0028, 0x0011, columns).US(0x0028, 0x0100, bits).US(0x0028, 0x0101, stored);
    // High bit is the stored bits less one; for example, 12 stored bits gives 11. Pixel
    // representation is 0.
    return US(0x0028, 0x0102, stored - 1).US(0x0028, 0x0103, 0);
  }
  DicomBytes& Native(const char* vr, const Bytes& pixels) {
    Bytes v = pixels;
    // Odd pixel data is padded with a zero byte to an even length.
    if (v.size() % 2) v.push_back(0);
    Header(0x7fe0, 0x0010, vr, v.size());
    m_set.insert(m_set.end(), v.begin(), v.end());
    return *this;
  }
  // An offset table (empty unless given), then the fragments.
  DicomBytes& Encapsulated(const std::vector<Bytes>& fragments, const std::vector<std::uint32_t>& table = {}) {
    // Undefined length: the value ends at the sequence delimiter added below.
    Header(0x7fe0, 0x0010, "OB", 0xffffffffu);
    Bytes offsets;
    for (std::uint32_t o : table)
      for (int k = 0; k < 4; ++k) offsets.push_back(static_cast<unsigned char>(o >> (8 * k)));
    Item(0xe000, offsets);
    for (const Bytes& f : fragments) {
      Bytes v = f;
      if (v.size() % 2) v.push_back(0);
      Item(0xe000, v);
    }
    // Sequence delimitation item, with zero length.
    Item(0xe0dd, {});
    return *this;
  }

  // Preamble, meta group (always explicit little endian), then the data set, deflated if asked.
  Bytes File(bool deflate = false) const {
    Bytes out(128, 0);
    for (char c : std::string("DICM")) out.push_back(static_cast<unsigned char>(c));
    std::string uid = m_syntax;
    // A UID is padded with a NUL byte, not a space, to reach an even length.
    if (uid.size() % 2) uid += '\0';
    Bytes meta = {0x02, 0, 0x01, 0, 'O', 'B', 0, 0, 2, 0, 0, 0, 0, 1, 0x02, 0, 0x10, 0, 'U', 'I'};
    meta.push_back(static_cast<unsigned char>(uid.size()));
    meta.push_back(0);
    meta.insert(meta.end(), uid.begin(), uid.end());
    // The group length holds meta.size() in its first byte, with the other three bytes zero.
    const Bytes length = {0x02, 0, 0, 0, 'U', 'L', 4, 0, static_cast<unsigned char>(meta.size()), 0, 0, 0};
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), meta.begin(), meta.end());
    // Only the data set is deflated; the preamble and meta group stay as they are.
    const Bytes set = deflate ? Deflate(m_set) : m_set;
    out.insert(out.end(), set.begin(), set.end());
    return out;
  }

  static Bytes Deflate(const Bytes& in) {
    z_stream z{};
    // Level 9 with negative windowBits gives raw deflate, with no zlib header or checksum. A
    // failure aborts, since this helper has no error path.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    // deflateBound leaves enough room for a single Z_FINISH call to finish the stream.
    Bytes out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    // Trims the buffer to the bytes actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

 private:
  void U16(unsigned v) {
    const unsigned char lo = static_cast<unsigned char>(v), hi = static_cast<unsigned char>(v >> 8);
    // For example, 0x0028 is written as 28 00 in little endian and 00 28 in big endian.
    m_set.push_back(m_big ? hi : lo);
    m_set.push_back(m_big ? lo : hi);
  }
  void U32(std::uint32_t v) {
    // The high half goes first when big-endian, so the whole 32-bit value keeps the chosen byte
    // order.
    U16(m_big ? v >> 16 : v & 0xffff);
    U16(m_big ? v & 0xffff : v >> 16);
  }
  void Header(unsigned group, unsigned element, const char* vr, size_t length) {
    U16(group);
    U16(element);
    m_set.push_back(static_cast<unsigned char>(vr[0]));
    m_set.push_back(static_cast<unsigned char>(vr[1]));
    const std::string v(vr, 2);
    // These VRs take two reserved zero bytes and a 4-byte length. All others take a 2-byte length;
    // for example, a US value is written with length 2.
    if (v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT") {
      U16(0);
      U32(std::uint32_t(length));
    } else {
      U16(unsigned(length));
    }
  }
  void Item(unsigned element, const Bytes& value) {
    // An item tag (FFFE,element) followed by a 4-byte length, both in the data set's byte order.
    U16(0xfffe);
    U16(element);
    U32(std::uint32_t(value.size()));
    m_set.insert(m_set.end(), value.begin(), value.end());
  }

  std::string m_syntax;
  bool m_big;
  // The data set's bytes, in the order the elements were added.
  Bytes m_set;
};

}  // namespace dicomtest
