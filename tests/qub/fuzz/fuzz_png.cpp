/*
 * Runs each fuzz input through the PNG reader as fuzz.png.
 */
#include "fuzz_common.h"

QUB_FUZZ_TARGET(Png) { return qub::fuzz::Run(qub::detail::OpenPng, data, size, "fuzz.png"); }
