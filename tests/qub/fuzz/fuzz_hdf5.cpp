/*
 * Runs each fuzz input through the HDF5 reader as fuzz.hdf5.
 */
#include "fuzz_common.h"

QUB_FUZZ_TARGET(Hdf5) { return qub::fuzz::Run(qub::detail::OpenHdf5, data, size, "fuzz.hdf5"); }
