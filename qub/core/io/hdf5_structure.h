#pragma once
// Our own walk over the parts of an HDF5 file the reader makes the library touch, run before
// the library opens the file; never installed. libhdf5 follows addresses into a damaged local
// heap and dereferences null (found by fuzzing), and allocates whatever size a header declares
// (heaps, header chunks, attribute values, fill values, chunks) before it reads a byte of it.
// So the superblock, the root group (its header, symbol table B-tree, nodes and local heap, or
// its link messages) and the object header of every member of the root group are checked first:
// every address and declared size within the file, every count within its node, every
// signature where the format has one.
#include "io/backend.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qub::detail {

class Hdf5Walker;

// Every failure is an IOException naming name: "not a readable HDF5 file (...)". fileBytes is the
// size of src; chunkLimit the most bytes one chunk of a dataset may decode to.
class Hdf5Structure {
 public:
  // Walks the superblock, the root group and the headers of the members it lists itself.
  Hdf5Structure(const std::string& name, const Source& src, std::uint64_t fileBytes, std::uint64_t chunkLimit);
  ~Hdf5Structure();
  Hdf5Structure(const Hdf5Structure&) = delete;
  Hdf5Structure& operator=(const Hdf5Structure&) = delete;

  // Walks the header at file address a before the library opens it: the members of a group
  // whose links lie in a fractal heap are known only from the library's listing.
  void Member(std::uint64_t a);

 private:
  std::unique_ptr<Hdf5Walker> m_walker;
};

}  // namespace qub::detail
