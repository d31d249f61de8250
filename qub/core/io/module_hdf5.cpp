// What the HDF5 module exports (backend.h).
#include <qub/export.h>

#include "io/backend.h"

extern "C" QUB_EXPORT const qub::detail::FormatModule qub_format_module{
    qub::detail::OpenHdf5, qub::detail::CheckHdf5Writable, qub::detail::WriteHdf5};
