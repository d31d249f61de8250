#pragma once
// The file driver the HDF5 writer goes through; never installed.
//
// When a write fails while HDF5 closes a file (the file-size limit, a full disk), the 1.10
// library frees the file's structures but leaves its identifier registered; the library's exit
// handler closes it a second time and crashes. So HDF5 never sees a failed write: this driver
// (plain POSIX I/O otherwise) keeps the first error, does no I/O after it, and the writer
// reports the error itself.
#include <hdf5.h>

#include <string>

namespace qub::detail {

struct WriteFailure {
  int error = 0;  // errno of the first failed call
};

// The failure record of one write, made known to the driver for its duration: the driver opens
// files only within one, on the same thread.
class WriteFailureScope {
 public:
  WriteFailureScope();
  ~WriteFailureScope();
  WriteFailureScope(const WriteFailureScope&) = delete;
  WriteFailureScope& operator=(const WriteFailureScope&) = delete;
  // " (why)" when an I/O call failed, for the message of the step that noticed.
  std::string Why() const;
  bool failed() const { return failure.error != 0; }

 private:
  WriteFailure failure;
};

// The driver, registered with the library on first use. Reads of bytes the file does not hold
// (space the library has allocated but not yet written) give zeros, as the library's own drivers
// do.
hid_t LatchDriver();

}  // namespace qub::detail
