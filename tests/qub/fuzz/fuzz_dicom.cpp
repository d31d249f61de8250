/*
 * Runs each fuzz input through the DICOM reader as fuzz.dicom.
 */
#include "fuzz_common.h"

QUB_FUZZ_TARGET(Dicom) { return qub::fuzz::Run(qub::detail::OpenDicom, data, size, "fuzz.dicom"); }
