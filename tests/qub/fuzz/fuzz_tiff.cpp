/*
 * Runs each fuzz input through the TIFF reader as fuzz.tiff.
 */
#include "fuzz_common.h"

QUB_FUZZ_TARGET(Tiff) { return qub::fuzz::Run(qub::detail::OpenTiff, data, size, "fuzz.tiff"); }
