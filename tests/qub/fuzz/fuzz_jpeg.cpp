/*
 * Runs each fuzz input through the JPEG reader as fuzz.jpeg.
 */
#include "fuzz_common.h"

QUB_FUZZ_TARGET(Jpeg) { return qub::fuzz::Run(qub::detail::OpenJpeg, data, size, "fuzz.jpeg"); }
