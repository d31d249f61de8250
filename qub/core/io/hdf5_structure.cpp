#include "io/hdf5_structure.h"

#include "io/io_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qub::detail {
namespace {

constexpr std::uint64_t kUndefined = std::numeric_limits<std::uint64_t>::max();
// Bounds of the walk: far beyond what any real file of one image needs, small enough that a
// hostile file cannot keep it busy.
constexpr size_t kMaxChunkBytes = 64u << 20;  // one object header chunk, one local heap
constexpr int kMaxHeaderChunks = 4096;
constexpr size_t kMaxNodes = 1u << 20;
constexpr int kMaxTreeDepth = 64;
constexpr unsigned kMaxRank = 32;
constexpr int kMaxTypeDepth = 32;

// Little-endian fields of a block read into memory; running off its end is damage.
class Cursor {
 public:
  Cursor(const std::vector<unsigned char>& b, size_t pos, size_t end, const std::string& what)
      : m_b(b.data()), m_pos(pos), m_end(std::min(end, b.size())), m_what(what) {}
  std::uint64_t U(size_t n) {
    Need(n);
    std::uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= std::uint64_t(m_b[m_pos + i]) << (8 * i);
    m_pos += n;
    return v;
  }
  // An address of n bytes; all ones is the undefined address.
  std::uint64_t Addr(size_t n) {
    const std::uint64_t v = U(n);
    return n < 8 && v == (std::uint64_t(1) << (8 * n)) - 1 ? kUndefined : v;
  }
  void Skip(std::uint64_t n) {
    Need(n);
    m_pos += size_t(n);
  }
  void Need(std::uint64_t n) const {
    if (n > m_end - m_pos) throw std::out_of_range(m_what);
  }
  // The next n bytes as a cursor of their own.
  Cursor Sub(std::uint64_t n) const {
    Need(n);
    Cursor c(*this);
    c.m_end = m_pos + size_t(n);
    return c;
  }
  size_t Pos() const { return m_pos; }
  size_t Left() const { return m_end - m_pos; }
  const unsigned char* Here() const { return m_b + m_pos; }

 private:
  const unsigned char* m_b;
  size_t m_pos, m_end;
  std::string m_what;
};

// The checksum of the format's checksummed blocks (Jenkins' lookup3 over bytes, seed 0).
std::uint32_t Lookup3(const unsigned char* k, size_t length) {
  const auto rot = [](std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
  std::uint32_t a, b, c;
  a = b = c = 0xdeadbeefu + std::uint32_t(length);
  const auto word = [&k](size_t i, size_t n) {
    std::uint32_t v = 0;
    for (size_t j = 0; j < n && j < 4; ++j) v |= std::uint32_t(k[i + j]) << (8 * j);
    return v;
  };
  while (length > 12) {
    a += word(0, 4);
    b += word(4, 4);
    c += word(8, 4);
    a -= c, a ^= rot(c, 4), c += b;
    b -= a, b ^= rot(a, 6), a += c;
    c -= b, c ^= rot(b, 8), b += a;
    a -= c, a ^= rot(c, 16), c += b;
    b -= a, b ^= rot(a, 19), a += c;
    c -= b, c ^= rot(b, 4), b += a;
    length -= 12;
    k += 12;
  }
  if (length == 0) return c;
  a += word(0, length);
  if (length > 4) b += word(4, length - 4);
  if (length > 8) c += word(8, length - 8);
  c ^= b, c -= rot(b, 14);
  a ^= c, a -= rot(c, 11);
  b ^= a, b -= rot(a, 25);
  c ^= b, c -= rot(b, 16);
  a ^= c, a -= rot(c, 4);
  b ^= a, b -= rot(a, 14);
  c ^= b, c -= rot(b, 24);
  return c;
}

}  // namespace

class Hdf5Walker {
 public:
  Hdf5Walker(const std::string& name, const Source& src, std::uint64_t size, std::uint64_t chunkLimit)
      : m_name(name), m_size(size), m_chunkLimit(chunkLimit) {
    if (src.InMemory()) {
      m_data = src.data;
    } else {
      m_fd = ::open(src.name.c_str(), O_RDONLY | O_CLOEXEC);
      if (m_fd < 0) Fail(name, std::string("cannot be opened: ") + std::strerror(errno));
    }
  }
  ~Hdf5Walker() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Hdf5Walker(const Hdf5Walker&) = delete;
  Hdf5Walker& operator=(const Hdf5Walker&) = delete;

  void Run() {
    try {
      Superblock();
    } catch (const std::out_of_range& e) {
      Bad(std::string(e.what()) + " is cut short");
    }
  }

 private:
  [[noreturn]] void Bad(const std::string& what) { Fail(m_name, "not a readable HDF5 file (" + what + ")"); }

  // The absolute position of n bytes at file address a; damage unless all lie in the file.
  std::uint64_t At(std::uint64_t a, std::uint64_t n, const char* what) {
    std::uint64_t abs;
    if (a == kUndefined || __builtin_add_overflow(a, m_base, &abs) || abs > m_size || n > m_size - abs)
      Bad(std::string(what) + " lies beyond the end of the file");
    return abs;
  }

