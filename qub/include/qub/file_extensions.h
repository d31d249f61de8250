#pragma once
// The file name extensions by which the formats are known, so that file choosers can offer
// exactly what the layer reads.
#include <qub/export.h>
#include <qub/voxel_type.h>
#include <string>
#include <vector>

namespace qub {

// Lower case with the dot (".tif", ".tiff", ...); FF_AUTO gives those of every format. Reading
// goes by content, so these are what a file is expected to be called, not a condition.
QUB_EXPORT std::vector<std::string> FileExtensions(FileFormat format = FF_AUTO);

}  // namespace qub
