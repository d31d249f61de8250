/*
 * Runs each fuzz input through the TGA reader as fuzz.tga.
 */
#include "fuzz_common.h"

QUB_FUZZ_TARGET(Tga) { return qub::fuzz::Run(qub::detail::OpenTga, data, size, "fuzz.tga"); }
