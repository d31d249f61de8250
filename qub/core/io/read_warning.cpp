/*
 * Holds one process-wide handler that reading warnings go to, each prefixed with the file's name;
 * while no handler is set, warnings are dropped.
 */
#include <qub/read_warning.h>

#include "io/io_util.h"

#include <utility>

namespace qub {
namespace {
ReadWarningHandler& Handler() {
  static ReadWarningHandler handler;
  return handler;
}
}  // namespace

// Hands back the handler it replaces, so a caller can put it back later.
ReadWarningHandler SetReadWarningHandler(ReadWarningHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

namespace detail {
void Warn(const std::string& name, const std::string& what) {
  if (Handler()) Handler()(name + ": " + what);
}
}  // namespace detail

}  // namespace qub