  std::vector<unsigned char> Block(std::uint64_t a, std::uint64_t n, const char* what) {
    const std::uint64_t abs = At(a, n, what);
    if (n > kMaxChunkBytes) Bad(std::string(what) + " is implausibly large");
    std::vector<unsigned char> b(static_cast<size_t>(n));
    if (n == 0) return b;
    if (m_data) {
      std::memcpy(b.data(), m_data + abs, size_t(n));
    } else {
      int err = 0;
      if (!PreadAll(m_fd, b.data(), b.size(), abs, err)) Fail(m_name, "cannot be read");
    }
    return b;
  }

  void Signature(std::uint64_t a, const char* sig, const char* what) {
    const std::vector<unsigned char> b = Block(a, 4, what);
    if (std::memcmp(b.data(), sig, 4) != 0) Bad(std::string(what) + " has no signature");
  }

  // The library leaks the header it was decoding when a checksum fails, and then cannot close
  // down at exit; so a block that fails is refused here first.
  void Checksum(const std::vector<unsigned char>& b, const char* what) {
    const size_t n = b.size() - 4;
    const std::uint32_t stored = std::uint32_t(b[n]) | std::uint32_t(b[n + 1]) << 8 | std::uint32_t(b[n + 2]) << 16 |
                                 std::uint32_t(b[n + 3]) << 24;
    if (Lookup3(b.data(), n) != stored) Bad(std::string(what) + " fails its checksum");
  }

  void Count(const char* what) {
    if (++m_nodes > kMaxNodes) Bad(std::string("too many ") + what);
  }

  // ---- superblock ----

