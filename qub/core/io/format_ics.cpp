// Placeholder until the backend lands: the format is recognised but not yet read or written.
#include "io/io_util.h"

namespace qub::detail {

std::unique_ptr<FormatReader> OpenIcs(const Source& src) { Fail(src.name, "reading this format is not available yet"); }
void CheckIcsWritable(const std::string& name, const ImageView&) { Fail(name, "writing this format is not available yet"); }
void WriteIcs(const std::string&, const std::string& name, const ImageView&) { Fail(name, "writing this format is not available yet"); }

}  // namespace qub::detail
