/*
 * Runs each fuzz input through the qub reader as fuzz.qub.
 */
#include "fuzz_common.h"

QUB_FUZZ_TARGET(Qub) { return qub::fuzz::Run(qub::detail::OpenQub, data, size, "fuzz.qub"); }
