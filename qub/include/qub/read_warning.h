#pragma once
// A reader that still opens a file but could not use part of it (metadata it cannot parse) says
// so here, one text per file: "<file>: <what>". The layer does no logging of its own; the program
// points this at its log, and tests at a recorder. Without a handler the text goes nowhere.
#include <qub/export.h>
#include <functional>
#include <string>

namespace qub {

using ReadWarningHandler = std::function<void(const std::string& text)>;

// Returns the previous handler; an empty one drops the warnings.
QUB_EXPORT ReadWarningHandler SetReadWarningHandler(ReadWarningHandler handler);

}  // namespace qub
