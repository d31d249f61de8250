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
#include <string>

namespace qub::detail {

// Every failure is an IOException naming name: "not a readable HDF5 file (...)". fileBytes is the
// size of src; chunkLimit the most bytes one chunk of a dataset may decode to.
void CheckHdf5Structure(const std::string& name, const Source& src, std::uint64_t fileBytes, std::uint64_t chunkLimit);

}  // namespace qub::detail
