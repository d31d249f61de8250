#pragma once
// Where a save lands: every writer replaces what a symbolic link names, never the link itself.
#include <qub/export.h>
#include <string>

namespace qub {

// The file a save onto path replaces: symbolic links followed to their end, also when the last
// one names nothing yet; path itself when it is no link. A relative link is taken from the
// folder the link lies in. Throws IOException ("<path>: cannot be written: <reason>") for a
// loop of links or a link that cannot be read.
QUB_EXPORT std::string SaveTarget(const std::string& path);

}  // namespace qub
