/*
 * Defines the library's exceptions: LibException keeps a message and returns it from what().
 * InternalException and IOException only forward their message to LibException.
 */
#include <qub/exceptions.h>

#include <utility>

namespace qub {

LibException::LibException(std::string m) : message(std::move(m)) {}
LibException::~LibException() = default;
const char* LibException::what() const noexcept { return message.c_str(); }

InternalException::InternalException(std::string m) : LibException(std::move(m)) {}
InternalException::~InternalException() = default;

IOException::IOException(std::string m) : LibException(std::move(m)) {}
IOException::~IOException() = default;

}  // namespace qub