  void Superblock() {
    static const unsigned char kSig[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    std::uint64_t at = 0;
    for (;; at = at ? at * 2 : 512) {
      if (at + 8 > m_size) Bad("no superblock");
      unsigned char sig[8];
      std::vector<unsigned char> b = Block(at, 8, "superblock");
      std::memcpy(sig, b.data(), 8);
      if (std::memcmp(sig, kSig, 8) == 0) break;
    }
    const std::vector<unsigned char> b = Block(at, std::min<std::uint64_t>(m_size - at, 256), "superblock");
    Cursor c(b, 8, b.size(), "superblock");
    const unsigned version = unsigned(c.U(1));
    if (version <= 1) {
      c.Skip(4);  // free space, root group and shared header versions, reserved
      m_o = unsigned(c.U(1));
      m_l = unsigned(c.U(1));
      c.Skip(1);
      CheckSizes();
      m_leafK = unsigned(c.U(2));
      m_groupK = unsigned(c.U(2));
      c.Skip(4);  // consistency flags
      if (version == 1) {
        m_chunkK = unsigned(c.U(2));
        c.Skip(2);
      }
      if (!m_leafK || !m_groupK || !m_chunkK) Bad("a B-tree rank is 0");
      m_base = c.Addr(m_o);
      c.Addr(m_o);  // free space info
      Eof(c.Addr(m_o));
      c.Addr(m_o);  // driver info
      // The root group's symbol table entry, with the B-tree and heap it may cache.
      c.Skip(m_o);
      const std::uint64_t header = c.Addr(m_o);
      const std::uint64_t cache = c.U(4);
      c.Skip(4);
      if (cache == 1) {
        const std::uint64_t tree = c.Addr(m_o), heap = c.Addr(m_o);
        SymbolTable(tree, heap, true);
      }
      Object(header, true);
    } else if (version <= 3) {
      m_o = unsigned(c.U(1));
      m_l = unsigned(c.U(1));
      CheckSizes();
      c.Skip(1);  // consistency flags
      m_base = c.Addr(m_o);
      const std::uint64_t extension = c.Addr(m_o);
      Eof(c.Addr(m_o));
      const std::uint64_t root = c.Addr(m_o);
      if (extension != kUndefined) Object(extension, false);
      Object(root, true);
    } else {
      Bad("superblock version " + std::to_string(version) + " is unknown");
    }
  }

  void CheckSizes() {
    const auto ok = [](unsigned s) { return s == 2 || s == 4 || s == 8; };
    if (!ok(m_o) || !ok(m_l)) Bad("sizes of offsets and lengths are not 2, 4 or 8");
  }

  void Eof(std::uint64_t eof) {
    if (eof == kUndefined) Bad("the end of file address is undefined");
    std::uint64_t end;
    if (__builtin_add_overflow(eof, m_base, &end) || end > m_size) Bad("the file is cut short");
  }

  // ---- object headers ----

  struct Chunk {
    std::uint64_t at, size;
  };

  // One object header, continuation chunks included. The root group's members are walked as
  // well (their headers, not deeper).
  void Object(std::uint64_t a, bool root) {
    if (!m_objects.insert(a).second) return;
    Count("objects");
    m_header = {};
    std::vector<Chunk> more;
    const std::vector<unsigned char> head = Block(a, 4, "object header");
    const bool v2 = std::memcmp(head.data(), "OHDR", 4) == 0;
    unsigned flags = 0;
    if (v2) {
      std::vector<unsigned char> h = Block(a, 6, "object header");
      flags = h[5];
      if (h[4] != 2) Bad("object header version " + std::to_string(h[4]) + " is unknown");
      std::uint64_t pos = 6 + ((flags & 0x20) ? 16 : 0) + ((flags & 0x10) ? 4 : 0);
      const unsigned sizeBytes = 1u << (flags & 3);
      h = Block(a, pos + sizeBytes, "object header");
      Cursor c(h, size_t(pos), h.size(), "object header");
      const std::uint64_t size = c.U(sizeBytes);
      pos += sizeBytes;
      std::uint64_t total;
      if (__builtin_add_overflow(pos, size, &total) || __builtin_add_overflow(total, 4, &total))
        Bad("object header size is implausibly large");
      const std::vector<unsigned char> b = Block(a, total, "object header");
      Checksum(b, "an object header");
      Messages(b, size_t(pos), size_t(pos + size), true, flags, root, more);
    } else {
      if (head[0] != 1) Bad("object header version " + std::to_string(head[0]) + " is unknown");
      const std::vector<unsigned char> h = Block(a, 16, "object header");
      Cursor c(h, 8, 16, "object header");
      const std::uint64_t size = c.U(4);
      const std::vector<unsigned char> b = Block(a, 16 + size, "object header");
      Messages(b, 16, b.size(), false, 0, root, more);
    }
    for (size_t i = 0; i < more.size(); ++i) {
      if (i >= size_t(kMaxHeaderChunks)) Bad("object header has too many continuation chunks");
      if (!m_chunks.insert(more[i].at).second) Bad("object header continuation chunks form a loop");
      const std::vector<unsigned char> b = Block(more[i].at, more[i].size, "object header continuation");
      if (v2) {
        if (b.size() < 8 || std::memcmp(b.data(), "OCHK", 4) != 0) Bad("object header continuation has no signature");
        Checksum(b, "an object header continuation");
        Messages(b, 4, b.size() - 4, true, flags, root, more);
      } else {
        Messages(b, 0, b.size(), false, 0, root, more);
      }
    }
    CheckFixedIndex();
    // The library takes a chunk's last extent for its element's size.
    if (m_header.typeBytes && m_header.chunkElementBytes && m_header.typeBytes != m_header.chunkElementBytes)
      Bad("a chunk layout and its datatype differ in element size");
  }

  // A fixed array of chunks holds as many entries as it says, and the library looks up every
  // chunk of the dataset's maximum shape in it without a bound: that shape must not need more.
  void CheckFixedIndex() {
    if (m_header.fixedIndex.dims.empty()) return;
    if (m_header.shape.size() + 1 != m_header.fixedIndex.dims.size())
      Bad("a chunk layout and its dataspace differ in rank");
    std::uint64_t needed = 1;
    for (size_t i = 0; i < m_header.shape.size(); ++i) {
      const std::uint64_t n =
          m_header.shape[i] / m_header.fixedIndex.dims[i] + (m_header.shape[i] % m_header.fixedIndex.dims[i] != 0);
      if (__builtin_mul_overflow(needed, n, &needed)) needed = kUndefined;
    }
    const std::vector<unsigned char> h = Block(m_header.fixedIndex.at, 8 + std::uint64_t(m_l), "a chunk index");
    Cursor c(h, 8, h.size(), "a chunk index");
    if (c.U(m_l) < needed) Bad("a chunk index holds fewer chunks than the dataset's shape needs");
  }

  void Messages(const std::vector<unsigned char>& b, size_t pos, size_t end, bool v2, unsigned headerFlags, bool root,
                std::vector<Chunk>& more) {
    const size_t headerBytes = v2 ? 4 + ((headerFlags & 0x04) ? 2 : 0) : 8;
    Cursor c(b, pos, end, "object header message");
    while (c.Left() >= headerBytes) {
      const unsigned type = unsigned(c.U(v2 ? 1 : 2));
      const std::uint64_t size = c.U(2);
      const unsigned flags = unsigned(c.U(1));
      c.Skip(headerBytes - (v2 ? 4 : 5));
      if (size > c.Left()) Bad("an object header message runs past its chunk");
      const size_t at = c.Pos();
      c.Skip(size);
      try {
        if (flags & 0x02) {  // a shared message: a reference, read from elsewhere
          Cursor shared(b, at, at + size_t(size), "a shared message");
          if (type == 0x03) SharedType(shared);
          continue;
        }
        Message(type, b, at, at + size_t(size), root, more);
      } catch (const std::out_of_range&) {
        Bad("object header message " + std::to_string(type) + " is cut short");
      }
    }
  }

  void Message(unsigned type, const std::vector<unsigned char>& b, size_t at, size_t end, bool root,
               std::vector<Chunk>& more) {
    Cursor c(b, at, end, "message");
    switch (type) {
      case 0x01:  // dataspace
        m_header.shape.clear();
        Dataspace(c, &m_header.shape);
        break;
      case 0x02:  // link info
        DenseStorage(c, true);
        break;
      case 0x03:
        m_header.typeBytes = Datatype(c, "a datatype").bytes;
        break;
      case 0x04: {  // fill value, old form
        c.Skip(c.U(4));
        break;
      }
      case 0x05:
        FillValue(c);
        break;
      case 0x06:
        Link(c, root);
        break;
      case 0x08:
        Layout(c);
        break;
      case 0x0C:
        Attribute(c);
        break;
      case 0x10: {  // continuation
        const std::uint64_t a = c.Addr(m_o), n = c.U(m_l);
        At(a, n, "object header continuation");
        more.push_back({a, n});
        break;
      }
      case 0x11: {  // symbol table
        const std::uint64_t tree = c.Addr(m_o), heap = c.Addr(m_o);
        SymbolTable(tree, heap, root);
        break;
      }
      case 0x13: {  // B-tree ranks, in the superblock extension
        if (c.U(1) != 0) break;
        m_chunkK = unsigned(c.U(2));
        m_groupK = unsigned(c.U(2));
        m_leafK = unsigned(c.U(2));
        if (!m_leafK || !m_groupK || !m_chunkK) Bad("a B-tree rank is 0");
        break;
      }
      case 0x15:  // attribute info
        DenseStorage(c, false);
        break;
      default:
        break;
    }
  }

  // Returns the number of points (saturating); rank and fields must lie in the message.
  std::uint64_t Dataspace(Cursor& c, std::vector<std::uint64_t>* dims = nullptr) {
    const unsigned version = unsigned(c.U(1));
    const unsigned rank = unsigned(c.U(1));
    const unsigned flags = unsigned(c.U(1));
    if (rank > kMaxRank) Bad("a dataspace has " + std::to_string(rank) + " dimensions");
    unsigned kind = 1;
    if (version == 1) {
      c.Skip(5);
    } else if (version == 2) {
      kind = unsigned(c.U(1));
    } else {
      Bad("dataspace version " + std::to_string(version) + " is unknown");
    }
    std::uint64_t points = 1;
    for (unsigned i = 0; i < rank; ++i) {
      const std::uint64_t d = c.U(m_l);
      if (dims) dims->push_back(d);
      if (__builtin_mul_overflow(points, d, &points)) points = kUndefined;
    }
    if ((flags & 0x01) && dims) {
      // The chunk indexes place chunks by the maximum extent, when one is given.
      for (unsigned i = 0; i < rank; ++i) (*dims)[i] = c.U(m_l);
    } else if (flags & 0x01) {
      c.Skip(std::uint64_t(rank) * m_l);
    }
    if (version == 1 && (flags & 0x02)) c.Skip(std::uint64_t(rank) * 4);
    if (kind == 2) return 0;  // null dataspace
    return version == 1 && rank == 0 ? 1 : points;
  }

  // Link info (links) or attribute info: dense storage is a fractal heap and a B-tree.
  void DenseStorage(Cursor& c, bool links) {
    if (c.U(1) != 0) Bad(links ? "link info version is unknown" : "attribute info version is unknown");
    const unsigned flags = unsigned(c.U(1));
    if (flags & 0x01) c.Skip(links ? 8 : 2);
    const std::uint64_t heap = c.Addr(m_o), names = c.Addr(m_o);
    const std::uint64_t order = (flags & 0x02) ? c.Addr(m_o) : kUndefined;
    if (heap == kUndefined) return;
    FractalHeap(heap);
    Signature(names, "BTHD", "a B-tree");
    if (order != kUndefined) Signature(order, "BTHD", "a B-tree");
  }

  // The heap's header, and the structures it names: the library follows them as it closes the
  // heap too, and a file it cannot close stays open past its last identifier.
  void FractalHeap(std::uint64_t a) {
    const std::vector<unsigned char> b =
        Block(a, 22 + 12 * std::uint64_t(m_l) + 3 * std::uint64_t(m_o), "a fractal heap");
    if (std::memcmp(b.data(), "FRHP", 4) != 0) Bad("a fractal heap has no signature");
    Cursor c(b, 4, b.size(), "a fractal heap");
    if (c.U(1) != 0) Bad("fractal heap version is unknown");
    c.Skip(9 + m_l);
    const std::uint64_t huge = c.Addr(m_o);
    c.Skip(9 * std::uint64_t(m_l) + m_o);
    const std::uint64_t width = c.U(2), start = c.U(m_l), maxDirect = c.U(m_l);
    const auto power = [](std::uint64_t v) { return v && !(v & (v - 1)); };
    if (!power(width) || !power(start) || !power(maxDirect) || start > maxDirect)
      Bad("a fractal heap's block sizes are damaged");
    if (huge != kUndefined) Signature(huge, "BTHD", "a B-tree");
  }

  void FillValue(Cursor& c) {
    const unsigned version = unsigned(c.U(1));
    if (version == 1 || version == 2) {
      c.Skip(2);
      const bool defined = c.U(1) != 0;
      if (version == 1 || defined) c.Skip(c.U(4));
    } else if (version == 3) {
      if (c.U(1) & 0x20) c.Skip(c.U(4));
    } else {
      Bad("fill value version " + std::to_string(version) + " is unknown");
    }
  }

  // Every link the library would fail to decode is refused: it gathers a group's links into a
  // table before it iterates them, and on a link it cannot decode frees the table's entries not
  // yet filled, uninitialised pointers among them.
  void Link(Cursor& c, bool root) {
    constexpr unsigned kHard = 0, kSoft = 1, kExternal = 64, kKnownFlags = 0x1f;
    if (c.U(1) != 1) Bad("link version is unknown");
    const unsigned flags = unsigned(c.U(1));
    if (flags & ~kKnownFlags) Bad("a link has unknown flags");
    const unsigned type = (flags & 0x08) ? unsigned(c.U(1)) : kHard;
    if (type > kSoft && type < kExternal) Bad("a link is of unknown type " + std::to_string(type));
    if (flags & 0x04) c.Skip(8);
    if ((flags & 0x10) && c.U(1) > 1) Bad("a link name has an unknown character set");
    const std::uint64_t length = c.U(size_t(1) << (flags & 3));
    if (length == 0) Bad("a link has no name");
    c.Skip(length);
    if (type == kHard) {
      const std::uint64_t a = c.Addr(m_o);
      At(a, 1, "a linked object");
      if (root) m_members.push_back(a);
      return;
    }
    const std::uint64_t valueBytes = c.U(2);
    c.Need(valueBytes);
    const unsigned char* value = c.Here();
    if (type == kSoft && valueBytes == 0) Bad("a soft link has no target");
    // Version and flags, then the file's and the object's names, each terminated. Listing the
    // group reads the first byte whatever the length.
    if (type == kExternal && (valueBytes < 3 || (value[0] >> 4) != 0 || value[valueBytes - 1] != 0))
      Bad("an external link is damaged");
    c.Skip(valueBytes);
  }

  void Layout(Cursor& c) {
    const unsigned version = unsigned(c.U(1));
    if (version == 1 || version == 2) {
      const unsigned rank = unsigned(c.U(1));
      const unsigned cls = unsigned(c.U(1));
      c.Skip(5);
      if (rank == 0 || rank > kMaxRank + 1) Bad("a layout has " + std::to_string(rank) + " dimensions");
      const std::uint64_t a = cls != 0 ? c.Addr(m_o) : kUndefined;
      std::vector<std::uint64_t> dims(rank);
      for (std::uint64_t& d : dims) d = c.U(4);
      if (cls == 0) c.Skip(c.U(4));
      if (cls == 2) ChunkTree(a, dims);
      return;
    }
    if (version != 3 && version != 4) Bad("layout version " + std::to_string(version) + " is unknown");
    const unsigned cls = unsigned(c.U(1));
    if (cls == 0) {
      c.Skip(c.U(2));
    } else if (cls == 1) {
      const std::uint64_t a = c.Addr(m_o), n = c.U(m_l);
      if (a != kUndefined) At(a, n, "dataset data");
    } else if (cls == 2 && version == 3) {
      const unsigned rank = unsigned(c.U(1));
      if (rank == 0 || rank > kMaxRank + 1) Bad("a layout has " + std::to_string(rank) + " dimensions");
      const std::uint64_t a = c.Addr(m_o);
      std::vector<std::uint64_t> dims(rank);
      for (std::uint64_t& d : dims) d = c.U(4);
      ChunkTree(a, dims);
    } else if (cls == 2) {
      const unsigned flags = unsigned(c.U(1));
      const unsigned rank = unsigned(c.U(1));
      const unsigned width = unsigned(c.U(1));
      if (rank == 0 || rank > kMaxRank + 1) Bad("a layout has " + std::to_string(rank) + " dimensions");
      if (width == 0 || width > 8) Bad("a layout has chunk sizes of " + std::to_string(width) + " bytes");
      std::vector<std::uint64_t> dims(rank);
      for (std::uint64_t& d : dims) d = c.U(width);
      const std::uint64_t bytes = ChunkBytes(dims);
      const unsigned index = unsigned(c.U(1));
      std::uint64_t single = bytes;
      switch (index) {
        case 1:  // a single chunk
          if (flags & 0x02) {
            single = c.U(m_l);
            c.Skip(4);
          }
          break;
        case 2:  // implicit
          break;
        case 3:
          c.Skip(1);
          break;
        case 4:
          c.Skip(5);
          break;
        case 5:
          c.Skip(6);
          break;
        default:
          Bad("chunk index " + std::to_string(index) + " is unknown");
      }
      const std::uint64_t a = c.Addr(m_o);
      if (a == kUndefined) return;
      if (index == 1) At(a, single, "a dataset chunk");
      if (index == 2) At(a, 1, "dataset chunks");
      if (index == 3) {
        Signature(a, "FAHD", "a chunk index");
        m_header.fixedIndex = {a, dims};
      }
      if (index == 4) Signature(a, "EAHD", "a chunk index");
      if (index == 5) Signature(a, "BTHD", "a chunk index");
    }
  }

  // The bytes one chunk holds (the last dimension is the element size): every dimension at
  // least 1, the product within what a chunk may decode to.
  std::uint64_t ChunkBytes(const std::vector<std::uint64_t>& dims) {
    std::uint64_t bytes = 1;
    for (const std::uint64_t d : dims) {
      if (d == 0) Bad("a dataset chunk has an extent of 0");
      if (__builtin_mul_overflow(bytes, d, &bytes)) bytes = kUndefined;
    }
    m_header.chunkElementBytes = dims.back();
    if (bytes > m_chunkLimit)
      Fail(m_name, "dataset chunks of " + FormatBytes(bytes) + " are larger than the file can hold");
    return bytes;
  }

  // A version 1 B-tree of chunks: every node in the file, every chunk within it.
  void ChunkTree(std::uint64_t root, const std::vector<std::uint64_t>& dims) {
    ChunkBytes(dims);
    if (root == kUndefined) return;
    const std::uint64_t keyBytes = 8 + 8 * std::uint64_t(dims.size());
    TreeNode(root, 1, -1, keyBytes, 0);
  }

  // ---- version 1 B-trees, symbol tables, local heaps ----

  // A node of type 0 (group) or 1 (chunks); level -1 accepts whatever the root says.
  void TreeNode(std::uint64_t a, unsigned type, int level, std::uint64_t keyBytes, int depth) {
    if (depth > kMaxTreeDepth) Bad("a B-tree is too deep");
    if (!m_treeNodes.insert(a).second) Bad("a B-tree refers to one node twice");
    Count("B-tree nodes");
    const unsigned k = type == 0 ? m_groupK : m_chunkK;
    // The library reads the whole node as sized for 2K entries, whatever is in use.
    const std::uint64_t size =
        8 + 2 * std::uint64_t(m_o) + (2 * std::uint64_t(k) + 1) * keyBytes + 2 * std::uint64_t(k) * m_o;
    const std::vector<unsigned char> b = Block(a, size, "a B-tree node");
    Cursor c(b, 0, b.size(), "a B-tree node");
    if (std::memcmp(b.data(), "TREE", 4) != 0) Bad("a B-tree node has no signature");
    c.Skip(4);
    if (c.U(1) != type) Bad("a B-tree node is of the wrong type");
    const int nodeLevel = int(c.U(1));
    if (level >= 0 && nodeLevel != level) Bad("a B-tree node is at the wrong level");
    const std::uint64_t entries = c.U(2);
    if (entries > 2 * std::uint64_t(k)) Bad("a B-tree node holds more entries than it has room for");
    c.Skip(2 * std::uint64_t(m_o));  // siblings
    for (std::uint64_t i = 0; i < entries; ++i) {
      std::uint64_t chunkSize = 0;
      if (type == 1) {
        chunkSize = c.U(4);
        c.Skip(keyBytes - 4);
      } else {
        const std::uint64_t nameAt = c.U(m_l);
        if (m_heapBytes && nameAt >= m_heapBytes) Bad("a B-tree key lies outside the local heap");
      }
      const std::uint64_t child = c.Addr(m_o);
      if (nodeLevel > 0) {
        TreeNode(child, type, nodeLevel - 1, keyBytes, depth + 1);
      } else if (type == 1) {
        if (chunkSize > m_chunkLimit) Bad("a dataset chunk is implausibly large");
        At(child, chunkSize, "a dataset chunk");
      } else {
        SymbolNode(child);
      }
    }
  }

  // The root group's table (the library walks it to find the image); a member group's table is
  // not read by the reader.
  void SymbolTable(std::uint64_t tree, std::uint64_t heap, bool root) {
    if (!root || !m_tables.insert(tree).second) return;
    LocalHeap(heap);
    TreeNode(tree, 0, -1, m_l, 0);
  }

  void LocalHeap(std::uint64_t a) {
    const std::vector<unsigned char> h = Block(a, 8 + 2 * std::uint64_t(m_l) + m_o, "a local heap");
    Cursor c(h, 0, h.size(), "a local heap");
    if (std::memcmp(h.data(), "HEAP", 4) != 0) Bad("a local heap has no signature");
    c.Skip(4);
    if (c.U(1) != 0) Bad("local heap version is unknown");
    c.Skip(3);
    const std::uint64_t size = c.U(m_l), freeAt = c.U(m_l), data = c.Addr(m_o);
    if (size == 0) Bad("a local heap is empty");
    m_heap = Block(data, size, "local heap data");
    m_heapBytes = size;
    // The free list: blocks within the data, each at least two lengths long, so no more of them
    // than fit (a list that loops runs past that count).
    constexpr std::uint64_t kNoFreeBlock = 1;
    std::uint64_t at = freeAt, blocks = 0;
    while (at != kNoFreeBlock) {
      if (at > size || 2 * std::uint64_t(m_l) > size - at || ++blocks > size / (2 * m_l))
        Bad("the local heap free list is damaged");
      Cursor f(m_heap, size_t(at), m_heap.size(), "the local heap free list");
      const std::uint64_t next = f.U(m_l), blockSize = f.U(m_l);
      if (blockSize > size - at) Bad("the local heap free list is damaged");
      at = next;
    }
  }

  // The name at offset in the local heap: within it and terminated.
  void HeapName(std::uint64_t offset) {
    if (offset >= m_heap.size() || !std::memchr(m_heap.data() + offset, 0, m_heap.size() - size_t(offset)))
      Bad("a name lies outside the local heap");
  }

  void SymbolNode(std::uint64_t a) {
    if (!m_treeNodes.insert(a).second) Bad("a symbol table refers to one node twice");
    Count("symbol table nodes");
    const std::uint64_t entryBytes = 2 * std::uint64_t(m_o) + 24;
    const std::vector<unsigned char> b = Block(a, 8 + 2 * std::uint64_t(m_leafK) * entryBytes, "a symbol table node");
    if (std::memcmp(b.data(), "SNOD", 4) != 0) Bad("a symbol table node has no signature");
    Cursor c(b, 4, b.size(), "a symbol table node");
    if (c.U(1) != 1) Bad("symbol table node version is unknown");
    c.Skip(1);
    const std::uint64_t n = c.U(2);
    if (n > 2 * std::uint64_t(m_leafK)) Bad("a symbol table node holds more entries than it has room for");
    for (std::uint64_t i = 0; i < n; ++i) {
      HeapName(c.U(m_o));
      const std::uint64_t header = c.Addr(m_o);
      const std::uint64_t cache = c.U(4);
      c.Skip(4);
      const size_t scratch = c.Pos();
      c.Skip(16);
      if (cache == 2) {  // a soft link: its value in the local heap
        Cursor s(b, scratch, scratch + 4, "a symbol table entry");
        HeapName(s.U(4));
      } else {
        At(header, 1, "a group member");
        m_members.push_back(header);
      }
    }
  }

  // ---- datatypes ----

  enum TypeClass : unsigned {
    kFixedPoint,
    kFloat,
    kTime,
    kString,
    kBitField,
    kOpaque,
    kCompound,
    kReference,
    kEnum,
    kVariableLength,
    kArray
  };
  struct Type {
    unsigned cls;
    std::uint64_t bytes;
  };

  // A datatype message, nested types included. libhdf5 leaks what it had decoded of a type it
  // then finds invalid, and cannot close down at exit; a base type wider than its enumeration
  // makes it read the values past the message (a crash, or a hang). So every field is checked
  // against the size it claims and the message's end. what names the type in the refusal.
  Type Datatype(Cursor& c, const char* what, int depth = 0) {
    const auto damaged = [this, what](const char* how) { Bad(std::string(what) + " is damaged (" + how + ")"); };
    if (depth > kMaxTypeDepth) damaged("nested too deeply");
    const unsigned head = unsigned(c.U(1)), bits = unsigned(c.U(3));
    const Type t{head & 0x0f, c.U(4)};
    const unsigned version = head >> 4;
    if (version < 1 || version > 3 || (version == 1 && t.cls == kArray)) damaged("unknown version");
    if (t.bytes == 0) Bad("a datatype has a size of 0");
    // Bits within the type's bytes, at least one.
    const auto bitRange = [&](std::uint64_t offset, std::uint64_t precision) {
      if (precision == 0 || offset + precision > 8 * t.bytes) damaged("its bits lie outside its size");
    };
    // A member's or value's name: terminated, padded to 8 bytes before version 3.
    const auto name = [&] {
      const void* end = std::memchr(c.Here(), 0, c.Left());
      if (!end) damaged("a name runs past the message");
      const size_t n = size_t(static_cast<const unsigned char*>(end) - c.Here()) + 1;
      c.Skip(version < 3 ? (n + 7) / 8 * 8 : n);
    };
    switch (t.cls) {
      case kFixedPoint:
      case kBitField: {
        const std::uint64_t offset = c.U(2);
        bitRange(offset, c.U(2));
        break;
      }
      case kFloat: {
        const std::uint64_t offset = c.U(2), precision = c.U(2);
        const std::uint64_t exponentAt = c.U(1), exponentBits = c.U(1), mantissaAt = c.U(1), mantissaBits = c.U(1);
        c.Skip(4);  // exponent bias
        bitRange(offset, precision);
        const unsigned sign = (bits >> 8) & 0xff;
        if (sign >= precision || exponentBits == 0 || mantissaBits == 0 || exponentAt + exponentBits > precision ||
            mantissaAt + mantissaBits > precision || ((bits >> 4) & 3) == 3)
          damaged("its fields lie outside its precision");
        break;
      }
      case kTime:
        c.Skip(2);
        break;
      case kString:
        if ((bits & 0x0f) > 2 || ((bits >> 4) & 0x0f) > 1) damaged("unknown padding or character set");
        break;
      case kOpaque:
        c.Skip(bits & 0xff);  // the tag
        break;
      case kCompound: {
        const unsigned members = bits & 0xffff;
        if (members == 0) damaged("a compound of no members");
        // Version 3 writes each member's offset in as few bytes as the size needs.
        unsigned offsetBytes = 4;
        if (version == 3)
          for (offsetBytes = 1; offsetBytes < 8 && (t.bytes >> (8 * offsetBytes)) != 0;) ++offsetBytes;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        for (unsigned i = 0; i < members; ++i) {
          name();
          const std::uint64_t offset = c.U(offsetBytes);
          std::uint64_t count = 1;
          if (version == 1) {  // an array member of up to four dimensions
            const unsigned rank = unsigned(c.U(1));
            c.Skip(11);
            if (rank > 4) damaged("a member of more than four dimensions");
            for (unsigned d = 0; d < 4; ++d) {
              const std::uint64_t n = c.U(4);
              if (d < rank) count *= n;
            }
          }
          const Type m = Datatype(c, what, depth + 1);
          std::uint64_t end;
          if (__builtin_mul_overflow(m.bytes, count, &end) || __builtin_add_overflow(end, offset, &end) ||
              end > t.bytes)
            damaged("a member lies outside it");
          spans.emplace_back(offset, end);
        }
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
          if (spans[i].first < spans[i - 1].second) damaged("its members overlap");
        break;
      }
      case kReference:
        if ((bits & 0x0f) > 1) damaged("unknown reference type");
        break;
      case kEnum: {
        const std::uint64_t members = bits & 0xffff;
        if (members == 0) damaged("an enumeration of no values");
        const Type base = Datatype(c, what, depth + 1);
        if (base.cls != kFixedPoint || base.bytes != t.bytes) damaged("its base type differs from it");
        for (std::uint64_t i = 0; i < members; ++i) name();
        c.Skip(members * t.bytes);
        break;
      }
      case kVariableLength:
        if ((bits & 0x0f) > 1) damaged("unknown variable-length type");
        Datatype(c, what, depth + 1);
        break;
      case kArray: {
        const unsigned rank = unsigned(c.U(1));
        if (rank == 0 || rank > kMaxRank) damaged("an array of no or too many dimensions");
        if (version == 2) c.Skip(3);
        std::uint64_t count = 1;
        for (unsigned d = 0; d < rank; ++d)
          if (__builtin_mul_overflow(count, c.U(4), &count)) count = kUndefined;
        if (version == 2) c.Skip(4 * std::uint64_t(rank));  // permutation
        const Type base = Datatype(c, what, depth + 1);
        std::uint64_t bytes;
        if (__builtin_mul_overflow(count, base.bytes, &bytes) || bytes != t.bytes)
          damaged("its size is not its elements'");
        break;
      }
      default:
        damaged("unknown class");
    }
    return t;
  }

  // A shared datatype: a committed one has a header of its own, walked as any other. Types in
  // the shared message heap are left to the library.
  void SharedType(Cursor& c) {
    const unsigned version = unsigned(c.U(1)), kind = unsigned(c.U(1));
    if (version == 1) c.Skip(6);
    if (version < 1 || version > 3) Bad("shared message version " + std::to_string(version) + " is unknown");
    if (version == 3 && kind == 1) return;
    const std::uint64_t a = c.Addr(m_o);
    // A chain of committed types, each naming the next in an attribute, would otherwise recurse
    // as deep as the file has headers.
    if (++m_sharedDepth > kMaxTypeDepth) Bad("shared datatypes refer to one another too deeply");
    // The header walked so far keeps what it has gathered.
    HeaderState outer = std::move(m_header);
    Object(a, false);
    m_header = std::move(outer);
    --m_sharedDepth;
  }
  int m_sharedDepth = 0;

  // ---- attributes ----

  void Attribute(Cursor& c) {
    const unsigned version = unsigned(c.U(1));
    if (version < 1 || version > 3) Bad("attribute version " + std::to_string(version) + " is unknown");
    const unsigned flags = unsigned(c.U(1));
    const std::uint64_t nameBytes = c.U(2), typeBytes = c.U(2), spaceBytes = c.U(2);
    if (version == 3) c.Skip(1);
    const auto pad = [version](std::uint64_t n) { return version == 1 ? (n + 7) / 8 * 8 : n; };
    c.Skip(pad(nameBytes));
    Cursor typeBytesAt = c.Sub(typeBytes);
    c.Skip(pad(typeBytes));
    if (version >= 2 && (flags & 0x01)) {
      SharedType(typeBytesAt);
      return;  // sized elsewhere
    }
    const Type type = Datatype(typeBytesAt, "an attribute's datatype");
    c.Need(pad(spaceBytes));
    Cursor space = c;
    c.Skip(pad(spaceBytes));
    if (version >= 2 && (flags & 0x02)) return;  // shared space: sized elsewhere
    const std::uint64_t points = Dataspace(space);
    std::uint64_t bytes;
    if (__builtin_mul_overflow(points, type.bytes, &bytes) || bytes > c.Left())
      Bad("an attribute's value is larger than its message");
    // Variable-length values live in global heap collections, each read whole by the library.
    if (type.cls == kVariableLength && type.bytes == 4 + std::uint64_t(m_o) + 4) {
      for (std::uint64_t i = 0; i < points; ++i) {
        c.Skip(4);
        const std::uint64_t a = c.Addr(m_o);
        c.Skip(4);
        if (a != 0 && a != kUndefined) Collection(a);
      }
    }
  }

  void Collection(std::uint64_t a) {
    if (!m_collections.insert(a).second) return;
    const std::vector<unsigned char> h = Block(a, 8 + std::uint64_t(m_l), "a global heap collection");
    if (std::memcmp(h.data(), "GCOL", 4) != 0) Bad("a global heap collection has no signature");
    Cursor c(h, 8, h.size(), "a global heap collection");
    const std::uint64_t size = c.U(m_l);
    if (size < h.size()) Bad("a global heap collection is too small");
    At(a, size, "a global heap collection");
  }

  std::string m_name;
  std::uint64_t m_size;
  std::uint64_t m_chunkLimit;
  const unsigned char* m_data = nullptr;
  int m_fd = -1;

  unsigned m_o = 8, m_l = 8;
  unsigned m_leafK = 4, m_groupK = 16, m_chunkK = 32;
  std::uint64_t m_base = 0;
  size_t m_nodes = 0;
  std::vector<unsigned char> m_heap;
  std::uint64_t m_heapBytes = 0;
  std::set<std::uint64_t> m_objects, m_chunks, m_treeNodes, m_collections, m_tables;
  // Of the object header being walked: its dataspace's maximum extent, its fixed array of
  // chunks, its datatype's size and its chunks' element size.
  struct HeaderState {
    std::vector<std::uint64_t> shape;
    struct {
      std::uint64_t at = 0;
      std::vector<std::uint64_t> dims;
    } fixedIndex;
    std::uint64_t typeBytes = 0, chunkElementBytes = 0;
  } m_header;

 public:
  // Members found in the root group, walked after it.
  std::vector<std::uint64_t> m_members;
  void Members() {
    // Members of members are not walked: the reader looks only at the root group.
    std::vector<std::uint64_t> members;
    members.swap(m_members);
    for (const std::uint64_t a : members) Member(a);
  }
  void Member(std::uint64_t a) {
    try {
      Object(a, false);
    } catch (const std::out_of_range& e) {
      Bad(std::string(e.what()) + " is cut short");
    }
  }
};

Hdf5Structure::Hdf5Structure(const std::string& name, const Source& src, std::uint64_t fileBytes,
                             std::uint64_t chunkLimit)
    : m_walker(std::make_unique<Hdf5Walker>(name, src, fileBytes, chunkLimit)) {
  m_walker->Run();
  m_walker->Members();
}

Hdf5Structure::~Hdf5Structure() = default;

void Hdf5Structure::Member(std::uint64_t a) { m_walker->Member(a); }

}  // namespace qub::detail
