// Placeholder until the backend lands: the format is recognised but not yet read or written.
#include "io/io_util.h"

namespace qub::detail {

std::unique_ptr<FormatReader> OpenTiff(const Source& src) { Fail(src.name, "reading this format is not available yet"); }
void CheckTiffWritable(const std::string& name, const ImageView&) { Fail(name, "writing this format is not available yet"); }
void WriteTiff(const std::string&, const std::string& name, const ImageView&) { Fail(name, "writing this format is not available yet"); }

}  // namespace qub::detail
